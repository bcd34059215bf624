/*
 * Keeps a layer's picture settings in step with the filters on its pictures. A setter stores its
 * value, has the matching filter applied to settingsPictures() and announces its key through
 * didChangeValueForKey(). Turning colourising on takes ColorControls off and puts the stored tint
 * on; turning it off applies the stored saturation again. Archiving writes the plain values, and
 * reading sends them back through the setters so that the filters follow.
 */
#include "GMPictureFrameLayer.h"

#include "GMFrameFilters.h"
#include "NumberExtras.h"

#include <algorithm>

using namespace GMFrameFilters;

GMPictureFrameLayer::GMPictureFrameLayer()
    : m_colorizationColor(defaultTint())
{
}

// The saturation and lightness ranges match the ones their setters assert, so a number validated
// here first can be handed to them.
QVariant GMPictureFrameLayer::validateValue(const QVariant& value, const QString& keyPath) const
{
    if (keyPath == QLatin1String("saturationShift"))
        return numberEnforcedBetween(value, 0, 2);
    if (keyPath == QLatin1String("lightnessShift"))
        return numberEnforcedBetween(value, -10, 10);
    if (keyPath == QLatin1String("opacity") || keyPath == QLatin1String("shadowLength"))
        return numberEnforcedBetween(value, 0, 1);
    return value;
}

void GMPictureFrameLayer::setSaturationShift(double value)
{
    Q_ASSERT_X(value >= 0 && value <= 2, "GMPictureFrameLayer::setSaturationShift",
               qPrintable(QStringLiteral("Saturation value out of limit: %1").arg(value)));
    // Where assertions are compiled out the clamp still holds the range, so 2.5 is stored as 2. An
    // unchanged value is not skipped, because setColorize(false) passes the stored one to get its
    // filter back.
    m_saturationShift = std::clamp(value, 0.0, 2.0);
    applySaturation(settingsPictures(), m_saturationShift);
    didChangeValueForKey(QStringLiteral("saturationShift"));
}

void GMPictureFrameLayer::setLightnessShift(double value)
{
    Q_ASSERT_X(value >= -10 && value <= 10, "GMPictureFrameLayer::setLightnessShift",
               qPrintable(QStringLiteral("Lightness value out of limit: %1").arg(value)));
    value = std::clamp(value, -10.0, 10.0);
    // An unchanged value spares the pictures a new filter pass, but observers are notified either
    // way.
    if (value != m_lightnessShift) {
        m_lightnessShift = value;
        applyLightness(settingsPictures(), value);
    }
    didChangeValueForKey(QStringLiteral("lightnessShift"));
}

void GMPictureFrameLayer::setColorize(bool value)
{
    if (value != m_colorize) {
        // Must be set before the calls below: setColorizationColor() applies the tint only while
        // this flag is on.
        m_colorize = value;
        if (value) {
            removeFilter(settingsPictures(), ColorControls);
            setColorizationColor(m_colorizationColor);
        } else {
            removeFilter(settingsPictures(), ColorMonochrome);
            setSaturationShift(m_saturationShift);
        }
    }
    didChangeValueForKey(QStringLiteral("colorize"));
}

void GMPictureFrameLayer::setColorizationColor(const QColor& color)
{
    m_colorizationColor = color;
    // With colourising off the colour is just remembered; setColorize(true) applies it later.
    if (m_colorize)
        applyTint(settingsPictures(), color);
    didChangeValueForKey(QStringLiteral("colorizationColor"));
}

void GMPictureFrameLayer::setOpacity(double value)
{
    // Stored as given, so the caller keeps it within 0 to 1, as initWithCoder() does.
    m_opacity = value;
    applyOpacity(settingsPictures(), value);
    didChangeValueForKey(QStringLiteral("opacity"));
}

void GMPictureFrameLayer::setRotation(unsigned quarterTurns)
{
    m_rotation = quarterTurns;
    applyRotation(settingsPictures(), quarterTurns);
    didChangeValueForKey(QStringLiteral("rotation"));
}

void GMPictureFrameLayer::applyPictureSettingsFrom(const GMPictureFrameLayer& other)
{
    setColorize(other.colorize());
    setColorizationColor(other.colorizationColor());
    setLightnessShift(other.lightnessShift());
    setSaturationShift(other.saturationShift());
    setOpacity(other.opacity());
}

void GMPictureFrameLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMFrameLayer::encodeWithCoder(coder);
    coder.encodeFloat(QStringLiteral("saturationShift"), m_saturationShift);
    coder.encodeFloat(QStringLiteral("lightnessShift"), m_lightnessShift);
    coder.encodeFloat(QStringLiteral("opacity"), m_opacity);
    coder.encodeInteger(QStringLiteral("rotation"), m_rotation);
    coder.encodeBool(QStringLiteral("colorize"), m_colorize);
    coder.encodeColor(QStringLiteral("colorizationColor"), m_colorizationColor);
}

void GMPictureFrameLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMFrameLayer::initWithCoder(coder);
    // All six values are read into locals before the first setter runs, so a failed archive leaves
    // these settings and their filters as they were.
    const double saturation = coder.decodeFloat(QStringLiteral("saturationShift"));
    const double lightness = coder.decodeFloat(QStringLiteral("lightnessShift"));
    const double opacity = coder.decodeFloat(QStringLiteral("opacity"));
    const qint64 rotation = coder.decodeInteger(QStringLiteral("rotation"));
    const bool colorize = coder.decodeBool(QStringLiteral("colorize"));
    const QColor color = coder.decodeColor(QStringLiteral("colorizationColor"));
    if (coder.failed())
        return;
    // Archives from outside may hold anything: values are clamped into their
    // ranges, and the colour is in place before colourising switches on, so
    // the tint ends with the archived colour.
    setSaturationShift(std::clamp(saturation, 0.0, 2.0));
    setLightnessShift(std::clamp(lightness, -10.0, 10.0));
    setOpacity(std::clamp(opacity, 0.0, 1.0));
    // Clamped while still 64 bits wide: 4294967297 becomes 3 here, whereas converting it to
    // unsigned first would wrap it to 1.
    setRotation(unsigned(std::clamp<qint64>(rotation, 0, 3)));
    // An invalid archived colour leaves the current tint in place.
    if (color.isValid())
        setColorizationColor(color);
    setColorize(colorize);
}
