#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

// One face of a mat's bevel: a closed trapezoid whose outer edge runs from the
// base point along the base length and whose inner edge lies `width` inside.
// Sides 0 and 1 have a horizontal base (inner edge below it for 0, above for
// 1); side 2 a vertical base with the inner edge to its right, higher sides to
// its left. y-up numbers.
QPainterPath bezierPathForBevelWithBasePoint(const QPointF& basePoint, double baseLength, double width,
                                             unsigned side);

// Corner bits of bezierPathWithRoundedRect ("top" is the larger y).
enum RoundedCorner : quint32 {
    RoundedCornerTopLeft = 1,
    RoundedCornerTopRight = 2,
    RoundedCornerBottomRight = 4,
    RoundedCornerBottomLeft = 8,
};

// The rectangle's closed outline, clockwise (y-up) from its left edge, with a
// circular arc of the radius at each corner whose bit is set and square corners
// elsewhere.
QPainterPath bezierPathWithRoundedRect(const QRectF& rect, double radius, quint32 corners);
