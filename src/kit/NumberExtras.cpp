/*
 * Clamps plain doubles and QVariant numbers to a range.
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
    if (!ok || number.metaType().id() == QMetaType::QString)
        return number;
    if (min > value)
        return min;
    if (max < value)
        return max;
    return number;
}
