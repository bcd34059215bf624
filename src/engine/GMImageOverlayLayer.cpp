#include "GMImageOverlayLayer.h"

#include "DrawingContext.h"
#include "QMImage.h"
#include "Rounding.h"

#include <cmath>

namespace {

const QString kScaleKey = QStringLiteral("scale");
const QString kPositionKey = QStringLiteral("position");
const QString kOpacityKey = QStringLiteral("opacity");
const QString kImagePathKey = QStringLiteral("imagePath");

// Picture resizes below a tenth of the given rectangle are ignored.
constexpr double kMinimumDragScale = 0.1;

} // namespace

GMImageOverlayLayer::GMImageOverlayLayer() = default;

GMImageOverlayLayer::GMImageOverlayLayer(const GMImageOverlayLayer& other)
    : GMLayer(other)
    , m_imagePath(other.m_imagePath)
    , m_image(other.m_image ? other.m_image->copyForRender() : nullptr)
    , m_position(other.m_position)
    , m_scale(other.m_scale)
    , m_opacity(other.m_opacity)
    , m_lastDrawingRect(other.m_lastDrawingRect)
    , m_lastInRect(other.m_lastInRect)
{
}

QString GMImageOverlayLayer::className() const
{
    return QStringLiteral("GMImageOverlayLayer");
}

bool GMImageOverlayLayer::loadImage()
{
    if (m_imagePath.isEmpty())
        return false;
    m_image.reset();
    m_image = QMImage::initWithContentsOfFile(m_imagePath, false);
    if (!m_image) {
        // Neither the old icon nor the old place stays: the palette shows and
        // the canvas hits only what is drawn.
        setIcon(nullptr);
        m_lastDrawingRect = QRectF();
        return false;
    }
    m_image->setOpacity(m_opacity);
    setIcon(m_image);
    return true;
}

void GMImageOverlayLayer::setPosition(const QPointF& position)
{
    if (position == m_position)
        return;
    const auto clamped = GMOverlayGeometry::clampedPosition(position);
    if (!clamped)
        return;
    m_position = *clamped;
    didChangeValueForKey(kPositionKey);
}

void GMImageOverlayLayer::setScale(double scale)
{
    if (scale == m_scale)
        return;
    const auto clamped = GMOverlayGeometry::clampedScale(scale);
    if (!clamped)
        return;
    m_scale = *clamped;
    didChangeValueForKey(kScaleKey);
}

void GMImageOverlayLayer::setOpacity(double opacity)
{
    m_opacity = opacity;
    if (m_image)
        m_image->setOpacity(opacity);
    didChangeValueForKey(kOpacityKey);
}

bool GMImageOverlayLayer::validateValue(QVariant& value, const QString& keyPath) const
{
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (!isNumber)
        return true;
    std::optional<double> valid;
    if (keyPath == kScaleKey)
        valid = GMOverlayGeometry::clampedScale(number);
    else if (keyPath == kOpacityKey)
        valid = GMOverlayGeometry::clampedOpacity(number);
    if (valid)
        value = *valid;
    return true;
}

QRectF GMImageOverlayLayer::pictureRectForRect(const QRectF& rect) const
{
    if (!m_image)
        return QRectF();
    const QSizeF natural = m_image->originalSize();
    const double f = GMOverlayGeometry::fitFactor(natural, rect.size(), m_scale);
    const QSizeF drawn(RoundDown(natural.width() * f), RoundDown(natural.height() * f));
    QRectF picture = GMOverlayGeometry::rectForSize(
        drawn, GMOverlayGeometry::centerInRect(rect, m_position));
    picture.moveTo(RoundDown(picture.x()), RoundDown(picture.y()));
    return picture;
}

void GMImageOverlayLayer::setIsSelected(bool selected)
{
    GMLayer::setIsSelected(selected);
    fireLayerChangedFastRedraw();
}

QRectF GMImageOverlayLayer::prepareToDrawInRect(const QRectF& rect)
{
    if (!m_image)
        return QRectF();
    m_lastInRect = rect;
    m_lastDrawingRect = pictureRectForRect(rect);
    return m_lastDrawingRect;
}

void GMImageOverlayLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect,
                                           bool highQuality, bool skipCache)
{
    if (!m_image)
        return;
    const QRectF picture = prepareToDrawInRect(rect);
    context.save();
    context.clipToRect(rect);
    if (highQuality)
        m_image->drawInRect(context, picture, skipCache);
    else
        m_image->drawCachedInRect(context, picture);
    context.restore();
    // The handles lie just outside the picture, outside the clip.
    if (isSelected())
        drawAllHandlersForRect(context, picture);
}

bool GMImageOverlayLayer::isHitAtPoint(const QPointF& point) const
{
    return GMOverlayInteraction::isHit(point, m_lastDrawingRect);
}

void GMImageOverlayLayer::mouseDownAtPoint(const QPointF& point, const GMMouseEvent&)
{
    m_interaction.mouseDown(point, m_lastDrawingRect, m_position, m_scale);
}

void GMImageOverlayLayer::mouseDraggedAtPoint(const QPointF& point, const GMMouseEvent&)
{
    const QSizeF natural = m_image ? m_image->originalSize() : QSizeF();
    const double aspect = natural.height() > 0 ? natural.width() / natural.height() : 0.0;
    const auto result = m_interaction.mouseDragged(point, m_lastInRect, aspect, kMinimumDragScale);
    if (!result)
        return;
    if (m_interaction.currentHandle() != -1)
        setScale(result->scale);
    setPosition(result->position);
}

void GMImageOverlayLayer::mouseUpAtPoint(const QPointF& point, const GMMouseEvent&)
{
    m_interaction.mouseUp(point, m_lastDrawingRect);
}

void GMImageOverlayLayer::defineTrackingAreasInView(GMTrackingAreaHost& view)
{
    GMOverlayInteraction::defineTrackingAreas(*this, view, m_lastDrawingRect);
}

void GMImageOverlayLayer::mouseEnteredTrackingArea(const GMTrackingArea& area)
{
    m_interaction.mouseEntered(area);
}

void GMImageOverlayLayer::mouseExitedTrackingArea(const GMTrackingArea&)
{
    m_interaction.mouseExited();
}

void GMImageOverlayLayer::mouseMovedInTrackingArea(const GMTrackingArea&, const QPointF& point)
{
    m_interaction.mouseMoved(point, m_lastDrawingRect);
}

void GMImageOverlayLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMLayer::encodeWithCoder(coder);
    coder.encodeFloat(kScaleKey, m_scale);
    coder.encodePoint(kPositionKey, m_position);
    coder.encodeFloat(kOpacityKey, m_opacity);
    coder.encodeString(kImagePathKey, m_imagePath);
}

void GMImageOverlayLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMLayer::initWithCoder(coder);
    setScale(coder.decodeFloat(kScaleKey));
    setPosition(coder.decodePoint(kPositionKey));
    m_imagePath = coder.decodeString(kImagePathKey);
    loadImage();
    // After the load, so the picture takes the opacity.
    setOpacity(coder.decodeFloat(kOpacityKey));
}

std::shared_ptr<GMLayer> GMImageOverlayLayer::copyForRender() const
{
    return std::shared_ptr<GMLayer>(new GMImageOverlayLayer(*this));
}

const GMLayerDependentKeys& GMImageOverlayLayer::dependentKeys() const
{
    static const GMLayerDependentKeys keys{{}, {kPositionKey, kScaleKey, kOpacityKey}};
    return keys;
}
