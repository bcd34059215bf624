#pragma once

#include <QVariant>

// The value clamped to [min, max], tested in this order: below min gives min,
// above max gives max. NaN comes back unchanged.
double numberEnforcedBetween(double value, double min, double max);
// The same for a number held in a QVariant: a value inside the range comes
// back as it was (same type), a clamped one as a double. A QVariant that is not
// a number comes back unchanged.
QVariant numberEnforcedBetween(const QVariant& number, double min, double max);

// Compares two whole numbers telling only zero from non-zero: zero sorts before
// a positive number and after a negative one, and any two positive (or any two
// negative) numbers are the same. Sorting usage counts with it puts unused
// things first and leaves the order among used ones to the next sort key.
// Answers -1 (receiver first), 0 or 1.
int compareWith0(qint64 receiver, qint64 other);
