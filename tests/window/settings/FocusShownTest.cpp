// The panels' own controls show the keyboard focus as every other control
// does: a ring in the focus colour while they have it, none without it.
#include "AppStyle.h"
#include "GMColorWell.h"
#include "JoystickView.h"
#include "QMRotateView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {

// Whether the control's edge (where a ring goes) holds the colour of either
// area's focus ring.
bool showsRing(QWidget* control)
{
    const QImage picture = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const AppStyle::Area area : {AppStyle::Area::Dark, AppStyle::Area::Light}) {
        const QColor ring = AppStyle::focusRingColor(AppStyle::palette(area));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const bool edge = x < 3 || y < 3 || x >= picture.width() - 3 || y >= picture.height() - 3;
                if (!edge)
                    continue;
                const QColor pixel = picture.pixelColor(x, y);
                if (std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green())
                        + std::abs(pixel.blue() - ring.blue())
                    < 30)
                    return true;
            }
    }
    return false;
}

} // namespace

TEST(FocusShown, ThePanelsOwnControlsShowTheKeyboardFocus)
{
    const struct {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
    } controls[] = {
        {"shadow pad", [](QWidget* parent) { return new JoystickView(parent); }},
        {"rotation control", [](QWidget* parent) { return new QMRotateView(parent); }},
        {"colour well", [](QWidget* parent) { return new GMColorWell(parent); }},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.what);
        QWidget window;
        AppStyle::applyArea(&window, AppStyle::Area::Dark);
        window.resize(240, 200);
        QWidget* control = c.make(&window);
        control->setGeometry(10, 10, 160, 140);
        control->setFocusPolicy(Qt::StrongFocus); // as the focus chain reaches it
        auto* elsewhere = new QLineEdit(&window);
        elsewhere->setGeometry(10, 160, 100, 24);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        elsewhere->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(showsRing(control));
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_TRUE(showsRing(control));
        elsewhere->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(showsRing(control)) << "the ring leaves with the focus";
    }
}
