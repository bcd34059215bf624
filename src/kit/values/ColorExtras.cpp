/*
 * Scales a colour's HSV value by a relative factor; darkening negates the factor.
 */
#include "ColorExtras.h"

#include <algorithm>

QColor brightenColorBy(const QColor& color, double factor)
{
    if (!color.isValid())
        return color;
    const QColor hsv = color.toHsv();
    const double b = hsv.valueF();
    // Value 0.8 with factor 0.5 gives 1.2, limited to 1.
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), float(std::clamp(b + b * factor, 0.0, 1.0)),
                            hsv.alphaF());
}

QColor darkenColorBy(const QColor& color, double factor)
{
    return brightenColorBy(color, -factor);
}
