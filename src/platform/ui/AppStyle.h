#pragma once

#include <QPalette>
#include <QProxyStyle>

// The program's look over Fusion. A window is made of areas: the dark panels
// of the document window and the light bars and dialogs. Each area gets its
// own palette (applyArea); the style draws what Fusion would draw with that
// palette, plus:
// - a clear two-pixel focus ring around the control that has the keyboard
//   focus, in a blue that stands out on both kinds of area;
// - slim scroll bars without arrow buttons, in the area's own greys;
// - slider grooves filled in the area's greys instead of the selection blue,
//   and a disabled slider faded into its area;
// - menus opened from an area in that area's colours.
// It also holds the one look of a selected item in the windows' own grids
// and strips (drawSelection).
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    enum class Area { Light, Dark };

    AppStyle();

    // Palette for an area. Dark keeps the panels' grey (88, 88, 88).
    static QPalette palette(Area area);
    // Gives the widget (and, by inheritance, its children and the menus they
    // open) the area's palette.
    static void applyArea(QWidget* widget, Area area);
    // The area the widget lies in (the nearest ancestor given one; Light when none).
    static Area areaOf(const QWidget* widget);
    // The focus ring's colour on a palette.
    static QColor focusRingColor(const QPalette& palette);
    // Draws the focus ring just inside the rectangle: its two pixels lie
    // within it, so a control's own clip never cuts the ring.
    static void drawFocusRing(QPainter* painter, const QRectF& rect, const QPalette& palette, qreal radius = 3);
    // Draws the selection of an item (a tile, an icon) around the rectangle
    // that holds it: a lit rounded well, ringed in the focus colour while the
    // item's view has the keyboard focus and in a quiet grey otherwise.
    // The ring lies inside the rectangle.
    static void drawSelection(QPainter* painter, const QRectF& rect, const QPalette& palette, bool focused,
                              qreal radius = 6);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

private:
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
};
