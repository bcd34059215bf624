/*
 * Draws a moulding around a picture from four side images, each tiled along its edge and cut on a
 * mitre at the corners. Loading fills the sides, deriving them from one another where needed, and
 * also lists them in the order that rotation steps through. A draw picks a picture for each side,
 * works out the band's thickness and the grown outer rectangle, and records the outer rectangle
 * and the opening for later hit tests. The sides must be painted in the order left, top, right,
 * bottom, since the corner cuts depend on it.
 */
#include "GMMoldingFrameLayer.h"

#include "NumberExtras.h"
#include "QMImage.h"
#include "Rounding.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by side number, in the same left, top, right, bottom order as m_sides and the offsets in
// pictureIndexForSide.
const QString kSideAttributes[4] = {GMFrameAttribute::LeftImage, GMFrameAttribute::TopImage,
                                    GMFrameAttribute::RightImage, GMFrameAttribute::BottomImage};

// Each row names a side, then the other three as sources with a number of quarter turns. The two
// entries for a pair of sides add up to a full circle of 4: top from left is 1 and left from top
// is 3, while opposite sides take 2 both ways. A change to one entry needs its partner changed as
// well.
constexpr GMFramePieceDerivation kSideDerivations[4] = {
    {GMMoldingFrameLayer::Top, {{{GMMoldingFrameLayer::Left, 1}, {GMMoldingFrameLayer::Right, 3}, {GMMoldingFrameLayer::Bottom, 2}}}},
    {GMMoldingFrameLayer::Right, {{{GMMoldingFrameLayer::Left, 2}, {GMMoldingFrameLayer::Bottom, 3}, {GMMoldingFrameLayer::Top, 1}}}},
    {GMMoldingFrameLayer::Bottom, {{{GMMoldingFrameLayer::Right, 1}, {GMMoldingFrameLayer::Top, 2}, {GMMoldingFrameLayer::Left, 3}}}},
    {GMMoldingFrameLayer::Left, {{{GMMoldingFrameLayer::Top, 3}, {GMMoldingFrameLayer::Right, 2}, {GMMoldingFrameLayer::Bottom, 1}}}},
};

// How far the side drawn first at a corner reaches past the mitre: more than
// the antialiased edge of the side drawn over it.
constexpr double kMitreOverlap = 1.5;

} // namespace

GMMoldingFrameLayer::GMMoldingFrameLayer()
{
    setControlNibName(QStringLiteral("MoldingFrameControl"));
    setLayerName(QStringLiteral("Molding Frame Layer"));
    setDropShadow(false);
}

GMMoldingFrameLayer::GMMoldingFrameLayer(const GMMoldingFrameLayer& other)
    : GMPictureFrameLayer(other)
    , m_allocated(other.m_allocated)
    , m_drawRectOutside(other.m_drawRectOutside)
    , m_drawRectInside(other.m_drawRectInside)
    , m_frameWidth(other.m_frameWidth)
    , m_frameOverImage(other.m_frameOverImage)
    , m_actAsMask(other.m_actAsMask)
{
    // Every picture is copied once; the lists keep pointing at the same copies.
    QHash<const QMImage*, std::shared_ptr<QMImage>> copies;
    auto copied = [&](const std::shared_ptr<QMImage>& picture) -> std::shared_ptr<QMImage> {
        if (!picture)
            return nullptr;
        // Indexing inserts a null entry for a picture not met before, and the reference lets the
        // new copy be stored in place. A picture used by several lists is thus copied on first
        // sight and found again afterwards.
        auto& copy = copies[picture.get()];
        if (!copy)
            copy = picture->copyForRender();
        return copy;
    };
    for (size_t i = 0; i < 4; ++i) {
        m_sides[i] = copied(other.m_sides[i]);
        m_prerotated[i] = copied(other.m_prerotated[i]);
    }
    for (const auto& picture : other.m_allFrameImages)
        m_allFrameImages.append(copied(picture));
}

bool GMMoldingFrameLayer::loadSideImages()
{
    // On failure nothing below runs, so the mask flag, the loaded flag and the two picture lists
    // keep their former values.
    if (!loadFourPieces(kSideAttributes, kSideDerivations, m_sides, m_allocated))
        return false;
    m_actAsMask = frameFlag(GMFrameAttribute::ActAsMask);
    // With frameOverImage at 1 resultingRectForRect adds nothing, so a masking moulding lies
    // wholly over the picture it erases.
    if (m_actAsMask) {
        setFrameOverImage(1.0);
        setDropShadow(false);
    }
    setImagesLoaded(true);
    m_allFrameImages = {m_sides[Left], m_sides[Top], m_sides[Right], m_sides[Bottom]};
    // Going round the frame in one direction, unlike m_sides, so that a step of rotation is a step
    // of 1 in this list.
    m_prerotated = {m_sides[Left], m_sides[Bottom], m_sides[Right], m_sides[Top]};
    return true;
}

bool GMMoldingFrameLayer::loadImages()
{
    Q_ASSERT_X(!imagesLoaded(), "GMMoldingFrameLayer::loadImages", "Loading images second time is not allowed");
    // The assertion stops debug builds only; elsewhere a second call keeps the loaded pictures and
    // reports success.
    if (imagesLoaded())
        return true;
    return loadSideImages();
}

// ---- Geometry ----

double GMMoldingFrameLayer::lengthBetweenPoint(const QPointF& p, const QPointF& q)
{
    // This is a length only for points on one horizontal or vertical line: (0, 0) to (0, 5) gives
    // 5. On a slant the differences mix, and (0, 0) to (3, -3) gives 0.
    return std::abs(q.x() - p.x() + q.y() - p.y());
}

double GMMoldingFrameLayer::thicknessForRect(const QRectF& rect, double frameWidth)
{
    // In a 300 x 200 rectangle a width of 0.1 gives 20, while 0.01 gives 2 and is raised to 3.
    // Even a width of 0 draws a band of 3.
    return std::max(3.0, RoundHalfEven(frameWidth * std::min(rect.width(), rect.height())));
}

QPointF GMMoldingFrameLayer::sidePoint(const QRectF& R, double t, int side)
{
    // The point is the lower-left corner of the side's strip in y-up coordinates, the same origin
    // sideStrip uses. Both sideClipPolygon and sideTiles build on it.
    switch (side) {
    case Top:
        return QPointF(R.x(), R.y() + R.height() - t);
    case Right:
        return QPointF(R.x() + R.width() - t, R.y());
    default: // left and bottom start at the outer corner
        return QPointF(R.x(), R.y());
    }
}

double GMMoldingFrameLayer::sideLength(const QRectF& R, int side)
{
    return (side == Left || side == Right) ? R.height() : R.width();
}

QRectF GMMoldingFrameLayer::sideStrip(const QRectF& R, double t, int side)
{
    // Neighbouring strips overlap in a t x t square at each corner; it is the clip polygon that
    // divides the square between them.
    switch (side) {
    case Left:
        return QRectF(R.x(), R.y(), t, R.height());
    case Top:
        return QRectF(R.x(), R.y() + R.height() - t, R.width(), t);
    case Right:
        return QRectF(R.x() + R.width() - t, R.y(), t, R.height());
    default:
        return QRectF(R.x(), R.y(), R.width(), t);
    }
}

QPolygonF GMMoldingFrameLayer::sideClipPolygon(int side, const QPointF& P, double t, double L)
{
    const double x = P.x(), y = P.y();
    // At each corner the side drawn first (left before top and bottom, top
    // before right, right before bottom) reaches kMitreOverlap past the
    // mitre, and the side drawn over it is cut on the exact mitre: its
    // antialiased edge lies over pixels the first side covers fully, so the
    // corner is as opaque as the sides.
    const double e = std::min(kMitreOverlap, t / 2);
    // With P at the origin, t 20 and L 100, e is 1.5. The left side's mitres would meet the inner
    // edge at y 80 and y 20, but its polygon goes on to 81.5 and 18.5. The top is exact at its
    // left end and extended at its right, the right side is exact at its top and extended at its
    // bottom, and the bottom is exact at both ends.
    switch (side) {
    case Left:
        return QPolygonF({{x, y}, {x, y + L}, {x + e, y + L}, {x + t, y + L - t + e}, {x + t, y + t - e}, {x + e, y}});
    case Top:
        return QPolygonF({{x + t, y}, {x, y + t}, {x + L, y + t}, {x + L, y + t - e}, {x + L - t + e, y}});
    case Right:
        return QPolygonF({{x, y + t - e}, {x, y + L - t}, {x + t, y + L}, {x + t, y}, {x + t - e, y}});
    default:
        return QPolygonF({{x, y}, {x + t, y + t}, {x + L - t, y + t}, {x + L, y}});
    }
}

QList<QRectF> GMMoldingFrameLayer::sideTiles(const QSizeF& pictureSize, double t, const QPointF& P, int side,
                                             double L)
{
    QList<QRectF> tiles;
    const double W = pictureSize.width(), H = pictureSize.height();
    // Written as negated comparisons so that NaN is refused too. An infinite length would keep the
    // loop below from ending.
    if (!(W > 0) || !(H > 0) || !(t > 0) || !(L > 0) || !std::isfinite(L))
        return tiles;
    const bool horizontal = side == Top || side == Bottom;
    // The picture is scaled so its thickness matches t; a tile is never shorter than a point.
    double step = horizontal ? RoundHalfEven(W * (t / H)) : RoundHalfEven(H * (t / W));
    // A very short picture can round to a step of 0, which would never advance the loop.
    if (step < 1 || !std::isfinite(step))
        step = 1;
    // A 50 x 25 picture on a top side with t 10 has a step of 20. For L 90 the tiles start at 0,
    // 20, 40, 60 and 80; the last one runs on to 100 and relies on the caller's clip to be cut.
    for (double along = 0; along < L; along += step) {
        if (horizontal)
            tiles.append(QRectF(P.x() + along, P.y(), step, t));
        else
            tiles.append(QRectF(P.x(), P.y() + along, t, step));
    }
    return tiles;
}

int GMMoldingFrameLayer::pictureIndexForSide(int side, unsigned rotation)
{
    // Pre-rotated order: left, bottom, right, top.
    static constexpr int kOffset[4] = {0, 3, 2, 1}; // left, top, right, bottom
    // At rotation 0 each side gets its own picture. At rotation 1 the left side takes index 1, the
    // bottom picture, and the top takes index 0, the left picture. Unsigned wrap-around does no
    // harm, as the range is a multiple of 4.
    return int((rotation + unsigned(kOffset[side])) % 4);
}

QRectF GMMoldingFrameLayer::resultingRectForRect(const QRectF& r) const
{
    // Only the part not lying over the picture grows the rectangle. In a 300 x 200 rectangle,
    // width 0.1 makes a band of 20; with 0.25 of it over the picture it grows by 15 a side, to 330
    // x 230. Neither the rounding nor the minimum of thicknessForRect applies here.
    const double grow = (1.0 - m_frameOverImage) * m_frameWidth * std::min(r.width(), r.height());
    return QRectF(r.x() - grow, r.y() - grow, r.width() + 2 * grow, r.height() + 2 * grow);
}

void GMMoldingFrameLayer::setDrawRects(const QRectF& outside, const QRectF& inside)
{
    m_drawRectOutside = outside;
    m_drawRectInside = inside;
}

bool GMMoldingFrameLayer::isHitAtPoint(const QPointF& point) const
{
    // Only the band itself is hit, not the opening, and it is the band of the latest setDrawRects
    // call, so the answer follows the last drawing.
    return PointInRect(point, m_drawRectOutside) && !PointInRect(point, m_drawRectInside);
}

// ---- Drawing ----

void GMMoldingFrameLayer::drawPicture(DrawingContext& context, const std::shared_ptr<QMImage>& picture,
                                      const QRectF& rect, bool highQuality, bool skipCache)
{
    if (highQuality)
        picture->drawInRect(context, rect, skipCache);
    else
        picture->drawCachedInRect(context, rect);
}

void GMMoldingFrameLayer::drawSideWithImage(DrawingContext& context, const std::shared_ptr<QMImage>& picture,
                                            double width, const QPointF& point, int side, double length,
                                            bool highQuality, bool skipCache)
{
    if (!picture)
        return;
    const QList<QRectF> tiles = sideTiles(picture->rotatedOriginalSize(), width, point, side, length);
    if (tiles.isEmpty())
        return;
    // The saved state ends the clip with this side; otherwise it would also cut the sides drawn
    // after it.
    withSavedState(context, [&](DrawingContext& ctx) {
        clipToPolygon(ctx, sideClipPolygon(side, point, width, length));
        for (const QRectF& tile : tiles)
            drawPicture(ctx, picture, tile, highQuality, skipCache);
    });
}

void GMMoldingFrameLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality,
                                           bool skipCache)
{
    std::array<std::shared_ptr<QMImage>, 4> pictures;
    for (int side = 0; side < 4; ++side)
        pictures[size_t(side)] = m_prerotated[size_t(pictureIndexForSide(side, rotation()))];
    // Measured on the given rectangle, not on the grown one, so the band keeps its share of the
    // framed picture.
    const double t = thicknessForRect(rect, m_frameWidth);
    // Whole pixels covering the frame's rectangle, so a frame drawn at any
    // size reaches every edge of the picture it frames.
    const QRectF R = coveringRect(resultingRectForRect(rect));
    // For the 300 x 200 rectangle at the origin with width 0.1 and a quarter over the picture, R
    // is (-15, -15, 330, 230) and the opening (5, 5, 290, 190): 5 of the band's 20 cover the
    // picture on each side.
    setDrawRects(R, R.adjusted(t, t, -t, -t));

    auto drawSide = [&](DrawingContext& ctx, int side) {
        drawSideWithImage(ctx, pictures[size_t(side)], t, sidePoint(R, t, side), side, sideLength(R, side),
                          highQuality, skipCache);
    };
    // One shadow of the whole moulding under its four sides (inside the
    // mask mode, so a masking moulding erases with all four).
    drawAsMask(context, m_actAsMask, [&](DrawingContext& ctx) {
        drawWithShadowInRect(ctx, R, highQuality, R, [&](DrawingContext& c) {
            for (int side = 0; side < 4; ++side)
                drawSide(c, side);
        });
    });
}

QVariantMap GMMoldingFrameLayer::reportForRealSize(const QSizeF& size) const
{
    // Real-world units, so nothing is rounded or raised to a minimum. A 30 x 20 picture with width
    // 0.1 and a quarter over it reports a band of 2, of which 0.5 lies over, and an outer size of
    // 33 x 23.
    const double w = m_frameWidth * std::min(size.width(), size.height());
    QVariantMap report;
    // The cast is needed because iconOfSize may have to load the side images first.
    report.insert(GMLayerReportIconKey, const_cast<GMMoldingFrameLayer*>(this)->iconOfSize(QSizeF(72, 72)));
    report.insert(GMLayerReportTitleKey, theFrame() ? theFrame()->frameName() : QString());
    report.insert(GMLayerReportSizeKey, resultingRectForRect(QRectF(QPointF(0, 0), size)).size());
    report.insert(GMLayerReportWidthKey, w);
    report.insert(GMLayerReportOverWidthKey, m_frameOverImage * w);
    return report;
}

QImage GMMoldingFrameLayer::iconOfSize(const QSizeF& size)
{
    if (!imagesLoaded() && !loadImages())
        return {};
    const double w = size.width(), h = size.height();
    // The band is drawn far thicker than in a design so its profile shows: a 72 x 72 icon gets a
    // band of 48.
    const double c = RoundUp(std::min(w, h) * 0.66);
    return imageWithSize(size, [&](DrawingContext& context) {
        // The top-left corner of the moulding: the left picture up the left
        // edge, the top picture along the top, meeting on the mitre.
        const auto& left = m_sides[Left];
        if (left && left->originalSize().width() > 0) {
            const QSizeF own = left->originalSize();
            // The tile's length at band width c, in the picture's own proportions. At least 1, so
            // the loop below always advances.
            const double g = std::max(1.0, RoundHalfEven(own.height() * c / own.width()));
            withSavedState(context, [&](DrawingContext& ctx) {
                // Past the mitre, under the top's exact edge (see sideClipPolygon).
                const double e = kMitreOverlap;
                clipToPolygon(ctx, QPolygonF({{0, 0}, {c, 0}, {c, h - c + e}, {e, h}, {0, h}}));
                for (double y = 0; y < h; y += g)
                    left->drawInRect(ctx, QRectF(0, y, c, g), false);
            });
        }
        const auto& top = m_sides[Top];
        if (top && top->originalSize().height() > 0) {
            const QSizeF own = top->originalSize();
            const double k = std::max(1.0, RoundHalfEven(own.width() * c / own.height()));
            withSavedState(context, [&](DrawingContext& ctx) {
                // The exact mitre, from (0, 72) to (48, 24) in a 72 x 72 icon. It must be drawn
                // after the left picture, whose polygon reaches under this edge.
                clipToPolygon(ctx, QPolygonF({{c, h - c}, {0, h}, {w, h}, {w, h - c}}));
                for (double x = 0; x < w; x += k)
                    top->drawInRect(ctx, QRectF(x, h - c, k, c), false);
            });
        }
        if (m_actAsMask)
            drawMaskBadge(context);
    });
}

QVariant GMMoldingFrameLayer::validateValue(const QVariant& value, const QString& keyPath) const
{
    // These limits match the clamps in setFrameWidth and setFrameOverImage; change them together,
    // or an accepted value will be stored as another.
    if (keyPath == QLatin1String("frameWidth"))
        return numberEnforcedBetween(value, 0, 0.4);
    if (keyPath == QLatin1String("frameOverImage"))
        return numberEnforcedBetween(value, 0, 1);
    return GMPictureFrameLayer::validateValue(value, keyPath);
}

// ---- Settings ----

void GMMoldingFrameLayer::setFrameWidth(double value)
{
    // At 0.4 two facing bands take 0.8 of the shorter side, so by this fraction an opening remains
    // even when the whole band lies over the picture.
    m_frameWidth = std::clamp(value, 0.0, 0.4);
    didChangeValueForKey(QStringLiteral("frameWidth"));
}

void GMMoldingFrameLayer::setFrameOverImage(double value)
{
    m_frameOverImage = std::clamp(value, 0.0, 1.0);
    didChangeValueForKey(QStringLiteral("frameOverImage"));
}

void GMMoldingFrameLayer::applySettingsFromLayer(const GMFrameLayer* other)
{
    // Runs for a frame of any kind; the picture, width and overlap settings follow only when the
    // other layer is a moulding too.
    GMFrameLayer::applySettingsFromLayer(other);
    const auto* moulding = dynamic_cast<const GMMoldingFrameLayer*>(other);
    if (!moulding)
        return;
    applyPictureSettingsFrom(*moulding);
    setFrameOverImage(moulding->frameOverImage());
    setFrameWidth(moulding->frameWidth());
}

void GMMoldingFrameLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMPictureFrameLayer::encodeWithCoder(coder);
    coder.encodeFloat(QStringLiteral("frameOverImage"), m_frameOverImage);
    coder.encodeFloat(QStringLiteral("frameWidth"), m_frameWidth);
}

void GMMoldingFrameLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMPictureFrameLayer::initWithCoder(coder);
    const double overImage = coder.decodeFloat(QStringLiteral("frameOverImage"));
    const double width = coder.decodeFloat(QStringLiteral("frameWidth"));
    // Both values are read before the check, so a failed archive changes neither setting and fires
    // no signal for them.
    if (coder.failed())
        return;
    setFrameOverImage(overImage);
    setFrameWidth(width);
    setControlNibName(QStringLiteral("MoldingFrameControl"));
}

std::shared_ptr<GMLayer> GMMoldingFrameLayer::copyForRender() const
{
    return std::shared_ptr<GMLayer>(new GMMoldingFrameLayer(*this));
}

const GMLayerDependentKeys& GMMoldingFrameLayer::dependentKeys() const
{
    // The strings must equal the keys the setters pass to didChangeValueForKey; a misspelt one
    // would store the value without asking for a redraw. The first set asks for full quality, the
    // second for a redraw from caches.
    static const GMLayerDependentKeys keys{
        {QStringLiteral("dropShadow"), QStringLiteral("colorize"), QStringLiteral("saturationShift"),
         QStringLiteral("lightnessShift"), QStringLiteral("rotation"), QStringLiteral("colorizationColor")},
        {QStringLiteral("frameOverImage"), QStringLiteral("frameWidth"), QStringLiteral("shadowLength"),
         QStringLiteral("opacity")}};
    return keys;
}
