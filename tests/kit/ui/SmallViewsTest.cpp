/*
 * Exercises five small Qt widgets by rendering them into an image, sending them key events, or
 * moving focus and the pointer. The helpers in the unnamed namespace supply an off-screen render,
 * a drawing target that logs its callers, a parent that logs keys and icons of one colour. The
 * hover button tests share a fixture that builds a new window and button for each test and mixes
 * real cursor moves with enter and leave events sent by hand. Its window has to be exposed before
 * the pointer is placed, because positions in the window are mapped to the screen.
 */
#include "QMBlockDrawView.h"
#include "QMCollectionView.h"
#include "QMForwardingView.h"
#include "QMHoverButton.h"
#include "QMTableView.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>

namespace {

// DrawChildren without DrawWindowBackground keeps Qt from filling the background, so a pixel that
// stays white means the widget itself drew nothing there.
QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct RedTarget : QMForwardingViewProtocol {
    // Gets one entry per paint, so a test can tell which view asked for the drawing.
    QList<QMForwardingView*> views;
    void drawRect(QPainter& painter, const QRect& rect, QMForwardingView* inView) override
    {
        views.append(inView);
        painter.fillRect(rect, Qt::red);
    }
};

// Records the keys that reach it from its child view.
struct KeyRecorder : QWidget {
    QList<int> keys;
    // The base class is not called, so the event stays accepted and goes no further up.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// Icons from separate calls have different cache keys even for the same colour; the hover tests
// tell icons apart by that key.
QIcon solidIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

TEST(SmallViews, ForwardingViewDrawsThroughItsTargetAndNothingWithout)
{
    QMForwardingView view;
    view.resize(10, 10);
    EXPECT_EQ(render(view).pixelColor(5, 5), QColor(Qt::white));
    EXPECT_FALSE(view.forwardContext().isValid());
    EXPECT_EQ(view.bitmapContext(), nullptr);

    RedTarget target;
    view.setTarget(&target);
    EXPECT_EQ(render(view).pixelColor(5, 5), QColor(Qt::red));
    // last() needs a non-empty list, so this check has to stop the test on failure.
    ASSERT_FALSE(target.views.isEmpty());
    EXPECT_EQ(target.views.last(), &view);
}

TEST(SmallViews, BlockDrawViewDrawsWithItsBlockAndReportsOpacity)
{
    QMBlockDrawView view;
    view.resize(10, 10);
    EXPECT_FALSE(view.reportAsOpaque());
    EXPECT_EQ(render(view).pixelColor(5, 5), QColor(Qt::white));

    QMBlockDrawView* seen = nullptr;
    view.setDrawRectBlock([&seen](QMBlockDrawView* v, QPainter& painter, const QRect& rect) {
        seen = v;
        painter.fillRect(rect, Qt::blue);
    });
    view.setReportAsOpaque(true);
    EXPECT_TRUE(view.reportAsOpaque());
    EXPECT_EQ(render(view).pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(seen, &view);
}

TEST(SmallViews, CollectionViewPassesEditingKeysToItsParent)
{
    KeyRecorder parent;
    // The recorder is the view's parent, so Qt hands it the key events that the view ignores, and
    // it deletes the view at the end.
    auto* view = new QMCollectionView(&parent);
    QStringListModel model({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    view->setModel(&model);
    // With row 0 current, the Down key has a row to move to.
    view->setCurrentIndex(model.index(0));
    parent.show();
    view->setFocus();

    struct Case { int key; Qt::KeyboardModifiers modifiers; bool toParent; };
    // toParent says where a key must end up: true expects it once in the recorder, false expects
    // the recorder to stay empty.
    const Case cases[] = {
        {Qt::Key_Backspace, Qt::NoModifier, true},   // the "Delete" key
        {Qt::Key_Delete, Qt::NoModifier, true},      // forward delete
        {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Space, Qt::NoModifier, true},
        {Qt::Key_Down, Qt::NoModifier, false},
        {Qt::Key_T, Qt::NoModifier, false},           // type-ahead stays in the view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        parent.keys.clear();
        QTest::keyClick(view, Qt::Key(c.key), c.modifiers);
        // The whole list is compared, so a key that reached the parent twice would fail as well.
        EXPECT_EQ(parent.keys, c.toParent ? QList<int>{c.key} : QList<int>{});
    }
    // The arrow moved the selection, the other keys did not.
    QStringListModel fresh({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // A new model puts the current row back to a known 0, whatever Down and T did in the loop.
    view->setModel(&fresh);
    view->setCurrentIndex(fresh.index(0));
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(view->currentIndex().row(), 0);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
}

TEST(SmallViews, TableViewAnnouncesTakingFocus)
{
    QWidget window;
    // Gives the focus another place to be first, so that table->setFocus() is a real change of
    // focus.
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* table = new QMTableView(&window);
    QSignalSpy spy(table, &QMTableView::firstResponderNotification);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    table->setFocus();
    // Focus may only arrive once the window system has activated the window, hence the wait of up
    // to 2 seconds instead of a direct check.
    ASSERT_TRUE(QTest::qWaitFor([&spy]() { return spy.count() > 0; }, 2000));
    EXPECT_EQ(spy.first().first().value<QMTableView*>(), table);
}

// Holds a 200 by 200 window with a 20 by 20 button at 10,10 and counts the calls of both hover
// blocks. Each test starts with the pointer at 150,150, inside the window but off the button.
class HoverButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 200);
        button = new QMHoverButton(&window);
        button->setGeometry(10, 10, 20, 20);
        button->setIcon(normal);
        button->setHoverImage(hover);
        button->setHoverEnterBlock([this]() { ++enters; });
        button->setHoverExitBlock([this]() { ++exits; });
        QCursor::setPos(QPoint(1000, 1000)); // away from where the window appears
        window.show();
        QApplication::setActiveWindow(&window);
        // pointAt() maps window positions to the screen, which needs the window to be in place.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        pointAt(QPoint(150, 150));
    }
    void pointAt(const QPoint& inWindow)
    {
        QCursor::setPos(window.mapToGlobal(inWindow));
        // Lets the events caused by the cursor move arrive before the test goes on.
        QCoreApplication::processEvents();
    }
    // The pointer moves onto or off the button: the window system's enter or leave.
    void crossButton(const QPoint& inWindow, bool entering)
    {
        // The cursor moves first, because the enter event below takes its global position from
        // QCursor::pos().
        pointAt(inWindow);
        if (entering) {
            // For example, 15,15 in the window is 5,5 in a button placed at 10,10.
            const QPointF local = button->mapFrom(&window, inWindow);
            QEnterEvent enter(local, local, QPointF(QCursor::pos()));
            QApplication::sendEvent(button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button, &leave);
        }
    }
    // A copied QIcon keeps its cache key until it is changed, so equal keys mean the button shows
    // this very icon.
    bool showsHover() const { return button->icon().cacheKey() == hover.cacheKey(); }
    bool showsNormal() const { return button->icon().cacheKey() == normal.cacheKey(); }

    QWidget window;
    // Owned by window, as its child.
    QMHoverButton* button = nullptr;
    QIcon normal = solidIcon(Qt::green);
    QIcon hover = solidIcon(Qt::yellow);
    int enters = 0;
    int exits = 0;
};

TEST_F(HoverButtonTest, PointerOverTheButtonShowsTheHoverImage)
{
    EXPECT_TRUE(showsNormal());
    crossButton(QPoint(15, 15), true);
    EXPECT_TRUE(showsHover());
    EXPECT_EQ(enters, 1);
    crossButton(QPoint(16, 16), true); // a second enter while hovering changes nothing
    EXPECT_EQ(enters, 1);
    crossButton(QPoint(150, 150), false);
    EXPECT_TRUE(showsNormal());
    // At least one, since the window system may deliver a leave of its own besides the one sent by
    // hand.
    EXPECT_GE(exits, 1);
}

TEST_F(HoverButtonTest, ButtonMovedUnderARestingPointerSwitchesToHover)
{
    // No enter or leave is sent by hand in this test, so the switch has to follow from moving the
    // button.
    pointAt(QPoint(100, 100));
    EXPECT_TRUE(showsNormal());
    // The button now reaches from 90,90 to 110,110, with the pointer at its middle.
    button->move(90, 90);
    EXPECT_TRUE(showsHover());
    EXPECT_EQ(enters, 1);
    button->move(10, 10);
    EXPECT_TRUE(showsNormal());
}

TEST_F(HoverButtonTest, HiddenWhileHoveredKeepsTheHoverImageUntilShownAgain)
{
    crossButton(QPoint(15, 15), true);
    ASSERT_TRUE(showsHover());
    button->hide();
    crossButton(QPoint(150, 150), false);
    EXPECT_TRUE(showsHover());
    button->show();
    // No events are processed after show(), so the normal icon has to be back by the time it
    // returns.
    EXPECT_TRUE(showsNormal());
    EXPECT_GE(exits, 1);
}
