#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Placement and drag arithmetic shared by the image and text overlays. All
// geometry is y-up: position (0, 0) is the bottom-left corner of the rectangle
// an overlay is given, (1, 1) its top-right corner.
namespace GMOverlayGeometry {

constexpr double kMinimumScale = 0.05;
constexpr double kMaximumScale = 1.0;

// The rectangle of the size centred at the point.
QRectF rectForSize(const QSizeF& size, const QPointF& center);

// The factor that fits content of the natural size, keeping its proportions,
// into a box scale times the rectangle's width and height, touching the box in
// one direction. 0 when either size is empty, so nothing is drawn.
double fitFactor(const QSizeF& natural, const QSizeF& rectSize, double scale);

// The point a normalised position stands for in the rectangle.
QPointF centerInRect(const QRectF& rect, const QPointF& position);

// Clamping of the overlays' setters; a value that is not finite answers nullopt
// (the setter then keeps its value).
std::optional<QPointF> clampedPosition(const QPointF& position);
std::optional<double> clampedScale(double scale);
std::optional<double> clampedOpacity(double opacity);

// What an overlay remembers when a drag starts.
struct DragStart {
    QPointF point;    // canvas point of the mouse-down
    QPointF position;
    QRectF rect;      // where the overlay was drawn
    double scale = 0;
    int handle = -1;  // -1 moves, 0 ... 3 resize from that corner
};

struct DragResult {
    QPointF position;
    double scale = 0;
};

// The new position and scale for the mouse at point, given the rectangle the
// overlay was last given and its width / height (aspect). A move follows the
// mouse; a resize counts the horizontal movement only and keeps the corner
// opposite the handle in place. A resize to a scale above 1 or below
// minimumScale, or any drag that would divide by zero, answers nullopt: the
// event is ignored.
std::optional<DragResult> dragResult(const DragStart& start, const QPointF& point,
                                     const QRectF& inRect, double aspect, double minimumScale);

} // namespace GMOverlayGeometry
