/*
 * Puts a picture from a file on top of a design: it is read from a path, fitted and placed in a
 * given rectangle, then painted clipped to that rectangle. One picture object serves as both the
 * layer's image and its icon. Each draw goes through prepareToDrawInRect, which leaves the
 * rectangle and the picture's place in inherited members. A stored path has no effect until
 * loadImage runs, and decoding an archive does both in that order.
 */
#include "GMImageOverlayLayer.h"

#include "DrawingContext.h"
#include "GMOverlayGeometry.h"
#include "QMImage.h"
#include "Rounding.h"

#include <cmath>

namespace {

const QString kImagePathKey = QStringLiteral("imagePath");

// Picture resizes below a tenth of the given rectangle are ignored.
constexpr double kMinimumDragScale = 0.1;

} // namespace

GMImageOverlayLayer::GMImageOverlayLayer()
    : GMOverlayLayer(kMinimumDragScale)
{
}

GMImageOverlayLayer::GMImageOverlayLayer(const GMImageOverlayLayer& other)
    : GMOverlayLayer(other)
    , m_imagePath(other.m_imagePath)
    , m_image(other.m_image ? other.m_image->copyForRender() : nullptr)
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
    // A picture fresh from the file does not carry the layer's opacity, so it gets it before
    // setIcon announces it.
    m_image->setOpacity(m_opacity);
    setIcon(m_image);
    return true;
}

void GMImageOverlayLayer::setOpacity(double opacity)
{
    // The picture is updated before the base setter runs, so a redraw that the setter sets off
    // already finds the new opacity.
    if (m_image)
        m_image->setOpacity(opacity);
    GMOverlayLayer::setOpacity(opacity);
}

QRectF GMImageOverlayLayer::pictureRectForRect(const QRectF& rect) const
{
    if (!m_image)
        return QRectF();
    const QSizeF natural = m_image->originalSize();
    // A 400 x 200 picture at scale 0.5 in a 300 x 300 rectangle at the origin must fit a 150 x 150
    // box: the factor is 0.375 and the drawn size 150 x 75. Centred at (0.5, 0.5) its origin would
    // be (75, 112.5), which the last step lowers to (75, 112) without changing the size.
    const double f = GMOverlayGeometry::fitFactor(natural, rect.size(), m_scale);
    const QSizeF drawn(RoundDown(natural.width() * f), RoundDown(natural.height() * f));
    QRectF picture = GMOverlayGeometry::rectForSize(
        drawn, GMOverlayGeometry::centerInRect(rect, m_position));
    picture.moveTo(RoundDown(picture.x()), RoundDown(picture.y()));
    return picture;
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

void GMImageOverlayLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMOverlayLayer::encodeWithCoder(coder);
    coder.encodeString(kImagePathKey, m_imagePath);
}

void GMImageOverlayLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMOverlayLayer::initWithCoder(coder);
    m_imagePath = coder.decodeString(kImagePathKey);
    // The result is ignored on purpose of decoding the rest: without a readable file the layer
    // keeps its path and simply draws nothing.
    loadImage();
    // After the load, so the picture takes the opacity.
    setOpacity(GMOverlayGeometry::clampedOpacity(coder.decodeFloat(kOpacityKey)).value_or(1.0));
}

QSizeF GMImageOverlayLayer::proportionsForResize() const
{
    return m_image ? m_image->originalSize() : QSizeF();
}

std::shared_ptr<GMLayer> GMImageOverlayLayer::copyForRender() const
{
    return std::shared_ptr<GMLayer>(new GMImageOverlayLayer(*this));
}

const GMLayerDependentKeys& GMImageOverlayLayer::dependentKeys() const
{
    // None of these changes alters the picture's own pixels, so they ask only for the redraw from
    // caches. A new icon is not in the table; it reaches the observer through layerIconDidChange
    // instead.
    static const GMLayerDependentKeys keys{{}, {kPositionKey, kScaleKey, kOpacityKey}};
    return keys;
}
