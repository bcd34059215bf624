/*
 * Sets or removes named filters, opacity and rotation on a list of shared pictures. The pictures
 * themselves are changed, so other holders of the same object see the new look. Null entries are
 * skipped, so a set with missing pieces can be passed as it is. Saturation and exposure drop their
 * filter at the neutral value, while the tint stays until removeFilter is called with its name.
 */
#include "GMFrameFilters.h"

#include "QMImage.h"

namespace GMFrameFilters {

void applySaturation(const QList<std::shared_ptr<QMImage>>& pictures, double saturation)
{
    for (const auto& picture : pictures) {
        if (!picture)
            continue;
        if (saturation != 1.0)
            picture->setValue(saturation, QStringLiteral("inputSaturation"), ColorControls);
        else
            picture->removeFilter(ColorControls);
    }
}

void applyLightness(const QList<std::shared_ptr<QMImage>>& pictures, double lightness)
{
    for (const auto& picture : pictures) {
        if (!picture)
            continue;
        if (lightness != 0.0)
            picture->setValue(lightness, QStringLiteral("inputEV"), ExposureAdjust);
        else
            picture->removeFilter(ExposureAdjust);
    }
}

void applyTint(const QList<std::shared_ptr<QMImage>>& pictures, const QColor& color)
{
    QColor opaque = color.isValid() ? color.toRgb() : defaultTint();
    // The strength must be read before the alpha is overwritten: a colour with alpha 0.4 becomes
    // the opaque colour at intensity 0.4, and the default tint gives 1.
    const double intensity = opaque.alphaF();
    opaque.setAlphaF(1.0f);
    for (const auto& picture : pictures) {
        if (!picture)
            continue;
        picture->setValue(opaque, QStringLiteral("inputColor"), ColorMonochrome);
        picture->setValue(intensity, QStringLiteral("inputIntensity"), ColorMonochrome);
    }
}

void removeFilter(const QList<std::shared_ptr<QMImage>>& pictures, const QString& name)
{
    for (const auto& picture : pictures)
        if (picture)
            picture->removeFilter(name);
}

void applyOpacity(const QList<std::shared_ptr<QMImage>>& pictures, double opacity)
{
    for (const auto& picture : pictures)
        if (picture)
            picture->setOpacity(opacity);
}

void applyRotation(const QList<std::shared_ptr<QMImage>>& pictures, unsigned quarterTurns)
{
    for (const auto& picture : pictures)
        if (picture)
            picture->setRotation(quarterTurns);
}

} // namespace GMFrameFilters
