/*
 * Builds two closed outlines for y-up drawing: a bevel strip with slanted ends, and a rectangle
 * whose corners are rounded one by one.
 */
#include "PathExtras.h"

#include <algorithm>

QPainterPath bezierPathForBevelWithBasePoint(const QPointF& basePoint, double baseLength, double width, unsigned side)
{
    const double l = baseLength, w = width;
    QPainterPath path(basePoint);
    QPointF p = basePoint;
    auto lineBy = [&](double dx, double dy) {
        p += QPointF(dx, dy);
        path.lineTo(p);
    };
    // Sides 0 and 1 have a horizontal base, the others a vertical one. From (0, 0) with length 10
    // and width 2, side 0 runs through (10, 0), (8, -2) and (2, -2), then closes; side 1 mirrors
    // it upwards.
    if (side <= 1) {
        lineBy(l, 0);
        lineBy(-w, side == 0 ? -w : w);
        lineBy(2 * w - l, 0);
    } else {
        lineBy(0, l);
        lineBy(side == 2 ? w : -w, -w);
        lineBy(0, 2 * w - l);
    }
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithRoundedRect(const QRectF& rect, double radius, quint32 corners)
{
    // Control-point distance of a cubic that follows a quarter circle.
    constexpr double kQuarterArc = 0.5522847498307936;
    const QRectF r = rect.normalized();
    const double radiusUsed = std::max(0.0, radius);
    // QRectF's bottom() is the larger y, which is the top edge when y points up.
    const QPointF topLeft(r.left(), r.bottom()), topRight(r.right(), r.bottom());
    const QPointF bottomRight(r.right(), r.top()), bottomLeft(r.left(), r.top());

    QPainterPath path;
    // Each corner: arrive along `in`, leave along `out` (unit directions).
    auto corner = [&](const QPointF& c, const QPointF& in, const QPointF& out, bool round) {
        if (!round || radiusUsed == 0) {
            path.lineTo(c);
            return;
        }
        // For a top-left corner at (0, 50) with radius 10, the curve runs from (0, 40) to (10,
        // 50).
        const QPointF start = c - in * radiusUsed;
        const QPointF end = c + out * radiusUsed;
        path.lineTo(start);
        path.cubicTo(start + in * (radiusUsed * kQuarterArc), end - out * (radiusUsed * kQuarterArc), end);
    };
    const QPointF up(0, 1), down(0, -1), right(1, 0), left(-1, 0);
    const bool roundBottomLeft = corners & RoundedCornerBottomLeft;
    // Starts where the bottom-left corner's curve will end, so the outline meets itself when
    // closed.
    path.moveTo(bottomLeft + up * (roundBottomLeft ? radiusUsed : 0));
    corner(topLeft, up, right, corners & RoundedCornerTopLeft);
    corner(topRight, right, down, corners & RoundedCornerTopRight);
    corner(bottomRight, down, left, corners & RoundedCornerBottomRight);
    corner(bottomLeft, left, up, roundBottomLeft);
    path.closeSubpath();
    return path;
}
