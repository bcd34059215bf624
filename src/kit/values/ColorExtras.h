#pragma once

#include <QColor>

// The colour with its HSV brightness (value) b raised to b + b * factor, hue,
// saturation and alpha kept. QColor holds components from 0 to 1 only, so the
// brightness is limited to that range.
QColor brightenColorBy(const QColor& color, double factor);
// As above with b - b * factor.
QColor darkenColorBy(const QColor& color, double factor);
