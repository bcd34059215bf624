/*
 * Draws a moulding frame from eight pieces: four straight sides tiled between four corner squares.
 * loadImages fetches the pictures and arranges the corners in two orders, one by position and one
 * that runs round the frame for rotation. Drawing picks the pictures for the current rotation,
 * splits the covering rectangle with pieceAreas and fills each side with the tiles from sideTiles.
 * Piece numbers tie these steps together: 0 to 3 are the sides left, top, right, bottom, and 4 to
 * 7 the corners in enum order, so picture lists and areas must keep the same order.
 */
#include "GMCornerFrameLayer.h"

#include "QMImage.h"
#include "Rounding.h"

#include <algorithm>
#include <cmath>

namespace {

// Same order as the Corner enum, because the loaded pictures are indexed by it.
const QString kCornerAttributes[4] = {GMFrameAttribute::TopLeftCorner, GMFrameAttribute::TopRightCorner,
                                      GMFrameAttribute::BottomLeftCorner, GMFrameAttribute::BottomRightCorner};

using C = GMCornerFrameLayer;
// The number beside each source corner equals the steps clockwise from that source to the corner
// being derived: top-right to top-left is 3, bottom-left to top-left is 1, and the opposite corner
// is 2.
constexpr GMFramePieceDerivation kCornerDerivations[4] = {
    {C::TopLeft, {{{C::TopRight, 3}, {C::BottomLeft, 1}, {C::BottomRight, 2}}}},
    {C::TopRight, {{{C::BottomRight, 3}, {C::TopLeft, 1}, {C::BottomLeft, 2}}}},
    {C::BottomLeft, {{{C::TopLeft, 3}, {C::BottomRight, 1}, {C::TopRight, 2}}}},
    {C::BottomRight, {{{C::BottomLeft, 3}, {C::TopRight, 1}, {C::TopLeft, 2}}}},
};

} // namespace

GMCornerFrameLayer::GMCornerFrameLayer() = default;

GMCornerFrameLayer::GMCornerFrameLayer(const GMCornerFrameLayer& other)
    : GMMoldingFrameLayer(other)
    , m_allocatedCorners(other.m_allocatedCorners)
{
    // The moulding's copy holds the corners' copies after the four sides.
    const auto& copies = allFrameImages();
    const auto& originals = other.allFrameImages();
    // Finds the copy by position: a picture at index 6 of the original's list, the bottom-left
    // corner, becomes entry 6 of the copied list. Both corner arrays go through this, so they
    // share the same copies. A null picture, or one not in the list, becomes null.
    auto copied = [&](const std::shared_ptr<QMImage>& picture) -> std::shared_ptr<QMImage> {
        const qsizetype index = picture ? originals.indexOf(picture) : -1;
        return index >= 0 ? copies[index] : nullptr;
    };
    for (size_t i = 0; i < 4; ++i) {
        m_corners[i] = copied(other.m_corners[i]);
        m_prerotatedCorners[i] = copied(other.m_prerotatedCorners[i]);
    }
}

bool GMCornerFrameLayer::loadImages()
{
    Q_ASSERT_X(!imagesLoaded(), "GMCornerFrameLayer::loadImages", "Loading images second time is not allowed");
    if (imagesLoaded())
        return true;
    if (!loadSideImages())
        return false;
    // Without corners the sides still draw, between empty corner squares.
    if (!loadFourPieces(kCornerAttributes, kCornerDerivations, m_corners, m_allocatedCorners))
        return false;
    const auto sides = sidePictures();
    // The copy constructor looks pictures up in this list, so a corner left out here would be
    // missing from every render copy.
    setAllFrameImages({sides[Left], sides[Top], sides[Right], sides[Bottom], m_corners[TopLeft], m_corners[TopRight],
                       m_corners[BottomLeft], m_corners[BottomRight]});
    // Counter-clockwise from the top left, the order pictureIndexForCorner counts in; it differs
    // from the enum order.
    m_prerotatedCorners = {m_corners[TopLeft], m_corners[BottomLeft], m_corners[BottomRight], m_corners[TopRight]};
    return true;
}

// Fits a whole number of repeats into a side. A 100 x 20 picture at t = 10 has a natural length of
// 50; a bottom side of length 125 from 0 gives 2.5, rounded to the even 2. The ends are 62.5,
// rounded to 62, and 125, so the tiles are 62 and 63 long.
QList<QRectF> GMCornerFrameLayer::sideTiles(const QSizeF& pictureSize, double t, const QPointF& P, int side,
                                            double L)
{
    QList<QRectF> tiles;
    const double W = pictureSize.width(), H = pictureSize.height();
    // The negated comparisons also turn away NaN. A negative length, as on a frame narrower than
    // two thicknesses, yields no tiles.
    if (!(W > 0) || !(H > 0) || !(t > 0) || !(L > 0) || !std::isfinite(L))
        return tiles;
    const bool horizontal = side == Top || side == Bottom;
    const double natural = horizontal ? W * (t / H) : H * (t / W);
    const double start = horizontal ? P.x() : P.y();
    const double end = start + L;
    double m = RoundHalfEven(L / natural);
    if (!(m >= 1) || !std::isfinite(m))
        m = 1; // shorter than half a tile: one tile covers the side
    // Tiles end on whole points, so more tiles than points only add empty steps.
    m = std::min(m, std::max(1.0, std::ceil(L)));
    double pos = RoundHalfEven(start);
    const double other = RoundHalfEven(horizontal ? P.y() : P.x());
    // Bounded by the tile count, so even degenerate sizes always end.
    for (qint64 i = 1; i <= qint64(m) && pos < end; ++i) {
        // Each end is computed from the unrounded start, not from the previous tile, so rounding
        // errors do not add up along the side.
        const double tileEnd = std::min(RoundHalfEven(start + double(i) * L / m), end);
        if (tileEnd <= pos)
            continue;
        if (horizontal)
            tiles.append(QRectF(pos, other, tileEnd - pos, t));
        else
            tiles.append(QRectF(other, pos, t, tileEnd - pos));
        pos = tileEnd;
    }
    return tiles;
}

// The y axis points up, so the top pieces sit at y + h - t. For a 100 x 80 frame at (0, 0) with t
// = 10, the left side is (0, 10, 10, 60) and the top side (10, 70, 80, 10).
std::array<QRectF, 8> GMCornerFrameLayer::pieceAreas(const QRectF& R, double t)
{
    const double x = R.x(), y = R.y(), w = R.width(), h = R.height();
    return {QRectF(x, y + t, t, h - 2 * t),         QRectF(x + t, y + h - t, w - 2 * t, t),
            QRectF(x + w - t, y + t, t, h - 2 * t), QRectF(x + t, y, w - 2 * t, t),
            QRectF(x, y + h - t, t, t),             QRectF(x + w - t, y + h - t, t, t),
            QRectF(x, y, t, t),                     QRectF(x + w - t, y, t, t)};
}

// Each rotation step moves the pictures one corner clockwise. At rotation 0 the top-right position
// gets index 3, its own picture; at rotation 1 it gets (1 + 3) % 4 = 0, the top-left one.
int GMCornerFrameLayer::pictureIndexForCorner(int corner, unsigned rotation)
{
    // Pre-rotated order: top-left, bottom-left, bottom-right, top-right.
    static constexpr int kOffset[4] = {0, 3, 1, 2}; // top-left, top-right, bottom-left, bottom-right
    return int((rotation + unsigned(kOffset[corner])) % 4);
}

void GMCornerFrameLayer::drawSideWithImage(DrawingContext& context, const std::shared_ptr<QMImage>& picture,
                                           double width, const QPointF& point, int side, double length,
                                           bool highQuality, bool skipCache)
{
    if (!picture)
        return;
    const QList<QRectF> tiles = sideTiles(picture->rotatedOriginalSize(), width, point, side, length);
    bool first = true;
    for (const QRectF& tile : tiles) {
        // With full quality the first tile refreshes the picture's rendition at
        // the tile size; the others reuse it unless the cache is skipped.
        if (highQuality && (first || skipCache))
            picture->drawInRect(context, tile, skipCache);
        else
            picture->drawCachedInRect(context, tile);
        first = false;
    }
}

void GMCornerFrameLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality,
                                          bool skipCache)
{
    if (!imagesLoaded())
        return;
    const unsigned n = rotation();
    std::array<std::shared_ptr<QMImage>, 4> sides;
    std::array<std::shared_ptr<QMImage>, 4> corners;
    for (int i = 0; i < 4; ++i) {
        sides[size_t(i)] = prerotatedImage(pictureIndexForSide(i, n));
        corners[size_t(i)] = m_prerotatedCorners[size_t(pictureIndexForCorner(i, n))];
    }
    const double t = thicknessForRect(rect, frameWidth());
    // Whole pixels covering the frame (it reaches the picture's edges at any size).
    const QRectF R = coveringRect(resultingRectForRect(rect));
    setDrawRects(R, R.adjusted(t, t, -t, -t));
    const auto areas = pieceAreas(R, t);

    // A missing picture leaves its side or square empty while the other pieces still draw.
    auto drawPiece = [&](DrawingContext& ctx, int piece) {
        if (piece < 4) {
            const QRectF& a = areas[size_t(piece)];
            const bool vertical = piece == Left || piece == Right;
            drawSideWithImage(ctx, sides[size_t(piece)], t, a.topLeft(), piece, vertical ? a.height() : a.width(),
                              highQuality, skipCache);
        } else if (const auto& corner = corners[size_t(piece - 4)]) {
            drawPicture(ctx, corner, areas[size_t(piece)], highQuality, skipCache);
        }
    };
    // One shadow of the whole frame under its eight pieces.
    drawAsMask(context, actAsMask(), [&](DrawingContext& ctx) {
        drawWithShadowInRect(ctx, R, highQuality, R, [&](DrawingContext& c) {
            for (int piece = 0; piece < 8; ++piece)
                drawPiece(c, piece);
        });
    });
}

// Shows the frame's top-left corner with a stretch of the left and top sides, loading the pictures
// first if needed. The rotation is not consulted. The corner square takes 0.66 of the shorter
// side, rounded up: 48 for a 72 x 72 icon.
QImage GMCornerFrameLayer::iconOfSize(const QSizeF& size)
{
    if (!imagesLoaded() && !loadImages())
        return {};
    const double w = size.width(), h = size.height();
    const double c = RoundUp(std::min(w, h) * 0.66);
    const auto sides = sidePictures();
    return imageWithSize(size, [&](DrawingContext& context) {
        const auto& left = sides[Left];
        if (left && left->originalSize().width() > 0) {
            const QSizeF own = left->originalSize();
            // At least 1, because a very flat picture could round to 0 and the loop below would
            // then never advance. Tiles run downwards from the corner square, the last one cut off
            // by the icon's edge.
            const double g = std::max(1.0, RoundHalfEven(own.height() * c / own.width()));
            for (double y = h - c - g; y + g > 0; y -= g)
                left->drawInRect(context, QRectF(0, y, c, g), false);
        }
        const auto& top = sides[Top];
        if (top && top->originalSize().height() > 0) {
            const QSizeF own = top->originalSize();
            const double k = std::max(1.0, RoundHalfEven(own.width() * c / own.height()));
            for (double x = c; x < w; x += k)
                top->drawInRect(context, QRectF(x, h - c, k, c), false);
        }
        if (const auto& corner = m_corners[TopLeft])
            corner->drawInRect(context, QRectF(0, h - c, c, c), false);
        if (actAsMask())
            drawMaskBadge(context);
    });
}

std::shared_ptr<GMLayer> GMCornerFrameLayer::copyForRender() const
{
    return std::shared_ptr<GMLayer>(new GMCornerFrameLayer(*this));
}
