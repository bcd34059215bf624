/*
 * Draws widgets through Fusion and changes only some parts: focus rings, slider colours, scroll
 * bars and menu palettes. Colours come from the palette in the style option, and isDark() picks
 * the variant from its Window colour, so drawing code needs no area lookup. applyArea() marks a
 * widget and sets its palette; areaOf() finds the mark again by walking up the parents, which
 * polish() uses for menus. Scroll bars are drawn entirely here, from the same subControlRect()
 * geometry that Qt uses for mouse hits, so the two must change together.
 */
#include "AppStyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariant>

#include <algorithm>

namespace {

constexpr char kAreaProperty[] = "gmStyleArea";
constexpr int kScrollBarExtent = 11;
constexpr int kMinimumHandleLength = 24;

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255: the dark area's Window (88) falls below the middle, the light
    // area's (236) above it. A new area colour near 128 could flip the choice of ring and greys.
    return palette.color(QPalette::Window).lightness() < 128;
}

// The grey a slider's filled groove and a scroll bar's handle take.
QColor controlGrey(const QPalette& palette)
{
    return isDark(palette) ? QColor(178, 178, 178) : QColor(128, 128, 128);
}

} // namespace

// The proxy style takes ownership of the Fusion style created here.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette AppStyle::palette(Area area)
{
    QPalette palette;
    // Active and Inactive get the same colour, so an area looks the same when its window is not in
    // front.
    const auto set = [&palette](QPalette::ColorRole role, const QColor& active, const QColor& disabled) {
        palette.setColor(QPalette::Active, role, active);
        palette.setColor(QPalette::Inactive, role, active);
        palette.setColor(QPalette::Disabled, role, disabled);
    };
    if (area == Area::Dark) {
        const QColor text(236, 236, 236);
        set(QPalette::Window, QColor(88, 88, 88), QColor(88, 88, 88));
        set(QPalette::WindowText, text, QColor(150, 150, 150));
        set(QPalette::Base, QColor(58, 58, 58), QColor(76, 76, 76));
        set(QPalette::AlternateBase, QColor(66, 66, 66), QColor(76, 76, 76));
        set(QPalette::Text, text, QColor(140, 140, 140));
        set(QPalette::PlaceholderText, QColor(160, 160, 160), QColor(120, 120, 120));
        set(QPalette::Button, QColor(108, 108, 108), QColor(96, 96, 96));
        set(QPalette::ButtonText, text, QColor(150, 150, 150));
        set(QPalette::BrightText, Qt::white, Qt::white);
        set(QPalette::Light, QColor(140, 140, 140), QColor(120, 120, 120));
        set(QPalette::Midlight, QColor(118, 118, 118), QColor(104, 104, 104));
        set(QPalette::Mid, QColor(68, 68, 68), QColor(72, 72, 72));
        set(QPalette::Dark, QColor(44, 44, 44), QColor(52, 52, 52));
        set(QPalette::Shadow, QColor(20, 20, 20), QColor(20, 20, 20));
        set(QPalette::Highlight, QColor(60, 116, 186), QColor(96, 96, 96));
        set(QPalette::HighlightedText, Qt::white, QColor(170, 170, 170));
        set(QPalette::Link, QColor(130, 180, 250), QColor(130, 150, 180));
        set(QPalette::ToolTipBase, QColor(250, 250, 230), QColor(250, 250, 230));
        set(QPalette::ToolTipText, QColor(20, 20, 20), QColor(20, 20, 20));
    } else {
        const QColor text(24, 24, 24);
        set(QPalette::Window, QColor(236, 236, 236), QColor(236, 236, 236));
        set(QPalette::WindowText, text, QColor(130, 130, 130));
        set(QPalette::Base, Qt::white, QColor(240, 240, 240));
        set(QPalette::AlternateBase, QColor(245, 245, 245), QColor(240, 240, 240));
        set(QPalette::Text, text, QColor(140, 140, 140));
        set(QPalette::PlaceholderText, QColor(130, 130, 130), QColor(170, 170, 170));
        set(QPalette::Button, QColor(232, 232, 232), QColor(226, 226, 226));
        set(QPalette::ButtonText, text, QColor(140, 140, 140));
        set(QPalette::BrightText, Qt::white, Qt::white);
        set(QPalette::Light, Qt::white, Qt::white);
        set(QPalette::Midlight, QColor(246, 246, 246), QColor(246, 246, 246));
        set(QPalette::Mid, QColor(180, 180, 180), QColor(190, 190, 190));
        set(QPalette::Dark, QColor(150, 150, 150), QColor(170, 170, 170));
        set(QPalette::Shadow, QColor(90, 90, 90), QColor(120, 120, 120));
        set(QPalette::Highlight, QColor(48, 110, 198), QColor(200, 200, 200));
        set(QPalette::HighlightedText, Qt::white, QColor(120, 120, 120));
        set(QPalette::Link, QColor(28, 90, 190), QColor(120, 130, 160));
        set(QPalette::ToolTipBase, QColor(250, 250, 230), QColor(250, 250, 230));
        set(QPalette::ToolTipText, QColor(20, 20, 20), QColor(20, 20, 20));
    }
    return palette;
}

void AppStyle::applyArea(QWidget* widget, Area area)
{
    // Qt hands the palette down to child widgets but not the property; areaOf() makes up for that
    // by searching upwards.
    widget->setProperty(kAreaProperty, int(area));
    widget->setPalette(palette(area));
}

AppStyle::Area AppStyle::areaOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kAreaProperty);
        // Validity is tested, not the value, because Light is stored as 0 and must still stop the
        // search: a light widget inside a dark panel is light.
        if (value.isValid())
            return Area(value.toInt());
    }
    return Area::Light;
}

QColor AppStyle::focusRingColor(const QPalette& palette)
{
    return isDark(palette) ? QColor(120, 178, 255) : QColor(38, 112, 220);
}

void AppStyle::drawFocusRing(QPainter* painter, const QRectF& rect, const QPalette& palette, qreal radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(focusRingColor(palette), 2));
    // A pen two pixels wide covers one pixel on each side of its path, so the path is moved in by
    // one. For a rectangle from 0 to 20 it runs from 1 to 19, and the ring covers 0 to 2 and 18 to
    // 20.
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter->restore();
}

void AppStyle::drawSelection(QPainter* painter, const QRectF& rect, const QPalette& palette, bool focused,
                             qreal radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    // The well is translucent, so what lies beneath shows through: white lightens a dark area,
    // black shades a light one.
    painter->setBrush(isDark(palette) ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 28));
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
    if (focused) {
        drawFocusRing(painter, rect, palette, radius);
        return;
    }
    // The same ring in a quiet grey: still plainly selected, not focused.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(isDark(palette) ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 80), 2));
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter->restore();
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    switch (element) {
    case PE_FrameFocusRect: {
        // Buttons get the ring around their whole face; check boxes and radio
        // buttons around their title, as the base style places it.
        QRectF rect = option->rect;
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        // A null widget or one that is not a button fails the first cast and takes the other
        // branch. There the rectangle grows by two pixels at the sides and one above and below,
        // because the ring is drawn inward and would otherwise crowd the text.
        if (button && !qobject_cast<const QCheckBox*>(widget) && !qobject_cast<const QRadioButton*>(widget))
            rect = widget->rect();
        else
            rect.adjust(-2, -1, 2, 1);
        drawFocusRing(painter, rect, option->palette);
        return;
    }
    case PE_FrameLineEdit:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Drawn after the base frame, which would otherwise paint over the ring.
        if (option->state & State_HasFocus)
            drawFocusRing(painter, option->rect, option->palette, 2);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        drawScrollBar(option, painter, widget);
        return;
    }
    if (control == CC_Slider) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // The filled part of the groove in grey; the focus as a ring
            // around the handle. A disabled slider keeps no fill and fades
            // into its area, handle and all.
            QStyleOptionSlider copy(*slider);
            const bool enabled = (option->state & State_Enabled) != 0;
            const QColor fill = controlGrey(option->palette);
            copy.palette.setColor(QPalette::Active, QPalette::Highlight, fill);
            copy.palette.setColor(QPalette::Inactive, QPalette::Highlight, fill);
            // A fill in the Window colour blends into the background, which is how a disabled
            // slider loses its fill.
            copy.palette.setColor(QPalette::Disabled, QPalette::Highlight,
                                  option->palette.color(QPalette::Disabled, QPalette::Window));
            const bool focused = (option->state & State_HasFocus) != 0;
            // Cleared in the copy so the base style adds no focus mark of its own; the ring below
            // relies on the value read before.
            copy.state &= ~State_HasFocus;
            painter->save();
            if (!enabled)
                painter->setOpacity(painter->opacity() * 0.45);
            QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            painter->restore();
            if (focused) {
                const QRect handle = proxy()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
                // The rectangle grows by two pixels and the ring is drawn just inside it, so it
                // surrounds the handle without covering it. A handle from 100 to 114 gets ring
                // pixels at 98 to 100 and 114 to 116.
                drawFocusRing(painter, QRectF(handle).adjusted(-2, -2, 2, 2), option->palette, 4);
            }
            return;
        }
    }
    if (control == CC_ComboBox && (option->state & State_HasFocus)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        drawFocusRing(painter, option->rect, option->palette);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void AppStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar)
        return;
    const QPalette& palette = option->palette;
    const bool dark = isDark(palette);
    painter->save();
    // The trough is slightly darker than its area: a Window of 88 gives about 74, and 236 about
    // 227.
    painter->fillRect(option->rect, dark ? palette.color(QPalette::Window).darker(118)
                                         : palette.color(QPalette::Window).darker(104));
    const QRect handle = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    // With nothing to scroll only the trough is painted, although subControlRect() still returns a
    // handle as long as the bar.
    if (handle.isValid() && bar->maximum > bar->minimum) {
        QColor colour = controlGrey(palette);
        // Under the mouse the handle moves away from the trough's shade: lighter on dark, darker
        // on light.
        if (bar->activeSubControls & SC_ScrollBarSlider)
            colour = dark ? colour.lighter(118) : colour.darker(125);
        const qreal inset = 2.5;
        const QRectF shape = QRectF(handle).adjusted(inset, inset, -inset, -inset);
        // Half the shorter side makes the ends fully round. A bar 11 pixels thick leaves 11 - 5 =
        // 6 for the handle, so the radius is 3.
        const qreal radius = std::min(shape.width(), shape.height()) / 2;
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(shape, radius, radius);
    }
    painter->restore();
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                               const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // Other controls, and options that are not slider options, keep Fusion's geometry.
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);

    // No arrow buttons: the handle runs along the whole bar.
    const QRect rect = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? rect.width() : rect.height();
    // Widened before subtracting, since the distance between extreme int limits does not fit in an
    // int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handleLength = length;
    if (range > 0)
        handleLength = int(std::max<qint64>(kMinimumHandleLength, qint64(length) * bar->pageStep / (range + bar->pageStep)));
    // On a bar shorter than the minimum handle this keeps the free travel below from going
    // negative.
    handleLength = std::min(handleLength, length);
    // Maps the position onto the travel the handle leaves free. For the handle of 50 on a bar of
    // 200 the travel is 150, so position 150 of 0 to 300 starts it at 75; the page areas then
    // cover 0 to 75 and 125 to 200.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handleLength,
                                              bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(rect.x() + from, rect.y(), size, rect.height())
                          : QRect(rect.x(), rect.y() + from, rect.width(), size);
    };
    QRect result;
    switch (subControl) {
    case SC_ScrollBarGroove:
        result = rect;
        break;
    case SC_ScrollBarSlider:
        result = along(start, handleLength);
        break;
    case SC_ScrollBarSubPage:
        result = along(0, start);
        break;
    case SC_ScrollBarAddPage:
        result = along(start + handleLength, length - start - handleLength);
        break;
    default:
        // The arrow buttons, among others, get an empty rectangle, so no click can land on them.
        return QRect();
    }
    // The rectangles above are laid out left to right; this mirrors them within the bar for
    // right-to-left layouts. On a horizontal bar of 200, a handle from 20 to 70 moves to 130 to
    // 180.
    return visualRect(bar->direction, rect, result);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_ScrollBarExtent)
        return kScrollBarExtent;
    // The same minimum that subControlRect() applies, so code asking the style for it gets a
    // matching answer.
    if (metric == PM_ScrollBarSliderMin)
        return kMinimumHandleLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void AppStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // A menu is a window of its own and inherits no palette: it takes the
    // area of the control that opens it.
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        // A menu that already has an area keeps it, whether it was set explicitly or by an earlier
        // polish.
        if (QWidget* opener = menu->parentWidget(); opener && !menu->property(kAreaProperty).isValid()) {
            const Area area = areaOf(opener);
            // Light is also what areaOf() returns when no area is found, so such menus are left
            // with the palette they have.
            if (area == Area::Dark)
                applyArea(menu, area);
        }
    }
}
