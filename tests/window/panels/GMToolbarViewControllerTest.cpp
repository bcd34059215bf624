// The icon toolbar of the panels. Points and rectangles are in the toolbar
// view's own coordinates (y down); labels are measured 6 pixels per letter.
#include "Animations.h"
#include "GMToolbarViewController.h"
#include "GMToolbarViewControllerProtocol.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace {

// Keeps notifications in the order they arrive, repeats included, so a test can check how often
// the delegate was told as well as what it was told.
struct RecordingDelegate : GMToolbarViewControllerProtocol {
    QList<QPair<qsizetype, QString>> clicks;
    void toolbarIconClicked(qsizetype icon, const QString& name) override { clicks.append({icon, name}); }
};

// A toolbar ready for geometry and mouse checks. With the default two icons and a width of 300,
// the icon centres are at x 110 and 190, the numbers most tests below rely on.
struct Toolbar {
    explicit Toolbar(QStringList labels = {QStringLiteral("All"), QStringLiteral("Favorites")}, int width = 300)
    {
        // Markers then reach their place at once. The setting is shared by the whole process, so
        // each fixture sets it again.
        Animations::setInstant(true);
        for (const QString& label : labels)
            controller.addIconWithName(QStringLiteral("Frame icon"), label);
        // A fixed measure keeps the label rectangles independent of the fonts installed on the
        // machine.
        controller.setTextWidthFunction([](const QString& text) { return 6.0 * text.size(); });
        controller.view()->resize(width, GMToolbarViewController::kPreferredHeight);
        controller.displayToolbar();
        // Connected last, so the recorded clicks hold only what the test itself causes.
        controller.setDelegate(&delegate);
    }
    QWidget* view() { return controller.view(); }

    GMToolbarViewController controller{nullptr};
    RecordingDelegate delegate;
};

} // namespace

TEST(GMToolbarViewController, IconsSitEightyApartAroundTheCentreWithLabelsAtTheBottom)
{
    struct Case {
        int icons;
        // Centres are 80 apart and balanced around 150: two icons lie 40 to either side, three put
        // the middle one on 150 and the others at 150 - 80 and 150 + 80.
        QList<double> centres; // a 300-wide strip: its centre is 150
    };
    const Case cases[] = {{1, {150}}, {2, {110, 190}}, {3, {70, 150, 230}}};
    for (const Case& c : cases) {
        QStringList labels;
        for (int i = 0; i < c.icons; ++i)
            labels << QStringLiteral("Icon%1").arg(i);
        Toolbar t(labels);
        for (int i = 0; i < c.icons; ++i) {
            SCOPED_TRACE(testing::Message() << c.icons << " icons, icon " << i);
            const QRectF icon = t.controller.iconRect(i);
            EXPECT_DOUBLE_EQ(icon.center().x(), c.centres[i]);
            EXPECT_EQ(icon.size(), QSizeF(40, 40));
            // 6 above the middle of the 66-high strip.
            EXPECT_DOUBLE_EQ(icon.center().y(), 33 - 6);
            const QRectF label = t.controller.labelRect(i);
            EXPECT_DOUBLE_EQ(label.center().x(), c.centres[i]);
            // "Icon0" has five letters, so its label is 30 wide.
            EXPECT_DOUBLE_EQ(label.width(), 6.0 * labels[i].size());
            EXPECT_DOUBLE_EQ(label.bottom(), 66 - 2);
        }
    }
}

TEST(GMToolbarViewController, SelectingMovesTheMarkerAndAlwaysTellsTheDelegate)
{
    Toolbar t;
    EXPECT_EQ(t.controller.selectedIcon(), GMToolbarViewController::kNone);
    EXPECT_TRUE(t.controller.selectionMarkerRect().isEmpty());

    t.controller.setSelectedIcon(1);
    EXPECT_EQ(t.controller.selectedIcon(), 1);
    // The marker fills the icon's whole 80-wide slot, from x 150 to 230, over the full height of
    // the strip.
    EXPECT_EQ(t.controller.selectionMarkerRect(), QRectF(190 - 40, 0, 80, 66));
    // With instant animations the drawn marker and the model's marker must agree straight away.
    EXPECT_EQ(t.controller.presentedSelectionMarkerRect(), t.controller.selectionMarkerRect());
    // Selecting in code, and selecting the selected icon again, still tells.
    t.controller.setSelectedIcon(1);
    t.controller.setSelectedIcon(0);
    EXPECT_EQ(t.delegate.clicks, (QList<QPair<qsizetype, QString>>{{1, "Favorites"}, {1, "Favorites"}, {0, "All"}}));

    // An index past the icons clears the selection and tells nobody.
    t.controller.setSelectedIcon(2);
    EXPECT_EQ(t.controller.selectedIcon(), GMToolbarViewController::kNone);
    EXPECT_TRUE(t.controller.selectionMarkerRect().isEmpty());
    EXPECT_EQ(t.delegate.clicks.size(), 3);
}

TEST(GMToolbarViewController, TheMarkerSlidesWhileTheModelValueIsNewAtOnce)
{
    Toolbar t;
    t.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.view()));
    // Selected while animations are still instant, so the slide below starts from a marker at rest
    // on 110.
    t.controller.setSelectedIcon(0);
    Animations::setInstant(false);
    t.controller.setSelectedIcon(1);
    EXPECT_EQ(t.controller.selectedIcon(), 1);
    EXPECT_EQ(t.controller.selectionMarkerRect().center().x(), 190);
    // Read before the event loop runs again, so the animation cannot have arrived yet.
    EXPECT_LT(t.controller.presentedSelectionMarkerRect().center().x(), 190) << "still on its way";
    // Processes events while it polls, which lets the animation advance, and fails after two
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(t.controller.presentedSelectionMarkerRect().center().x(), 190.0, 2000);
    Animations::setInstant(true);
}

TEST(GMToolbarViewController, IconsAndLabelsAreHitButNotTheSpaceBetween)
{
    Toolbar t;
    EXPECT_EQ(t.controller.iconAtPoint({110, 27}), 0);          // icon 0's picture
    // "Favorites" is 54 wide, so the label spans x 163 to 217 and ends at y 64.
    EXPECT_EQ(t.controller.iconAtPoint({190, 60}), 1);          // icon 1's label
    // Icon 0's picture ends at x 130 and icon 1's starts at 170.
    EXPECT_EQ(t.controller.iconAtPoint({150, 27}), GMToolbarViewController::kNone); // between the icons
    EXPECT_EQ(t.controller.iconAtPoint({10, 27}), GMToolbarViewController::kNone);
}

TEST(GMToolbarViewController, APressSelectsOnlyWhenReleasedOverTheSameIcon)
{
    Toolbar t;
    t.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.view()));
    t.controller.setSelectedIcon(0);
    // Drops the notification from the selection just made, so only the mouse can add entries.
    t.delegate.clicks.clear();

    // Pressing the selected icon does nothing.
    QTest::mousePress(t.view(), Qt::LeftButton, {}, QPoint(110, 27));
    EXPECT_FALSE(t.controller.isPressed());
    QTest::mouseRelease(t.view(), Qt::LeftButton, {}, QPoint(110, 27));
    EXPECT_TRUE(t.delegate.clicks.isEmpty());

    // Press icon 1, drag off (the pressed marker hides), let go elsewhere.
    QTest::mousePress(t.view(), Qt::LeftButton, {}, QPoint(190, 27));
    EXPECT_TRUE(t.controller.isPressed());
    EXPECT_EQ(t.controller.pressedIcon(), 1);
    EXPECT_DOUBLE_EQ(t.controller.pressedMarkerOpacity(), 0.4);
    QTest::mouseMove(t.view(), QPoint(20, 27));
    // Leaving the icon ends the pressed look but not the press itself: the last sequence below
    // drags back on and still selects.
    EXPECT_FALSE(t.controller.isPressed());
    EXPECT_DOUBLE_EQ(t.controller.pressedMarkerOpacity(), 0.0);
    QTest::mouseRelease(t.view(), Qt::LeftButton, {}, QPoint(20, 27));
    EXPECT_TRUE(t.delegate.clicks.isEmpty());
    EXPECT_EQ(t.controller.selectedIcon(), 0);
    EXPECT_EQ(t.controller.pressedIcon(), GMToolbarViewController::kNone);

    // Press, drag off and back on, release: selected.
    QTest::mousePress(t.view(), Qt::LeftButton, {}, QPoint(190, 27));
    QTest::mouseMove(t.view(), QPoint(20, 27));
    // This point is on icon 1's label, not its picture. Both count as the same icon, so the
    // release need not be where the press was.
    QTest::mouseMove(t.view(), QPoint(192, 58));
    EXPECT_TRUE(t.controller.isPressed());
    QTest::mouseRelease(t.view(), Qt::LeftButton, {}, QPoint(192, 58));
    EXPECT_EQ(t.controller.selectedIcon(), 1);
    // One entry for the whole gesture: dragging off and back on tells the delegate nothing by
    // itself.
    EXPECT_EQ(t.delegate.clicks, (QList<QPair<qsizetype, QString>>{{1, "Favorites"}}));
}
