#include "GMFullFrameLayer.h"

#include "GMFrameFilters.h"
#include "NumberExtras.h"
#include "QMImage.h"
#include "Rounding.h"

#include <QtDebug>

#include <algorithm>

using namespace GMFrameFilters;

GMFullFrameLayer::GMFullFrameLayer()
    : m_colorizationColor(defaultTint())
{
    setControlNibName(QStringLiteral("FullFrameControl"));
    setLayerName(QStringLiteral("FullFrame Layer"));
    setDropShadow(false);
}

GMFullFrameLayer::GMFullFrameLayer(const GMFullFrameLayer& other)
    : GMFrameLayer(other)
    , m_frameImagePortrait(other.m_frameImagePortrait ? other.m_frameImagePortrait->copyForRender() : nullptr)
    , m_frameImageLandscape(other.m_frameImageLandscape ? other.m_frameImageLandscape->copyForRender() : nullptr)
    , m_imagesOrientations(other.m_imagesOrientations)
    , m_actAsMask(other.m_actAsMask)
    , m_colorize(other.m_colorize)
    , m_colorizationColor(other.m_colorizationColor)
    , m_saturationShift(other.m_saturationShift)
    , m_lightnessShift(other.m_lightnessShift)
    , m_opacity(other.m_opacity)
    , m_rotation(other.m_rotation)
{
}

QList<std::shared_ptr<QMImage>> GMFullFrameLayer::pictures() const
{
    QList<std::shared_ptr<QMImage>> list;
    if (m_frameImagePortrait)
        list.append(m_frameImagePortrait);
    if (m_frameImageLandscape && m_frameImageLandscape != m_frameImagePortrait)
        list.append(m_frameImageLandscape);
    return list;
}

bool GMFullFrameLayer::loadImages()
{
    Q_ASSERT_X(!imagesLoaded(), "GMFullFrameLayer::loadImages", "Loading images second time is not allowed");
    if (imagesLoaded())
        return true;
    if (auto portrait = loadFramePicture(GMFrameAttribute::PortraitImage)) {
        m_frameImagePortrait = std::move(portrait);
        m_imagesOrientations = 1;
    }
    if (auto landscape = loadFramePicture(GMFrameAttribute::LandscapeImage)) {
        m_frameImageLandscape = std::move(landscape);
        m_imagesOrientations = m_frameImagePortrait ? 2 : 0;
    }
    if (!m_frameImagePortrait && !m_frameImageLandscape)
        return false;
    if (!m_frameImageLandscape)
        m_frameImageLandscape = m_frameImagePortrait->imageRotatedBy(3);
    else if (!m_frameImagePortrait)
        m_frameImagePortrait = m_frameImageLandscape->imageRotatedBy(3);
    m_actAsMask = frameFlag(GMFrameAttribute::ActAsMask);
    setImagesLoaded(true);
    return true;
}

std::shared_ptr<QMImage> GMFullFrameLayer::pictureForRect(const QRectF& rect) const
{
    return rect.height() > rect.width() ? m_frameImagePortrait : m_frameImageLandscape;
}

void GMFullFrameLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache)
{
    const QRectF r = IntegralRect(resultingRectForRect(rect));
    const auto picture = pictureForRect(r);
    if (!picture)
        return;
    drawAsMask(context, m_actAsMask, [&](DrawingContext& ctx) {
        drawWithShadowInRect(ctx, r, highQuality, false, r, [&](DrawingContext& c) {
            if (highQuality)
                picture->drawInRect(c, r, skipCache);
            else
                picture->drawCachedInRect(c, r);
        });
    });
}

QVariantMap GMFullFrameLayer::reportForRealSize(const QSizeF& size) const
{
    QVariantMap report;
    report.insert(GMLayerReportIconKey, const_cast<GMFullFrameLayer*>(this)->iconOfSize(QSizeF(72, 72)));
    report.insert(GMLayerReportTitleKey, theFrame() ? theFrame()->frameName() : QString());
    report.insert(GMLayerReportSizeKey, size);
    return report;
}

QImage GMFullFrameLayer::iconOfSize(const QSizeF& size)
{
    if (!imagesLoaded() && !loadImages())
        return {};
    // The picture fills the icon, painted normally even for a mask frame,
    // which gets the badge instead.
    return imageWithSize(size, [&](DrawingContext& context) {
        const QRectF r(QPointF(0, 0), size);
        if (const auto picture = pictureForRect(r))
            picture->drawInRect(context, r, true);
        if (m_actAsMask)
            drawMaskBadge(context);
    });
}

QVariant GMFullFrameLayer::validateValue(const QVariant& value, const QString& keyPath) const
{
    if (keyPath == QLatin1String("saturationShift"))
        return numberEnforcedBetween(value, 0, 2);
    if (keyPath == QLatin1String("lightnessShift"))
        return numberEnforcedBetween(value, -10, 10);
    if (keyPath == QLatin1String("opacity") || keyPath == QLatin1String("shadowLength"))
        return numberEnforcedBetween(value, 0, 1);
    return value;
}

void GMFullFrameLayer::setSaturationShift(double value)
{
    Q_ASSERT_X(value >= 0 && value <= 2, "GMFullFrameLayer::setSaturationShift",
               qPrintable(QStringLiteral("Saturation value out of limit: %1").arg(value)));
    m_saturationShift = std::clamp(value, 0.0, 2.0);
    applySaturation(pictures(), m_saturationShift);
    didChangeValueForKey(QStringLiteral("saturationShift"));
}

void GMFullFrameLayer::setLightnessShift(double value)
{
    Q_ASSERT_X(value >= -10 && value <= 10, "GMFullFrameLayer::setLightnessShift",
               qPrintable(QStringLiteral("Lightness value out of limit: %1").arg(value)));
    value = std::clamp(value, -10.0, 10.0);
    if (value != m_lightnessShift) {
        m_lightnessShift = value;
        applyLightness(pictures(), value);
    }
    didChangeValueForKey(QStringLiteral("lightnessShift"));
}

void GMFullFrameLayer::setColorize(bool value)
{
    if (value != m_colorize) {
        m_colorize = value;
        if (value) {
            removeFilter(pictures(), ColorControls);
            setColorizationColor(m_colorizationColor);
        } else {
            removeFilter(pictures(), ColorMonochrome);
            setSaturationShift(m_saturationShift);
        }
    }
    didChangeValueForKey(QStringLiteral("colorize"));
}

void GMFullFrameLayer::setColorizationColor(const QColor& color)
{
    m_colorizationColor = color;
    if (m_colorize)
        applyTint(pictures(), color);
    didChangeValueForKey(QStringLiteral("colorizationColor"));
}

void GMFullFrameLayer::setOpacity(double value)
{
    m_opacity = value;
    applyOpacity(pictures(), value);
    didChangeValueForKey(QStringLiteral("opacity"));
}

void GMFullFrameLayer::setRotation(unsigned quarterTurns)
{
    m_rotation = quarterTurns;
    applyRotation(pictures(), quarterTurns);
    didChangeValueForKey(QStringLiteral("rotation"));
}

void GMFullFrameLayer::applySettingsFromLayer(const GMFrameLayer* other)
{
    GMFrameLayer::applySettingsFromLayer(other);
    const auto* full = dynamic_cast<const GMFullFrameLayer*>(other);
    if (!full)
        return;
    setColorize(full->colorize());
    setColorizationColor(full->colorizationColor());
    setLightnessShift(full->lightnessShift());
    setSaturationShift(full->saturationShift());
    setOpacity(full->opacity());
    setRotation(full->rotation());
}

void GMFullFrameLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMFrameLayer::encodeWithCoder(coder);
    coder.encodeFloat(QStringLiteral("saturationShift"), m_saturationShift);
    coder.encodeFloat(QStringLiteral("lightnessShift"), m_lightnessShift);
    coder.encodeFloat(QStringLiteral("opacity"), m_opacity);
    coder.encodeInteger(QStringLiteral("rotation"), m_rotation);
    coder.encodeBool(QStringLiteral("colorize"), m_colorize);
    coder.encodeColor(QStringLiteral("colorizationColor"), m_colorizationColor);
}

void GMFullFrameLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMFrameLayer::initWithCoder(coder);
    setControlNibName(QStringLiteral("FullFrameControl"));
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
    setRotation(unsigned(std::clamp<qint64>(rotation, 0, 3)));
    if (color.isValid())
        setColorizationColor(color);
    setColorize(colorize);
}

std::shared_ptr<GMLayer> GMFullFrameLayer::copyForRender() const
{
    return std::shared_ptr<GMLayer>(new GMFullFrameLayer(*this));
}

const GMLayerDependentKeys& GMFullFrameLayer::dependentKeys() const
{
    static const GMLayerDependentKeys keys{
        {QStringLiteral("dropShadow"), QStringLiteral("colorize"), QStringLiteral("saturationShift"),
         QStringLiteral("lightnessShift"), QStringLiteral("rotation"), QStringLiteral("colorizationColor")},
        {QStringLiteral("shadowLength"), QStringLiteral("opacity")}};
    return keys;
}
