#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

// The rounding rules the design geometry uses, each under one name. Use these,
// never qRound, QRectF::toRect or QRectF::contains, for the engine's numbers.
// Rectangles here are y-up (x, y is the minimum corner), but nothing below
// depends on the direction of y.

// Halves go to the even neighbour: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2 (C rint).
double RoundHalfEven(double value);
// Halves go away from zero: 2.5 -> 3, -2.5 -> -3 (C round).
double RoundHalfAway(double value);
double RoundDown(double value); // floor
double RoundUp(double value);   // ceil

// The smallest rectangle of whole numbers that contains the rectangle: floor of
// the minimum edges, ceil of the maximum edges. A rectangle with negative size
// is normalised first; an empty one stays empty at its floored origin.
QRectF IntegralRect(const QRectF& rect);

// Half-open containment: minimum edges inside, maximum edges outside.
bool PointInRect(const QPointF& point, const QRectF& rect);

// A number as C's "%.<decimals>f" writes it (ties of exactly representable
// values to even: 2.5 with 0 decimals is "2"), always with a '.' separator.
QString FormatFixed(double value, int decimals);
