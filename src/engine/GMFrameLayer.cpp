/*
 * Gives frame layers their common base: it picks the layer class for a library frame, loads and
 * archives the frame's reference, and offers shadow geometry and drawing helpers. A layer gets its
 * frame either from frameLayerFromFrame or, when read back, from a lookup by GUID in
 * initWithCoder. In both cases the frame is set before loadImages runs, because the picture
 * helpers read it. Shadow sizes combine the layer's own settings with those of the design it
 * belongs to, so a layer outside a design has no shadow.
 */
#include "GMFrameLayer.h"

#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMFramePictures.h"
#include "GMFullFrameLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"

#include "BundleResources.h"
#include "DrawingContext.h"
#include "ImageExtras.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

} // namespace

GMFrameLayer::GMFrameLayer() = default;

// Fields are copied by hand here, so a new one must be added to this list or copies silently get
// its default.
GMFrameLayer::GMFrameLayer(const GMFrameLayer& other)
    : GMLayer(other)
    , m_theFrame(other.m_theFrame)
    , m_archivedFrameGUID(other.m_archivedFrameGUID)
    , m_imagesLoaded(other.m_imagesLoaded)
    , m_dropShadow(other.m_dropShadow)
    , m_shadowLength(other.m_shadowLength)
    , m_shadowOffsetScaleFactor(other.m_shadowOffsetScaleFactor)
{
}

// Null for a missing frame or a type name not in the chain below, so callers must check the
// answer.
std::shared_ptr<GMFrameLayer> GMFrameLayer::frameLayerFromFrame(const GMLibraryFramePtr& frame)
{
    if (!frame)
        return nullptr;
    const QString type = frame->frameTypeName();
    std::shared_ptr<GMFrameLayer> layer;
    if (type == GMFrameTypeName::FullFrame)
        layer = std::make_shared<GMFullFrameLayer>();
    else if (type == GMFrameTypeName::Moulding)
        layer = std::make_shared<GMMoldingFrameLayer>();
    else if (type == GMFrameTypeName::MouldingWithCorners)
        layer = std::make_shared<GMCornerFrameLayer>();
    else if (type == GMFrameTypeName::ColorMat)
        layer = std::make_shared<GMColorMatLayer>();
    else
        return nullptr;
    layer->setLayerName(frame->frameName());
    // Set before loadImages, since loadFramePicture and frameFlag give nothing without a frame.
    layer->m_theFrame = frame;
    const QImage icon = frame->storedIcon();
    if (!icon.isNull())
        layer->setIcon(QMImage::initWithNSImage(icon, 0));
    layer->loadImages(); // a frame without pictures still gives a layer; it draws nothing
    return layer;
}

QString GMFrameLayer::description() const
{
    auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("(null)") : s; };
    // All five values go through one arg() call, so a frame name that happens to contain "%2" is
    // not substituted again.
    return QStringLiteral("%1 -- Collection %2, Set %3, frameName %4, images %5")
        .arg(GMLayer::description(), text(m_theFrame ? m_theFrame->frameCollectionName() : QString()),
             text(m_theFrame ? m_theFrame->frameSetName() : QString()),
             text(m_theFrame ? m_theFrame->frameName() : QString()),
             m_imagesLoaded ? QStringLiteral("loaded") : QStringLiteral("not loaded"));
}

QString GMFrameLayer::frameGUID() const
{
    // The archived GUID stands in when the library did not have the frame, so saving the design
    // again keeps the reference instead of blanking it.
    return m_theFrame ? m_theFrame->frameGUID() : m_archivedFrameGUID;
}

void GMFrameLayer::setDropShadow(bool value)
{
    // The field changes before observers are told, so they read the new value; they are told even
    // when it is the same as before.
    m_dropShadow = value;
    didChangeValueForKey(QStringLiteral("dropShadow"));
}

void GMFrameLayer::setShadowLength(double value)
{
    m_shadowLength = value;
    didChangeValueForKey(QStringLiteral("shadowLength"));
}

void GMFrameLayer::setShadowOffsetScaleFactor(double value)
{
    m_shadowOffsetScaleFactor = value;
    didChangeValueForKey(QStringLiteral("shadowOffsetScaleFactor"));
}

bool GMFrameLayer::loadImages()
{
    return false;
}

QImage GMFrameLayer::iconOfSize(const QSizeF&)
{
    return {};
}

bool GMFrameLayer::shouldDrawShadow() const
{
    const auto design = inTemplate();
    return m_dropShadow && design && design->drawShadows();
}

double GMFrameLayer::shadowLengthFactor() const
{
    const auto design = inTemplate();
    // With no design the factor is 0, which also makes the offset below zero. A layer length of
    // 0.5 in a design with offset 0.8 gives 0.4.
    return design ? m_shadowLength * design->shadowOffset() : 0.0;
}

QSizeF GMFrameLayer::shadowOffsetForRect(const QRectF& rect) const
{
    const auto design = inTemplate();
    const double angle = design ? design->shadowAngle() * kDegreesToRadians : 0.0;
    // For a 400 x 300 rect, scale factor 0.1 and length factor 0.4 the length is 300 * 0.1 * 0.4 =
    // 12. Angle 0 puts it all in the height (0, 12), 90 degrees all in the width (12, 0).
    const double length = std::min(rect.width(), rect.height()) * m_shadowOffsetScaleFactor * shadowLengthFactor();
    return QSizeF(std::sin(angle) * length, std::cos(angle) * length);
}

double GMFrameLayer::shadowBlurRadiusForRect(const QRectF& rect)
{
    return std::min(rect.width(), rect.height()) * 0.015;
}

// The smallest rect holding both t and its shadow, which is t moved by the offset and grown by b
// on each side. With t from 0 to 100 across, dx 10 and b 4, the left edge stays at 0 (not 6) and
// the right one moves to 114.
QRectF GMFrameLayer::shadowClipRect(const QRectF& t, const QSizeF& offset, double b)
{
    const double dx = offset.width(), dy = offset.height();
    const double minX = std::min(t.left(), t.left() + dx - b);
    const double minY = std::min(t.top(), t.top() + dy - b);
    const double maxX = std::max(t.right(), t.right() + dx + b);
    const double maxY = std::max(t.bottom(), t.bottom() + dy + b);
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

void GMFrameLayer::applySettingsFromLayer(const GMFrameLayer* other)
{
    // Without a layer to copy from nothing changes (a missing layer must not
    // zero the shadow settings).
    if (!other)
        return;
    // Goes through the setters so observers hear of the change; the frame and its pictures stay as
    // they are.
    setDropShadow(other->dropShadow());
    setShadowLength(other->shadowLength());
    setShadowOffsetScaleFactor(other->shadowOffsetScaleFactor());
}

void GMFrameLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMLayer::encodeWithCoder(coder);
    // The keys must match those read in initWithCoder.
    coder.encodeString(QStringLiteral("frameGUID"), frameGUID());
    coder.encodeBool(QStringLiteral("dropShadow"), m_dropShadow);
    coder.encodeFloat(QStringLiteral("shadowLength"), m_shadowLength);
    coder.encodeFloat(QStringLiteral("shadowOffsetScaleFactor"), m_shadowOffsetScaleFactor);
}

void GMFrameLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMLayer::initWithCoder(coder);
    m_imagesLoaded = false;
    m_dropShadow = coder.decodeBool(QStringLiteral("dropShadow"));
    // The length is a share (0..1) of the design's shadow; the factor a share
    // of the frame's shorter side. Values from outside are kept in those ranges.
    m_shadowLength = std::clamp(coder.decodeFloat(QStringLiteral("shadowLength")), 0.0, 1.0);
    m_shadowOffsetScaleFactor = std::clamp(coder.decodeFloat(QStringLiteral("shadowOffsetScaleFactor")), 0.0, 1.0);
    m_archivedFrameGUID = coder.decodeString(QStringLiteral("frameGUID"));
    // A failed read stops before the lookup and the picture loading; the fields above have already
    // been assigned by then.
    if (coder.failed())
        return;
    // The archive's reader hands over the library to find the frame in (see
    // GMTemplate::templateFromVariation); without one the GUID is kept alone.
    const auto* lookup = std::any_cast<GMLibraryFrameLookup>(&coder.userInfo());
    // The pointer form of any_cast gives null, not an exception, when the user info holds
    // something else. An empty GUID is not looked up.
    m_theFrame = (lookup && *lookup && !m_archivedFrameGUID.isEmpty()) ? (*lookup)(m_archivedFrameGUID) : nullptr;
    // The name follows the library frame, and is cleared when the frame was not found.
    setLayerName(m_theFrame ? m_theFrame->frameName() : QString());
    if (m_theFrame) {
        const QImage icon = m_theFrame->storedIcon();
        if (!icon.isNull())
            setIcon(QMImage::initWithNSImage(icon, 0));
    }
    loadImages();
}

std::shared_ptr<QMImage> GMFrameLayer::loadFramePicture(const QString& attributeName) const
{
    if (!m_theFrame)
        return nullptr;
    const QString path = m_theFrame->imagePathForAttribute(attributeName);
    if (path.isEmpty())
        return nullptr;
    // Every layer of a frame shows the same pixels, decoded once.
    auto image = GMFramePictures::imageForFile(path);
    if (!image)
        qWarning() << "Frame picture could not be read:" << path;
    return image;
}

bool GMFrameLayer::frameFlag(const QString& attributeName) const
{
    return m_theFrame && m_theFrame->boolForAttribute(attributeName);
}

// Loads the pieces that have a picture, then fills the gaps by rotating others. Pass both arrays
// empty: entries are set but not reset here, so an old flag or piece would count as loaded.
// Afterwards a false flag beside a piece marks it as derived.
bool GMFrameLayer::loadFourPieces(const QString (&attributes)[4], const GMFramePieceDerivation (&derivations)[4],
                                  std::array<std::shared_ptr<QMImage>, 4>& pieces,
                                  std::array<bool, 4>& allocated) const
{
    for (size_t i = 0; i < 4; ++i) {
        if (auto picture = loadFramePicture(attributes[i])) {
            pieces[i] = std::move(picture);
            allocated[i] = true;
        }
    }
    if (std::none_of(allocated.begin(), allocated.end(), [](bool b) { return b; }))
        return false;
    for (const GMFramePieceDerivation& d : derivations) {
        if (pieces[size_t(d.piece)])
            continue;
        // The first two sources count only if loaded from a file; the third is the fallback and
        // may itself be derived. The order of the derivations therefore matters, as an earlier one
        // can supply a later one.
        auto source = d.sources[2];
        for (size_t i = 0; i < 2; ++i)
            if (allocated[size_t(d.sources[i].first)]) {
                source = d.sources[i];
                break;
            }
        // When the fallback is empty too, the piece stays null although the answer is still true,
        // so callers must allow for null pieces.
        if (const auto& from = pieces[size_t(source.first)])
            pieces[size_t(d.piece)] = from->imageRotatedBy(source.second);
    }
    return true;
}

// ---- Drawing ----

void GMFrameLayer::drawWithShadowInRect(DrawingContext& context, const QRectF& rect, bool highQuality,
                                        const QRectF& bounds, const GMDrawBlock& block) const
{
    // With a shadow the block runs twice, first for the shadow and then for the frame itself, so
    // it must draw the same each time. The restore keeps the shadow off the second run. Preview
    // draws skip the blur.
    if (shouldDrawShadow()) {
        context.save();
        context.setShadow(shadowOffsetForRect(rect), highQuality ? shadowBlurRadiusForRect(rect) : 0.0,
                          DrawingContext::defaultShadowColor());
        context.drawShadowOf(bounds, block);
        context.restore();
    }
    block(context);
}

void GMFrameLayer::drawAsMask(DrawingContext& context, bool asMask, const GMDrawBlock& block)
{
    if (!asMask) {
        block(context);
        return;
    }
    context.save();
    // Removes what lies below by the alpha of what is drawn: opaque paint clears it, half alpha
    // leaves half.
    context.setBlendMode(DrawingContext::BlendMode::DestinationOut);
    block(context);
    context.restore();
}

QRectF GMFrameLayer::coveringRect(const QRectF& rect)
{
    // Keeps rounding noise from adding a pixel row: a left edge of 9.9999999 becomes 10, not 9,
    // while 10.4 still goes out to 10 and a right edge of 20.2 to 21. Sides that would come out
    // negative become 0.
    constexpr double kSlack = 1e-6;
    const double left = std::floor(rect.left() + kSlack), top = std::floor(rect.top() + kSlack);
    const double right = std::ceil(rect.right() - kSlack), bottom = std::ceil(rect.bottom() - kSlack);
    return QRectF(left, top, std::max(0.0, right - left), std::max(0.0, bottom - top));
}

void GMFrameLayer::withSavedState(DrawingContext& context, const GMDrawBlock& block)
{
    context.save();
    block(context);
    context.restore();
}

void GMFrameLayer::clipToPolygon(DrawingContext& context, const QPolygonF& polygon)
{
    // The state is not saved here, so run this inside withSavedState when later drawing must not
    // be clipped.
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    context.clipToPath(path);
}

void GMFrameLayer::fillPath(DrawingContext& context, const QPainterPath& path, const QColor& color)
{
    // The path's own rule decides about holes: under Qt's default odd-even rule, one rectangle
    // inside another fills as a ring.
    context.fillPath(path, color, path.fillRule());
}

QImage GMFrameLayer::imageWithSize(const QSizeF& size, const GMDrawBlock& block)
{
    // Without the leading :: the name would find this member instead of the free function.
    return ::imageWithSize(size, QColorSpace(QColorSpace::SRgb), block);
}

void GMFrameLayer::drawMaskBadge(DrawingContext& context)
{
    // Read once, on the first call, and kept for the life of the program; a failed read is kept
    // too, and then nothing is drawn.
    static const QImage badge = [] {
        const QString path = BundleResources::pathForResource(QStringLiteral("mask.png"));
        const QImage image = path.isEmpty() ? QImage() : QImage(path);
        return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    if (badge.isNull())
        return;
    const QSizeF size = badge.deviceIndependentSize();
    context.drawImage(QRectF(QPointF(3, 3), size), badge);
}
