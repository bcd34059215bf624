/*
 * Thin wrappers over the C math functions plus rectangle and text helpers that follow the same
 * rules, each independent of the others and without state.
 */
#include "Rounding.h"

#include <cmath>
#include <cstdio>

double RoundHalfEven(double value)
{
    return std::nearbyint(value); // default rounding mode: to nearest, ties to even
}

double RoundHalfAway(double value)
{
    return std::round(value);
}

double RoundDown(double value)
{
    return std::floor(value);
}

double RoundUp(double value)
{
    return std::ceil(value);
}

QRectF IntegralRect(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    const double minX = std::floor(r.left());
    const double minY = std::floor(r.top());
    if (r.width() <= 0 || r.height() <= 0)
        return QRectF(minX, minY, 0, 0);
    // Works from left plus width, so x 1.2 with width 2.5 ends at 3.7 and gives 1 to 4, a width of
    // 3.
    const double maxX = std::ceil(r.left() + r.width());
    const double maxY = std::ceil(r.top() + r.height());
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

bool PointInRect(const QPointF& point, const QRectF& rect)
{
    return point.x() >= rect.x() && point.x() < rect.x() + rect.width()
        && point.y() >= rect.y() && point.y() < rect.y() + rect.height();
}

QString FormatFixed(double value, int decimals)
{
    // Holds the 309 digits of the largest double; snprintf cuts off longer text.
    char buffer[512];
    // The C locale's decimal point is '.', and the program never changes LC_NUMERIC.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals < 0 ? 0 : decimals, value);
    return QString::fromLatin1(buffer);
}
