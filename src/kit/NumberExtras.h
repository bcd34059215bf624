#pragma once

#include <QVariant>

// The value clamped to [min, max], tested in this order: below min gives min,
// above max gives max. NaN comes back unchanged.
double numberEnforcedBetween(double value, double min, double max);
// The same for a number held in a QVariant: a value inside the range comes
// back as it was (same type), a clamped one as a double. A QVariant that is not
// a number comes back unchanged.
QVariant numberEnforcedBetween(const QVariant& number, double min, double max);
