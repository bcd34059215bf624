// The breadcrumb bar. Points are in the bar's own coordinates (y down); labels
// are measured 6 pixels per letter, so in a 300 x 24 bar "Collections" spans
// 0.5 .. 90.5 with its arrow tip at 98.5, "Sets" 90.5 .. 135.5 (tip 143.5) and
// "Frames" the rest.
#include "GMNavigationBarView.h"
#include "GMNavigationBarViewProtocol.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

struct RecordingDelegate : GMNavigationBarViewProtocol {
    QList<qsizetype> selected;
    std::function<void(qsizetype, GMNavigationBarView*)> react;
    void selectedComponent(qsizetype component, GMNavigationBarView* bar) override
    {
        selected.append(component);
        if (react)
            react(component, bar);
    }
};

struct Bar {
    Bar()
    {
        bar.resize(300, GMNavigationBarView::kPreferredHeight);
        bar.setTextWidthFunction([](const QString& text) { return 6.0 * text.size(); });
        for (const char* label : {"Collections", "Sets", "Frames"})
            bar.addComponent(QString::fromLatin1(label));
        bar.setDelegate(&delegate);
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    void click(const QPoint& point)
    {
        QTest::mousePress(&bar, Qt::LeftButton, {}, point);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, point);
    }

    GMNavigationBarView bar;
    RecordingDelegate delegate;
};

} // namespace

TEST(GMNavigationBarView, SegmentOutlinesFollowTheLabelWidths)
{
    const auto paths = GMNavigationBarView::segmentOutlines({"Collections", "Sets", "Frames"}, QSizeF(300, 24),
                                                            [](const QString& text) { return 6.0 * text.size(); });
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0].boundingRect(), QRectF(0.5, 0.5, 98, 23));  // with its arrow tip
    EXPECT_EQ(paths[1].boundingRect(), QRectF(90.5, 0.5, 53, 23)); // notch to tip
    EXPECT_EQ(paths[2].boundingRect(), QRectF(135.5, 0.5, 164, 23)); // to the right edge
}

TEST(GMNavigationBarView, PointsFindTheirSegmentAndTheArrowTipBelongsToTheEarlierOne)
{
    Bar b;
    struct Case {
        QPointF point;
        qsizetype component;
    };
    const Case cases[] = {
        {{50, 12}, 0},  {{95, 12}, 0},  // inside the arrow tip of "Collections"
        {{95, 2}, 1},   {{120, 12}, 1}, // above the tip: the notch of "Sets"
        {{140, 12}, 1}, {{200, 12}, 2}, {{299, 12}, 2},
        {{305, 12}, -1}, {{50, 30}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.bar.componentForPoint(c.point), c.component) << c.point.x() << "," << c.point.y();
}

TEST(GMNavigationBarView, ClickingAnotherSegmentMakesItActiveAndTellsTheDelegate)
{
    Bar b;
    b.click({200, 12});
    EXPECT_EQ(b.bar.activeComponent(), 2);
    EXPECT_EQ(b.delegate.selected, QList<qsizetype>{2});

    // The active segment again: nothing.
    b.click({200, 12});
    EXPECT_EQ(b.delegate.selected, QList<qsizetype>{2});

    // Pressed on one segment, released on another: nothing.
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(50, 12));
    EXPECT_TRUE(b.bar.isPressed());
    QTest::mouseMove(&b.bar, QPoint(120, 12));
    EXPECT_FALSE(b.bar.isPressed());
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(120, 12));
    EXPECT_EQ(b.bar.activeComponent(), 2);
    EXPECT_EQ(b.bar.pressedComponent(), -1);

    // The delegate may put the bar back.
    b.delegate.react = [](qsizetype, GMNavigationBarView* bar) { bar->setActiveComponent(2); };
    b.click({50, 12});
    EXPECT_EQ(b.delegate.selected, (QList<qsizetype>{2, 0}));
    EXPECT_EQ(b.bar.activeComponent(), 2);
}

TEST(GMNavigationBarView, ADisabledBarIgnoresClicksAndAnActiveComponentPastTheEndHighlightsNone)
{
    Bar b;
    b.bar.setEnabled(false);
    b.click({200, 12});
    EXPECT_EQ(b.bar.activeComponent(), 0);
    EXPECT_TRUE(b.delegate.selected.isEmpty());

    b.bar.setEnabled(true);
    b.bar.setActiveComponent(5);
    EXPECT_EQ(b.bar.activeComponent(), 5);
    // Every segment is drawn in the normal colours: the pixels in the middle
    // of "Collections" and "Frames" are alike.
    const QImage picture = b.bar.grab().toImage();
    EXPECT_EQ(picture.pixelColor(10, 12), picture.pixelColor(295, 12));
    b.bar.setActiveComponent(2);
    const QImage active = b.bar.grab().toImage();
    EXPECT_LT(active.pixelColor(295, 12).lightness(), active.pixelColor(10, 12).lightness());
}

// From the keyboard (Tab stops at the bar) the arrows act as a click on the
// segment beside the active one; at either end they do nothing.
TEST(GMNavigationBarView, TheArrowsSelectTheSegmentBesideTheActiveOne)
{
    Bar b;
    EXPECT_TRUE(b.bar.focusPolicy() & Qt::TabFocus);
    b.bar.setActiveComponent(2);
    const struct {
        Qt::Key key;
        qsizetype active;
    } steps[] = {{Qt::Key_Left, 1}, {Qt::Key_Left, 0}, {Qt::Key_Left, 0}, {Qt::Key_Right, 1},
                 {Qt::Key_Right, 2}, {Qt::Key_Right, 2}};
    for (const auto& step : steps) {
        QTest::keyClick(&b.bar, step.key);
        EXPECT_EQ(b.bar.activeComponent(), step.active);
    }
    EXPECT_EQ(b.delegate.selected, (QList<qsizetype>{1, 0, 1, 2})) << "told of each change only";
}
