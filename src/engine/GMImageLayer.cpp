/*
 * Shows a photo cropped by four fractions of its original size, fitted proportionally into the
 * rectangle it is given. Setters, dragging and cropToAspectRatio() change the fractions and pass
 * them to the picture's crop filter, while croppedRect() turns them into pixels for fitting.
 * Drawing records the rectangle it used, and hit testing and dragging rely on that record, so they
 * follow the last draw. Coordinates are y-up: the bottom crop moves the origin of the kept area.
 */
#include "GMImageLayer.h"

#include "GeometryExtras.h"
#include "NumberExtras.h"
#include "QMImage.h"
#include "Rounding.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxCropPair = 0.95; // at least 5 % of each dimension stays

const QString kImageKey = QStringLiteral("image");
const QString kCropLeftKey = QStringLiteral("cropLeft");
const QString kCropTopKey = QStringLiteral("cropTop");
const QString kCropRightKey = QStringLiteral("cropRight");
const QString kCropBottomKey = QStringLiteral("cropBottom");

// The shift that moves a pair of crops (t each) towards a centre offset c
// without either leaving 0..0.95.
double centringShift(double t, double c)
{
    // With t = 0.25 and c = 0.1 the shift is 0.1, giving crops of 0.35 and 0.15. With c = -0.4 it
    // stops at -0.25, where the first crop reaches 0 and the second 0.5.
    if (c > 0)
        return std::min(t, std::min(c, kMaxCropPair - t));
    return -std::min(std::min(-c, t), kMaxCropPair - t);
}

} // namespace

GMImageLayer::GMImageLayer() = default;

GMImageLayer::GMImageLayer(const GMImageLayer& other)
    : GMLayer(other)
    , m_imageFileName(other.m_imageFileName)
    , m_image(other.m_image ? other.m_image->copyForRender() : nullptr)
    , m_cropLeft(other.m_cropLeft)
    , m_cropTop(other.m_cropTop)
    , m_cropRight(other.m_cropRight)
    , m_cropBottom(other.m_cropBottom)
    , m_lastDrawRect(other.m_lastDrawRect)
{
    // The icon becomes this layer's own render copy, the same object as m_image, just as after
    // loadImage().
    setIcon(m_image);
}

QString GMImageLayer::className() const { return QStringLiteral("GMImageLayer"); }

const GMLayerDependentKeys& GMImageLayer::dependentKeys() const
{
    static const GMLayerDependentKeys keys{{kImageKey, kCropLeftKey, kCropTopKey, kCropRightKey, kCropBottomKey}, {}};
    return keys;
}

std::shared_ptr<GMLayer> GMImageLayer::copyForRender() const
{
    return std::shared_ptr<GMImageLayer>(new GMImageLayer(*this));
}

// Leaves the icon alone, which is why loadImage() and openImage() set it themselves afterwards.
void GMImageLayer::setImage(std::shared_ptr<QMImage> image)
{
    m_image = std::move(image);
    didChangeValueForKey(kImageKey);
}

void GMImageLayer::loadImage(QString* error)
{
    setImage(QMImage::initWithContentsOfFile(m_imageFileName, true, error));
    setIcon(m_image);
}

void GMImageLayer::openImage(const QSize& screen, QString* error)
{
    setImage(QMImage::openPhoto(m_imageFileName, screen, error));
    setIcon(m_image);
}

void GMImageLayer::setCrop(double& crop, const QString& key, double value, double& opposite, const QString& oppositeKey)
{
    crop = value;
    if (value + opposite > kMaxCropPair) {
        opposite = kMaxCropPair - value;
        didChangeValueForKey(oppositeKey);
    }
    // Runs once both crops of the pair are final, since the filter takes all four together.
    updateCropFilter();
    didChangeValueForKey(key);
}

void GMImageLayer::setCropLeft(double value) { setCrop(m_cropLeft, kCropLeftKey, value, m_cropRight, kCropRightKey); }
void GMImageLayer::setCropRight(double value) { setCrop(m_cropRight, kCropRightKey, value, m_cropLeft, kCropLeftKey); }
void GMImageLayer::setCropTop(double value) { setCrop(m_cropTop, kCropTopKey, value, m_cropBottom, kCropBottomKey); }
void GMImageLayer::setCropBottom(double value) { setCrop(m_cropBottom, kCropBottomKey, value, m_cropTop, kCropTopKey); }

bool GMImageLayer::validateValue(QVariant& value, const QString& keyPath)
{
    // An out-of-range crop is corrected rather than refused, so the answer is true for every key.
    if (keyPath.startsWith(QLatin1String("crop")))
        value = numberEnforcedBetween(value, 0.0, kMaxCropPair);
    return true;
}

QPointF GMImageLayer::centerPoint() const
{
    // Centre of the kept area as fractions of the photo, from the left and the bottom. A left crop
    // of 0.2 with no right crop gives x = 0.6.
    return QPointF((1 - m_cropRight + m_cropLeft) * 0.5, (1 - m_cropTop + m_cropBottom) * 0.5);
}

QRectF GMImageLayer::croppedRect() const
{
    const QSizeF size = m_image ? m_image->originalSize() : QSizeF();
    const double w = size.width(), h = size.height();
    // A photo 4000 wide with crops of 0.1 left and 0.25 right gives x = 400 and width 2600.
    // Without a photo the size is QSizeF()'s -1 by -1, so test m_image before relying on the
    // result.
    return QRectF(RoundHalfEven(w * m_cropLeft), RoundHalfEven(h * m_cropBottom),
                  RoundHalfEven(w * (1 - m_cropLeft - m_cropRight)), RoundHalfEven(h * (1 - m_cropTop - m_cropBottom)));
}

void GMImageLayer::updateCropFilter()
{
    if (m_image)
        m_image->updateCropWithPercentageLeft(m_cropLeft, m_cropTop, m_cropRight, m_cropBottom);
}

// Only zeroes the fields; the picture's filter keeps its old crop until updateCropFilter() runs,
// and no change is announced.
void GMImageLayer::resetCropSetting() { m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0; }

void GMImageLayer::cropToAspectRatio(double ratio, const QPointF& center)
{
    // A ratio that is zero, negative, infinite or NaN leaves the crops untouched.
    if (!m_image || !std::isfinite(ratio) || ratio <= 0)
        return;
    const QSizeF size = m_image->originalSize();
    const double w = size.width(), h = size.height();
    if (!(w > 0 && h > 0))
        return;
    if (ratio > w / h) { // the target is wider than the photo: cut top and bottom
        const double t = (1 - (w / ratio) / h) * 0.5;
        const double s = centringShift(t, center.y() - 0.5);
        m_cropBottom = t + s;
        m_cropTop = t - s;
    } else { // cut left and right
        // Half of the share to cut goes to each side. For a 4000 by 3000 photo and ratio 1, t = (1
        // - 3000 / 4000) / 2 = 0.125; a centre x of 0.6 shifts it by 0.1, so left is 0.225 and
        // right 0.025. The top and bottom crops keep their values in this branch.
        const double t = (1 - (h * ratio) / w) * 0.5;
        const double s = centringShift(t, center.x() - 0.5);
        m_cropLeft = t + s;
        m_cropRight = t - s;
    }
    for (const QString& key : {kCropLeftKey, kCropRightKey, kCropTopKey, kCropBottomKey})
        didChangeValueForKey(key);
    updateCropFilter();
}

QVariantMap GMImageLayer::reportForRealSize(const QSizeF& size) const
{
    QVariantMap report{{GMLayerReportSizeKey, size}, {GMLayerReportTitleKey, QFileInfo(m_imageFileName).fileName()}};
    // Drawn by a render copy, so the canvas's rendition of the photo stays.
    if (const auto picture = icon())
        report.insert(GMLayerReportIconKey, picture->copyForRender()->nsimageWithSide(72));
    return report;
}

void GMImageLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache)
{
    const QRectF fitted = resultingRectForRect(rect);
    const QRectF r(RoundHalfAway(fitted.x()), RoundHalfAway(fitted.y()), RoundHalfAway(fitted.width()),
                   RoundHalfAway(fitted.height()));
    // Recorded even without a photo, so the empty place can still be hit by the mouse.
    m_lastDrawRect = r;
    if (!m_image)
        return;
    if (highQuality)
        m_image->drawInRect(context, r, skipCache);
    else
        m_image->drawCachedInRect(context, r);
}

QRectF GMImageLayer::resultingRectForRect(const QRectF& rect) const
{
    if (!m_image)
        return rect;
    const QRectF kept = croppedRect();
    // Rounding can leave nothing of a tiny photo: 9 pixels with 5 % kept is 0.45, which becomes 0.
    // The rectangle is then used as given.
    if (!(kept.width() > 0 && kept.height() > 0))
        return rect;
    // Only a gap of exactly one at the right or top edge is closed below, as when the photo ends
    // at 299 and the rectangle at 300. Other gaps stay, being the margin of a photo with different
    // proportions.
    QRectF fitted = ScaleImageRectToRect(ImageScaleProportionally, ImageAlignCenter, kept, rect);
    // Close the one-point seam rounding leaves between the photo and a frame around rect.
    if ((rect.x() + rect.width()) - (fitted.x() + fitted.width()) == 1.0)
        fitted.setWidth(fitted.width() + 1);
    if ((rect.y() + rect.height()) - (fitted.y() + fitted.height()) == 1.0)
        fitted.setHeight(fitted.height() + 1);
    return fitted;
}

bool GMImageLayer::acceptsMouseEvents() const { return true; }

void GMImageLayer::mouseDownAtPoint(const QPointF& point, const GMMouseEvent&)
{
    m_isDragging = true;
    m_dragStartPosition = point;
}

void GMImageLayer::mouseDraggedAtPoint(const QPointF& point, const GMMouseEvent&)
{
    if (!m_isDragging || !m_image)
        return;
    const QSizeF size = m_image->originalSize();
    // Both sizes are divisors below, so a drag before the first real draw does nothing.
    if (!(m_lastDrawRect.width() > 0 && m_lastDrawRect.height() > 0 && size.width() > 0 && size.height() > 0))
        return;
    const double dx = point.x() - m_dragStartPosition.x();
    const double dy = point.y() - m_dragStartPosition.y();

    // Dragging right moves the kept window left, so the photo follows the pointer.
    const double fx = dx * (croppedRect().width() / m_lastDrawRect.width()) / size.width();
    // The pointer's move is scaled from drawn points to photo pixels, then to a fraction of the
    // whole photo. With 2000 of 4000 pixels kept and drawn 500 wide, 50 points give 50 * (2000 /
    // 500) / 4000 = 0.05. Crops of 0.25 each become 0.2 left and 0.3 right. The limits stop the
    // move where the photo's edge is reached.
    double d;
    if (fx > 0)
        d = std::min(std::min(fx, m_cropLeft), kMaxCropPair - m_cropRight);
    else
        d = -std::min(std::min(-fx, m_cropRight), kMaxCropPair - m_cropLeft);
    setCropLeft(m_cropLeft - d);
    setCropRight(m_cropRight + d);

    // Upward movement is positive, so it lowers the bottom crop and raises the top one.
    const double fy = dy * (croppedRect().height() / m_lastDrawRect.height()) / size.height();
    if (fy > 0)
        d = std::min(std::min(fy, m_cropBottom), kMaxCropPair - m_cropTop);
    else
        d = -std::min(std::min(-fy, m_cropTop), kMaxCropPair - m_cropBottom);
    setCropBottom(m_cropBottom - d);
    setCropTop(m_cropTop + d);

    // Each event moves the crops by the step since the previous one; keeping the first position
    // would count earlier steps again. It advances even when the move was limited, so turning back
    // takes effect at once.
    m_dragStartPosition = point;
}

void GMImageLayer::mouseUpAtPoint(const QPointF&, const GMMouseEvent&) { m_isDragging = false; }

bool GMImageLayer::isHitAtPoint(const QPointF& point) const { return PointInRect(point, m_lastDrawRect); }

// Of this class's own state only the crops are written, not the picture or its file name.
void GMImageLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMLayer::encodeWithCoder(coder);
    coder.encodeFloat(kCropLeftKey, m_cropLeft);
    coder.encodeFloat(kCropTopKey, m_cropTop);
    coder.encodeFloat(kCropRightKey, m_cropRight);
    coder.encodeFloat(kCropBottomKey, m_cropBottom);
}

void GMImageLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMLayer::initWithCoder(coder);
    // Written straight to the fields, without setCrop()'s balancing of pairs, its change
    // announcements or a filter update.
    m_cropLeft = coder.decodeFloat(kCropLeftKey);
    m_cropTop = coder.decodeFloat(kCropTopKey);
    m_cropRight = coder.decodeFloat(kCropRightKey);
    m_cropBottom = coder.decodeFloat(kCropBottomKey);
    for (double crop : {m_cropLeft, m_cropTop, m_cropRight, m_cropBottom}) {
        if (crop < 0.0 || crop > 1.0)
            coder.fail(QStringLiteral("photo layer crop %1 outside 0..1").arg(crop));
    }
}
