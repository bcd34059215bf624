/*
 * Clamps numbers to a range and compares whole numbers by sign alone.
 */
#include "NumberExtras.h"

double numberEnforcedBetween(double value, double min, double max)
{
    if (min > value)
        return min;
    if (max < value)
        return max;
    return value;
}

QVariant numberEnforcedBetween(const QVariant& number, double min, double max)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A string such as "5" converts to a double too, so strings are excluded by type.
    if (!ok || number.metaType().id() == QMetaType::QString)
        return number;
    if (min > value)
        return min;
    if (max < value)
        return max;
    return number;
}

int compareWith0(qint64 receiver, qint64 other)
{
    // 3 and 7 both become 1 and compare equal; 0 against 7 gives -1.
    const auto sign = [](qint64 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    const int a = sign(receiver), b = sign(other);
    return a < b ? -1 : (a > b ? 1 : 0);
}
