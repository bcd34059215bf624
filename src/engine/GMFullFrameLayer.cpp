/*
 * Draws a whole picture frame from a single picture stretched over the target rectangle, or erases
 * with it when the frame is flagged as a mask. loadImages() has to succeed before anything is
 * drawn: it fills a portrait and a landscape picture, turning one into the other when the library
 * has only one. Drawing, icons and reports then choose between the two by the rectangle's shape.
 * Render copies carry their own copies of both pictures, so drawing a copy works on separate image
 * objects.
 */
#include "GMFullFrameLayer.h"

#include "QMImage.h"
#include "Rounding.h"

#include <QtDebug>

GMFullFrameLayer::GMFullFrameLayer()
{
    setControlNibName(QStringLiteral("FullFrameControl"));
    setLayerName(QStringLiteral("FullFrame Layer"));
    // The base class starts with the shadow on; a full frame starts without one.
    setDropShadow(false);
}

GMFullFrameLayer::GMFullFrameLayer(const GMFullFrameLayer& other)
    : GMPictureFrameLayer(other)
    , m_frameImagePortrait(other.m_frameImagePortrait ? other.m_frameImagePortrait->copyForRender() : nullptr)
    , m_frameImageLandscape(other.m_frameImageLandscape ? other.m_frameImageLandscape->copyForRender() : nullptr)
    , m_imagesOrientations(other.m_imagesOrientations)
    , m_actAsMask(other.m_actAsMask)
{
}

QList<std::shared_ptr<QMImage>> GMFullFrameLayer::settingsPictures() const
{
    QList<std::shared_ptr<QMImage>> list;
    if (m_frameImagePortrait)
        list.append(m_frameImagePortrait);
    // Both members may point to one image, which must be listed once so that a setting is not
    // applied to it twice.
    if (m_frameImageLandscape && m_frameImageLandscape != m_frameImagePortrait)
        list.append(m_frameImageLandscape);
    return list;
}

// Portrait has to be tried first, because the landscape step reads m_frameImagePortrait to tell
// "both" (2) from "landscape only" (0). The orientation code is settled before the missing picture
// is made, so it records what the library gave, not what is held afterwards.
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
    // One picture exists at this point, so the other is made from it by three quarter turns.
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
    // A square counts as landscape: 72 by 72 gives the landscape picture, 72 by 73 the portrait
    // one.
    return rect.height() > rect.width() ? m_frameImagePortrait : m_frameImageLandscape;
}

void GMFullFrameLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache)
{
    // Rounded to whole pixels before the picture is chosen, so shape and drawing go by the same
    // rectangle.
    const QRectF r = IntegralRect(resultingRectForRect(rect));
    const auto picture = pictureForRect(r);
    if (!picture)
        return;
    // The mask wrapper is outermost, so a shadow drawn inside it erases along with the picture.
    drawAsMask(context, m_actAsMask, [&](DrawingContext& ctx) {
        drawWithShadowInRect(ctx, r, highQuality, r, [&](DrawingContext& c) {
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
    // iconOfSize() is not const because it may load the pictures on first use, hence the cast.
    report.insert(GMLayerReportIconKey, const_cast<GMFullFrameLayer*>(this)->iconOfSize(QSizeF(72, 72)));
    report.insert(GMLayerReportTitleKey, theFrame() ? theFrame()->frameName() : QString());
    report.insert(GMLayerReportSizeKey, size);
    return report;
}

QImage GMFullFrameLayer::iconOfSize(const QSizeF& size)
{
    // loadImages() asserts on a second run, so it is called only while nothing is loaded. A failed
    // load leaves imagesLoaded() false and is tried again at the next call.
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

void GMFullFrameLayer::applySettingsFromLayer(const GMFrameLayer* other)
{
    GMFrameLayer::applySettingsFromLayer(other);
    // A null layer or another kind of frame ends here, having passed on at most its shadow
    // settings.
    const auto* full = dynamic_cast<const GMFullFrameLayer*>(other);
    if (!full)
        return;
    applyPictureSettingsFrom(*full);
    setRotation(full->rotation());
}

void GMFullFrameLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMPictureFrameLayer::initWithCoder(coder);
    // Set after the base has read the archive, so this name is the one that stands.
    setControlNibName(QStringLiteral("FullFrameControl"));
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
