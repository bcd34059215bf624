// The shadow pad, the quarter-turn control and the DESIGN SETTINGS panel.
// Points are widget coordinates (y down); angles are the pad's (0 up,
// clockwise).
#include "ControlsFixture.h"

#include "GMError.h"
#include "GMMoldingFrameLayer.h"
#include "JoystickView.h"
#include "QMRotateView.h"
#include "TestEventLoop.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <QApplication>

#include <cmath>

namespace {

// A value a control is bound to, counting the writes.
struct BoundValue {
    QVariant value;
    int writes = 0;
    JoystickView::Getter getter()
    {
        return [this] { return value; };
    }
    JoystickView::Setter setter()
    {
        return [this](const QVariant& v) {
            value = v;
            ++writes;
        };
    }
};

void drag(QWidget* widget, const QPoint& from, const QPoint& to, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, to);
}

} // namespace

TEST(JoystickView, ThePointerSetsTheAngleClockwiseFromStraightUp)
{
    JoystickView pad;
    pad.resize(100, 100);
    BoundValue angle{180.0}, offset{0.2};
    pad.bindAngle(angle.getter(), angle.setter());
    pad.bindOffset(offset.getter(), offset.setter());
    const struct {
        QPoint point;
        double angle;
    } cases[] = {{{50, 10}, 0}, {{90, 50}, 90}, {{50, 90}, 180}, {{10, 50}, 270}, {{80, 20}, 45}};
    for (const auto& c : cases) {
        QTest::mouseClick(&pad, Qt::LeftButton, {}, c.point);
        EXPECT_NEAR(angle.value.toDouble(), c.angle, 1e-3) << c.point.x() << "," << c.point.y();
        EXPECT_NEAR(pad.angle(), c.angle, 1e-3);
    }
    // One point left of straight up: just under a full turn.
    QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(49, 10));
    EXPECT_GT(angle.value.toDouble(), 358.0);
    EXPECT_LT(angle.value.toDouble(), 360.0);
    EXPECT_NEAR(JoystickView::angleForPoint({49, 10}, {100, 100}), 360 - std::atan2(1, 40) * 180 / M_PI, 1e-4);
}

TEST(JoystickView, TheOffsetStopsAtTheEdgeOfThePad)
{
    JoystickView pad;
    pad.resize(100, 100);
    BoundValue angle{0.0}, offset{0.0};
    pad.bindAngle(angle.getter(), angle.setter());
    pad.bindOffset(offset.getter(), offset.setter());
    drag(&pad, {50, 50}, {500, 50});
    EXPECT_DOUBLE_EQ(pad.offset(), pad.maxOffset());
    EXPECT_DOUBLE_EQ(offset.value.toDouble(), 1.0);
    QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(50, 40)); // ten points above
    EXPECT_NEAR(offset.value.toDouble(), 10 / pad.maxOffset(), 1e-9);
}

TEST(JoystickView, TheUsableRadiusFollowsThePadsSize)
{
    JoystickView pad;
    pad.resize(105, 100);
    EXPECT_NEAR(pad.maxOffset(), 100 / 2.1, 1e-9);
    BoundValue angle{90.0}, offset{0.5};
    pad.bindAngle(angle.getter(), angle.setter());
    pad.bindOffset(offset.getter(), offset.setter());
    const QPointF handle = pad.handlePoint();
    EXPECT_NEAR(std::hypot(handle.x() - 52.5, handle.y() - 50), 23.81, 0.01);
    // A new size shows the same bound offset at the new radius.
    pad.resize(210, 210);
    EXPECT_NEAR(pad.maxOffset(), 100, 1e-9);
    EXPECT_NEAR(pad.offset(), 50, 1e-9);

    // A pad without size takes no input and writes nothing (no division by zero).
    pad.resize(0, 0);
    EXPECT_EQ(pad.maxOffset(), 0);
    QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(0, 0));
    EXPECT_EQ(offset.writes, 0);
    EXPECT_EQ(angle.writes, 0);

    GMError error;
    EXPECT_FALSE(pad.setMaxOffset(0.0, &error));
    EXPECT_EQ(error.domain, QStringLiteral("JoystickView"));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedDescription, QStringLiteral("Maximum Offset must be greater than zero"));
    EXPECT_TRUE(pad.setMaxOffset(QVariant()));
}

TEST(JoystickView, TheAngleIsWrittenWhenItDiffersFromTheModel)
{
    JoystickView pad;
    pad.resize(100, 100);
    BoundValue angle{90.0}, offset{0.3};
    pad.bindAngle(angle.getter(), angle.setter());
    pad.bindOffset(offset.getter(), offset.setter());
    QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(90, 50)); // 90: the model's value already
    EXPECT_EQ(angle.writes, 0);
    // The model changes elsewhere; the same point writes again.
    angle.value = 0.0;
    pad.boundValuesChanged();
    QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(90, 50));
    EXPECT_EQ(angle.writes, 1);
    EXPECT_NEAR(angle.value.toDouble(), 90, 1e-4);
}

TEST(JoystickView, UnusableAndMultipleValues)
{
    JoystickView pad;
    pad.resize(100, 100);
    BoundValue angle{QVariant()}, offset{0.3};
    pad.bindAngle(angle.getter(), angle.setter());
    pad.bindOffset(offset.getter(), offset.setter());
    EXPECT_TRUE(pad.badSelectionForAngle());
    QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(90, 50));
    EXPECT_EQ(offset.writes + angle.writes, 0);

    // Several values, editable: Shift keeps them while the other value follows.
    angle.value = JoystickView::multipleValuesMarker();
    pad.bindAngle(angle.getter(), angle.setter(), {QString(), true});
    EXPECT_FALSE(pad.badSelectionForAngle());
    EXPECT_TRUE(pad.multipleSelectionForAngle());
    QTest::mouseClick(&pad, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 30));
    EXPECT_EQ(angle.writes, 0);
    EXPECT_GT(offset.writes, 0); // on the press and on the release
    QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_GT(angle.writes, 0);
    EXPECT_NEAR(angle.value.toDouble(), 0, 1e-6);
    // Several values that may not be edited make the pad unusable.
    pad.bindAngle(angle.getter(), angle.setter());
    angle.value = JoystickView::multipleValuesMarker();
    pad.boundValuesChanged();
    EXPECT_TRUE(pad.badSelectionForAngle());
}

// The pad from the keyboard: Tab stops at it, and the arrows move the handle
// a point at a time (ten with Shift), writing the values a drag there would.
TEST(JoystickView, TheArrowsMoveTheHandle)
{
    QWidget window;
    auto* pad = new JoystickView(&window);
    pad->setGeometry(0, 0, 100, 100);
    window.resize(100, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(pad->focusPolicy() & Qt::TabFocus);
    pad->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pad->hasFocus());
    BoundValue angle{180.0}, offset{0.0};
    pad->bindAngle(angle.getter(), angle.setter());
    pad->bindOffset(offset.getter(), offset.setter());
    const double radius = pad->maxOffset();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPointF handle; // from the centre, y down
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, {1, 0}},   {Qt::Key_Right, Qt::ShiftModifier, {11, 0}},
        {Qt::Key_Up, Qt::ShiftModifier, {11, -10}}, {Qt::Key_Left, Qt::NoModifier, {10, -10}},
        {Qt::Key_Down, Qt::NoModifier, {10, -9}},
    };
    for (const auto& step : steps) {
        QTest::keyClick(pad, step.key, step.modifiers);
        const QPointF moved = pad->handlePoint() - QPointF(50, 50);
        EXPECT_NEAR(moved.x(), step.handle.x(), 1e-6) << step.key;
        EXPECT_NEAR(moved.y(), step.handle.y(), 1e-6) << step.key;
        EXPECT_NEAR(offset.value.toDouble(), std::hypot(step.handle.x(), step.handle.y()) / radius, 1e-6);
        EXPECT_NEAR(angle.value.toDouble(), JoystickView::angleForPoint(QPointF(50, 50) + step.handle, {100, 100}),
                    1e-3);
    }
    // Never beyond the pad's reach.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(pad, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(offset.value.toDouble(), 1.0, 1e-9);
}

// The quarter-turn control from the keyboard: Tab stops at it; Space, Return
// and the Right and Down arrows turn it clockwise, Left and Up back.
TEST(QMRotateView, TheKeysTurnIt)
{
    Animations::setInstant(true);
    QMRotateView control;
    control.resize(control.sizeHint());
    EXPECT_TRUE(control.focusPolicy() & Qt::TabFocus);
    int model = 0;
    int turns = 0;
    QObject::connect(&control, &QMRotateView::rotated, [&] { ++turns; });
    control.bindRotation([&] { return model; },
                         [&](int value) {
                             model = value;
                             control.boundValueChanged();
                         });
    const struct {
        Qt::Key key;
        int rotation;
    } steps[] = {{Qt::Key_Space, 1}, {Qt::Key_Return, 2}, {Qt::Key_Right, 3}, {Qt::Key_Down, 0},
                 {Qt::Key_Left, 3},  {Qt::Key_Up, 2},     {Qt::Key_Enter, 3}};
    for (const auto& step : steps) {
        QTest::keyClick(&control, step.key);
        EXPECT_EQ(model, step.rotation) << step.key;
    }
    EXPECT_EQ(turns, 7);
    QTest::keyClick(&control, Qt::Key_A);
    EXPECT_EQ(model, 3) << "other keys turn nothing";
}

TEST(QMRotateView, EachClickTurnsAQuarterAndTheBoundValueFollows)
{
    Animations::setInstant(true);
    QMRotateView control;
    control.resize(control.sizeHint());
    int model = 0;
    QList<int> written;
    control.bindRotation([&] { return model; },
                         [&](int value) {
                             written.append(value);
                             model = value;
                             control.boundValueChanged(); // the model announces the change
                         });
    const QPoint figure = control.figureRect().center().toPoint();
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(&control, Qt::LeftButton, {}, figure);
        if (i == 3) {
            // 3 -> 0 turns back counter-clockwise: -270, -135, 0 degrees.
            const QList<double> keys = control.lastKeyValues();
            ASSERT_EQ(keys.size(), 3);
            EXPECT_NEAR(keys[0] * 180 / M_PI, -270, 1e-9);
            EXPECT_NEAR(keys[1] * 180 / M_PI, -135, 1e-9);
            EXPECT_NEAR(keys[2] * 180 / M_PI, 0, 1e-9);
        }
    }
    EXPECT_EQ(written, (QList<int>{1, 2, 3, 0}));
    EXPECT_EQ(control.rotation(), 0);
    EXPECT_DOUBLE_EQ(control.presentedFigureAngle(), 0);
    EXPECT_FALSE(control.isArrowPressed());
}

TEST(QMRotateView, ReleasingOffTheControlTurnsNothing)
{
    QMRotateView control;
    control.resize(control.sizeHint());
    int model = 2;
    int writes = 0;
    control.bindRotation([&] { return model; }, [&](int) { ++writes; });
    EXPECT_EQ(control.rotation(), 2);
    EXPECT_NEAR(control.presentedFigureAngle(), -M_PI, 1e-12); // shown at once when bound
    const QPoint figure = control.figureRect().center().toPoint();
    QTest::mousePress(&control, Qt::LeftButton, {}, figure);
    EXPECT_TRUE(control.isArrowPressed());
    EXPECT_NEAR(control.arrowAngle(), -M_PI / 6, 1e-12);
    QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), control.mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &away);
    EXPECT_FALSE(control.isArrowPressed());
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(control.rotation(), 2);
    EXPECT_EQ(control.arrowAngle(), 0);
}

TEST(QMRotateView, AChangeOfTheBoundValueMadeElsewhereIsWhereTheNextClickStarts)
{
    Animations::setInstant(true);
    QMRotateView control;
    control.resize(control.sizeHint());
    int model = 0;
    control.bindRotation([&] { return model; }, [&](int value) { model = value; });
    model = 2;
    control.boundValueChanged();
    EXPECT_EQ(control.rotation(), 2);
    EXPECT_NEAR(control.presentedFigureAngle(), -M_PI, 1e-12);
    control.rotate90degrees();
    EXPECT_EQ(model, 3);
    // Without a binding the control turns on its own.
    control.unbindRotation();
    control.rotate90degrees();
    EXPECT_EQ(model, 3);
    EXPECT_EQ(control.rotation(), 0);
    EXPECT_DOUBLE_EQ(control.modelFigureAngle(), 0);
}

TEST(GMTemplateControls, ThePadEditsTheDesignsShadowAndFollowsIt)
{
    ControlsWindow w;
    JoystickView* pad = w.settings->shadowsControl();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(w.openRightPanel(), w.layout->designSettingsPanel());
    // The default shadow (180, 0.2): the handle below the centre at 0.2 of the radius.
    const QPointF handle = pad->handlePoint();
    EXPECT_NEAR(handle.x(), pad->width() / 2.0, 1e-4);
    EXPECT_NEAR(handle.y(), pad->height() / 2.0 + 0.2 * pad->maxOffset(), 1e-4);

    // Up and to the right, half way out.
    const QPointF centre(pad->width() / 2.0, pad->height() / 2.0);
    const double r = pad->maxOffset() / 2;
    QTest::mouseClick(pad, Qt::LeftButton, {}, (centre + QPointF(r / std::sqrt(2.0), -r / std::sqrt(2.0))).toPoint());
    EXPECT_NEAR(w.design->shadowAngle(), 45, 1.5);
    EXPECT_NEAR(w.design->shadowOffset(), 0.5, 0.02);

    // Set elsewhere (a saved design applied): the pad shows it.
    w.design->setShadowAngle(270);
    w.design->setShadowOffset(1.0);
    EXPECT_DOUBLE_EQ(pad->angle(), 270);
    EXPECT_DOUBLE_EQ(pad->offset(), pad->maxOffset());
}

TEST(GMTemplateControls, FramedSizeRealWidthAndReport)
{
    ControlsWindow w(writeTestPhoto(300, 200));
    EXPECT_EQ(w.settings->framedSizeLabel()->text(), QStringLiteral("10 x 6.67"));
    auto* width = w.settings->view()->findChild<QLineEdit*>(QStringLiteral("realWidthField"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->text(), QStringLiteral("10"));
    width->setText(QStringLiteral("30"));
    emit width->editingFinished();
    EXPECT_DOUBLE_EQ(w.design->realWidth(), 30);
    EXPECT_EQ(w.settings->framedSizeLabel()->text(), QStringLiteral("30 x 20"));
    width->setText(QStringLiteral("-4")); // refused, the field shows the width again
    emit width->editingFinished();
    EXPECT_DOUBLE_EQ(w.design->realWidth(), 30);
    EXPECT_EQ(width->text(), QStringLiteral("30"));

    QList<QUrl> opened;
    w.document->setURLOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    w.settings->reportButton()->click();
    // Made on a worker while the canvas shows the busy overlay.
    EXPECT_TRUE(w.canvas->designView()->pauseView());
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(opened.first().toLocalFile()));
    EXPECT_FALSE(w.canvas->designView()->pauseView());
}
