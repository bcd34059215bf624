// The program's style over Fusion, on real widgets drawn offscreen.
#include "AppStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <memory>

namespace {

// Whether any pixel of the picture is (nearly) the colour.
bool contains(const QImage& image, const QColor& colour)
{
    // The scan stops at the first match, so one matching pixel anywhere in the picture is enough,
    // and an empty image gives false.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, which leaves room for
            // blending at edges. A pixel seven off in each channel sums to 21 and matches; eight
            // off sums to 24 and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

// Draws the widget into an image without reading the screen. RGB32 has no alpha channel, so the
// colours compared are opaque ones.
QImage picture(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(AppStyle, ScrollBarsHaveNoArrowButtonsAndAHandleInProportion)
{
    // QWidget::setStyle() takes no ownership. The style is declared before the widgets here and in
    // the other tests, so that it is destroyed after them.
    auto style = std::make_unique<AppStyle>();
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(style.get());
    bar.resize(style->pixelMetric(QStyle::PM_ScrollBarExtent), 400);
    bar.setRange(0, 300);
    bar.setPageStep(100); // a quarter of the content shows
    // initFrom() copies only what every widget has, such as rectangle, palette and state. The
    // range, page step and position must be filled in by hand, and they replace the bar's own
    // value, which stays 0.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 300;
    option.pageStep = 100;
    option.sliderPosition = 300;
    for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, &bar).isEmpty());
    // The handle's share is pageStep / (maximum - minimum + pageStep) = 100 / 400, which is 100 of
    // the bar's 400 pixels. At the maximum it covers rows 300 to 399, as QRect::bottom() is the
    // last row inside.
    const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    EXPECT_EQ(handle.height(), 100);
    EXPECT_EQ(handle.bottom(), 399) << "at the end of the range the handle reaches the end of the bar";
    // Row 10 lies above the handle, which starts at row 300, so a click there pages back. With no
    // arrow buttons, the groove reaches up to the bar's end.
    EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 10), &bar),
              QStyle::SC_ScrollBarSubPage);
}

// A control that has the keyboard focus wears a ring in the focus colour, on
// the dark panels and on the light bars alike; without focus it does not.
TEST(AppStyle, TheFocusedControlShowsARingInBothAreas)
{
    auto style = std::make_unique<AppStyle>();
    for (const AppStyle::Area area : {AppStyle::Area::Dark, AppStyle::Area::Light}) {
        SCOPED_TRACE(area == AppStyle::Area::Dark ? "dark" : "light");
        QWidget window;
        window.setStyle(style.get());
        AppStyle::applyArea(&window, area);
        auto* slider = new QSlider(Qt::Horizontal, &window);
        // A style set on a widget does not pass to its children, so each control is given it as
        // well.
        slider->setStyle(style.get());
        slider->setGeometry(10, 10, 120, 30);
        auto* button = new QToolButton(&window);
        button->setStyle(style.get());
        button->setText(QStringLiteral("Share"));
        button->setGeometry(10, 50, 80, 28);
        // An activated window gives the focus to its first Tab stop. The clearFocus() call below
        // relies on some control having received it.
        button->setFocusPolicy(Qt::TabFocus);
        slider->setFocusPolicy(Qt::TabFocus);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        // Only a widget in the active window can hold the keyboard focus, so the rest of the test
        // means nothing without this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QColor ring = AppStyle::focusRingColor(window.palette());
        QApplication::focusWidget()->clearFocus(); // the window gave it to its first control

        // Finding no ring colour in the unfocused controls also shows that their ordinary drawing
        // does not use it. A match further down can then only come from the ring.
        EXPECT_FALSE(contains(picture(slider), ring));
        EXPECT_FALSE(contains(picture(button), ring));
        // QStyleOption::initFrom() turns this window attribute into State_KeyboardFocusChange, by
        // which a style can tell keyboard focus from a click.
        window.setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab
        slider->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(contains(picture(slider), ring)) << "slider";
        button->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(contains(picture(button), ring)) << "button";
        EXPECT_FALSE(contains(picture(slider), ring)) << "the ring leaves with the focus";
    }
}

TEST(AppStyle, MenusTakeTheAreaOfTheControlThatOpensThem)
{
    auto style = std::make_unique<AppStyle>();
    QWidget panel;
    AppStyle::applyArea(&panel, AppStyle::Area::Dark);
    // The area is set on the panel alone, so for this menu it has to be found two parents up:
    // menu, opener, panel.
    auto* opener = new QToolButton(&panel);
    auto* menu = new QMenu(opener);
    // Qt polishes a widget when it is first shown. The menu is never shown here, so the style is
    // called directly. A menu is a window of its own, and by default windows do not inherit their
    // parent's palette.
    style->polish(menu);
    EXPECT_EQ(menu->palette().color(QPalette::Window), AppStyle::palette(AppStyle::Area::Dark).color(QPalette::Window));
    EXPECT_EQ(AppStyle::areaOf(menu), AppStyle::Area::Dark);

    QWidget bar;
    AppStyle::applyArea(&bar, AppStyle::Area::Light);
    // Here the parent carries the area itself, with no opener in between.
    auto* lightMenu = new QMenu(&bar);
    style->polish(lightMenu);
    EXPECT_EQ(AppStyle::areaOf(lightMenu), AppStyle::Area::Light);
}

// The ring of a focused line edit lies inside the edit, two pixels wide (four
// on a 2x screen), on the left and right edges alike.
TEST(AppStyle, TheLineEditsFocusRingIsTwoPixelsInsideTheEdit)
{
    auto style = std::make_unique<AppStyle>();
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QWidget window;
        window.setStyle(style.get());
        AppStyle::applyArea(&window, AppStyle::Area::Dark);
        auto* edit = new QLineEdit(&window);
        edit->setStyle(style.get());
        edit->setGeometry(10, 10, 120, 26);
        window.resize(200, 60);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(edit->hasFocus());

        // The image is sized in device pixels: 120x26 at ratio 1, 240x52 at ratio 2. With the
        // ratio set on it, render() still draws in the widget's own units, so a 2x screen is
        // tested on any display.
        QImage pixels(edit->size() * ratio, QImage::Format_RGB32);
        pixels.setDevicePixelRatio(ratio);
        pixels.fill(Qt::black);
        edit->render(&pixels);
        const QColor ring = AppStyle::focusRingColor(edit->palette());
        // Uses the same tolerance as contains(), but at one place: column x in device pixels on
        // the middle row, away from the ring's top and bottom edges.
        const auto isRing = [&](int x) {
            const QColor pixel = pixels.pixelColor(x, pixels.height() / 2);
            return std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green())
                       + std::abs(pixel.blue() - ring.blue()) < 24;
        };
        // Ratio 1 checks columns 0 and 1 and, from the right, 119 and 118. Ratio 2 checks four
        // columns on each side.
        const int width = int(2 * ratio);
        for (int x = 0; x < width; ++x) {
            EXPECT_TRUE(isRing(x)) << "left, pixel " << x;
            EXPECT_TRUE(isRing(pixels.width() - 1 - x)) << "right, pixel " << x;
        }
        EXPECT_FALSE(isRing(width + 1)) << "the ring is no wider";
    }
}

// A disabled slider looks disabled: its filled groove and its handle differ
// from an enabled one's, in both areas.
TEST(AppStyle, ADisabledSliderLooksDifferentFromAnEnabledOne)
{
    auto style = std::make_unique<AppStyle>();
    for (const AppStyle::Area area : {AppStyle::Area::Dark, AppStyle::Area::Light}) {
        SCOPED_TRACE(area == AppStyle::Area::Dark ? "dark" : "light");
        QWidget window;
        window.setStyle(style.get());
        AppStyle::applyArea(&window, area);
        auto* slider = new QSlider(Qt::Horizontal, &window);
        slider->setStyle(style.get());
        // Without this the slider could get the focus when the window is activated. Its ring would
        // show only in the enabled picture and could pass for the difference looked for.
        slider->setFocusPolicy(Qt::NoFocus);
        slider->setGeometry(10, 10, 160, 26);
        slider->setRange(0, 100);
        slider->setValue(70);
        window.resize(200, 60);
        window.show();

        // These values must repeat the slider's own range and value, or the handle rectangle would
        // not match the handle that is drawn.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.sliderPosition = option.sliderValue = 70;
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        // At 70 of 100 the handle is well to the right, so halfway between the left edge and the
        // handle is inside the fill. A handle starting at x = 100 gives x = 50.
        const QPoint filled(handle.left() / 2, slider->height() / 2); // in the groove's filled part
        const QImage enabled = picture(slider);
        slider->setEnabled(false);
        const QImage disabled = picture(slider);
        EXPECT_NE(enabled.pixelColor(filled), disabled.pixelColor(filled)) << "the fill";
        EXPECT_NE(enabled.pixelColor(handle.center()), disabled.pixelColor(handle.center())) << "the handle";
        // The disabled fill sits close to the area's own colour.
        const QColor background = AppStyle::palette(area).color(QPalette::Window);
        const QColor fill = disabled.pixelColor(filled);
        // Absolute differences make one check serve both areas, whether the fill is lighter or
        // darker than the background. With a background of 40, an enabled fill of 140 and a
        // disabled one of 70, it compares 30 with 100.
        EXPECT_LT(std::abs(fill.lightness() - background.lightness()),
                  std::abs(enabled.pixelColor(filled).lightness() - background.lightness()));
    }
}
