// Geometry in these tests is y-up (origin bottom-left).
#include "GMCornerFrameLayer.h"
#include "QMImage.h"

#include "FakeLibraryFrame.h"

#include <gtest/gtest.h>

namespace {

QList<double> tileEnds(const QList<QRectF>& tiles, bool horizontal)
{
    QList<double> ends;
    for (const QRectF& t : tiles)
        ends.append(horizontal ? t.x() + t.width() : t.y() + t.height());
    return ends;
}

} // namespace

TEST(GMCornerFrameLayer, SideTilesEndExactlyAtTheCorners)
{
    using C = GMCornerFrameLayer;
    // Top picture 100 x 40 at t = 40: natural tile 100; 592 points take 6 tiles.
    const auto tiles = C::sideTiles(QSizeF(100, 40), 40, QPointF(4, 396), C::Top, 592);
    EXPECT_EQ(tileEnds(tiles, true), (QList<double>{103, 201, 300, 399, 497, 596}));
    EXPECT_EQ(tiles.first(), QRectF(4, 396, 99, 40));
    struct Case {
        double length;
        QList<double> widths;
    };
    const Case cases[] = {
        {120, {120}},    // 1.2 tiles: one stretched tile
        {40, {40}},      // shorter than half a tile: one tile covers it
        {150, {75, 75}}, // 1.5 rounds to 2 (halves to even)
        {250, {125, 125}}, // 2.5 rounds to 2
    };
    for (const Case& c : cases) {
        QList<double> widths;
        for (const QRectF& t : C::sideTiles(QSizeF(100, 40), 40, QPointF(0, 0), C::Bottom, c.length))
            widths.append(t.width());
        EXPECT_EQ(widths, c.widths) << c.length;
    }
    // Left and right sides tile along y.
    const auto left = C::sideTiles(QSizeF(40, 100), 40, QPointF(-36, 4), C::Left, 392);
    EXPECT_EQ(tileEnds(left, false), (QList<double>{102, 200, 298, 396}));
}

TEST(GMCornerFrameLayer, DegenerateSidesAlwaysEnd)
{
    using C = GMCornerFrameLayer;
    EXPECT_TRUE(C::sideTiles(QSizeF(0, 40), 40, {}, C::Top, 500).isEmpty());
    EXPECT_TRUE(C::sideTiles(QSizeF(100, 40), 40, {}, C::Top, 0).isEmpty());
    // A tiny natural tile gives many tiles, each at least a point long.
    const auto tiny = C::sideTiles(QSizeF(1, 4000), 40, {}, C::Top, 10);
    EXPECT_EQ(tiny.size(), 10);
    for (const QRectF& t : tiny)
        EXPECT_GE(t.width(), 1);
    // A natural tile far below a point must not step through billions of empty tiles.
    const auto sliver = C::sideTiles(QSizeF(1, 1e12), 40, {}, C::Top, 10);
    EXPECT_EQ(tileEnds(sliver, true), (QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(GMCornerFrameLayer, PiecesSitBetweenAndInTheCorners)
{
    const auto areas = GMCornerFrameLayer::pieceAreas(QRectF(-36, -36, 672, 472), 40);
    EXPECT_EQ(areas[1], QRectF(4, 396, 592, 40)); // top side spans x 4 .. 596 at y 396
    EXPECT_EQ(areas[0], QRectF(-36, 4, 40, 392));
    EXPECT_EQ(areas[4], QRectF(-36, 396, 40, 40)); // top-left corner
    EXPECT_EQ(areas[7], QRectF(596, -36, 40, 40)); // bottom-right corner
}

TEST(GMCornerFrameLayer, RotationTurnsTheCornersClockwise)
{
    // Pre-rotated order: top-left 0, bottom-left 1, bottom-right 2, top-right 3;
    // positions top-left, top-right, bottom-left, bottom-right.
    EXPECT_EQ(GMCornerFrameLayer::pictureIndexForCorner(0, 0), 0);
    EXPECT_EQ(GMCornerFrameLayer::pictureIndexForCorner(1, 0), 3);
    EXPECT_EQ(GMCornerFrameLayer::pictureIndexForCorner(2, 0), 1);
    EXPECT_EQ(GMCornerFrameLayer::pictureIndexForCorner(3, 0), 2);
    // At one turn the top-left position shows the bottom-left piece, the top-right the top-left one.
    EXPECT_EQ(GMCornerFrameLayer::pictureIndexForCorner(0, 1), 1);
    EXPECT_EQ(GMCornerFrameLayer::pictureIndexForCorner(1, 1), 0);
}

TEST(GMCornerFrameLayer, MissingCornersAreTurnedFromLoadedOnes)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::MouldingWithCorners);
    frame->addPicture(GMFrameAttribute::TopImage, QSize(100, 40));
    frame->addPicture(GMFrameAttribute::TopLeftCorner, QSize(30, 20));
    auto layer = std::dynamic_pointer_cast<GMCornerFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    ASSERT_TRUE(layer);
    const auto corners = layer->cornerPictures();
    EXPECT_EQ(layer->allocatedCorners(), (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(corners[1]->originalSize(), QSizeF(20, 30)); // top-left turned 1
    EXPECT_EQ(corners[2]->originalSize(), QSizeF(20, 30)); // top-left turned 3
    EXPECT_EQ(corners[3]->originalSize(), QSizeF(30, 20)); // top-left turned 2
    EXPECT_EQ(layer->allFrameImages().size(), 8);

    // Sides without corners: loading answers no, but the sides are there.
    auto bare = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::MouldingWithCorners);
    bare->addPicture(GMFrameAttribute::TopImage, QSize(100, 40));
    auto sidesOnly = std::dynamic_pointer_cast<GMCornerFrameLayer>(GMFrameLayer::frameLayerFromFrame(bare));
    ASSERT_TRUE(sidesOnly);
    EXPECT_TRUE(sidesOnly->imagesLoaded());
    EXPECT_TRUE(sidesOnly->sidePictures()[0]);
    EXPECT_FALSE(sidesOnly->cornerPictures()[0]);
}
