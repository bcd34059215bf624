// Geometry in these tests is y-up (origin bottom-left), as the engine keeps it.
#include "GMCornerFrameLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"

#include "FakeLibraryFrame.h"

#include <gtest/gtest.h>

namespace {

// Builds the layer through the same factory that takes library frames. setUp has to run first,
// because the layer is made from the finished frame. The cast gives null when the factory returns
// another kind of layer, so callers assert the result before using it.
std::shared_ptr<GMMoldingFrameLayer> mouldingWith(const std::function<void(FakeLibraryFrame&)>& setUp,
                                                  const QString& type = GMFrameTypeName::Moulding)
{
    auto frame = std::make_shared<FakeLibraryFrame>(type);
    setUp(*frame);
    return std::dynamic_pointer_cast<GMMoldingFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
}

} // namespace

TEST(GMMoldingFrameLayer, ThicknessAndOuterRectangleFollowTheSettings)
{
    GMMoldingFrameLayer layer;
    const QRectF inner(0, 0, 600, 400);
    // The thickness is a tenth of the shorter side, 400. A tenth of that, 4 points, lies over the
    // design, so each side grows by 36: 600 + 72 = 672 and 400 + 72 = 472.
    EXPECT_EQ(GMMoldingFrameLayer::thicknessForRect(inner, layer.frameWidth()), 40);
    EXPECT_EQ(layer.resultingRectForRect(inner), QRectF(-36, -36, 672, 472));
    // A tiny design still gets a moulding three points thick.
    EXPECT_EQ(GMMoldingFrameLayer::thicknessForRect(QRectF(0, 0, 20, 20), 0.1), 3);
    // rint: halves go to the even neighbour.
    EXPECT_EQ(GMMoldingFrameLayer::thicknessForRect(QRectF(0, 0, 25, 25), 0.1), 3);
    // This one needs no rounding. The 25-point design above gives 2.5, which rint takes down to 2
    // before the minimum lifts it to 3.
    EXPECT_EQ(GMMoldingFrameLayer::thicknessForRect(QRectF(0, 0, 450, 450), 0.1), 45);
    // 425 x 0.1 is 42.5, exactly halfway, and goes to the even 42; rounding halves up would give
    // 43.
    EXPECT_EQ(GMMoldingFrameLayer::thicknessForRect(QRectF(0, 0, 425, 425), 0.1), 42);
}

TEST(GMMoldingFrameLayer, SettersClampAndValidationClamps)
{
    GMMoldingFrameLayer layer;
    // Out-of-range values are pulled to the nearest limit, not refused: the width stops at 0.4 and
    // the overlap at 0.
    layer.setFrameWidth(0.55);
    EXPECT_EQ(layer.frameWidth(), 0.4);
    layer.setFrameOverImage(-0.2);
    EXPECT_EQ(layer.frameOverImage(), 0.0);
    // validateValue picks the range by property name and hands back the value that fits it, so the
    // name has to match the property exactly.
    EXPECT_EQ(layer.validateValue(3.0, QStringLiteral("saturationShift")).toDouble(), 2.0);
    EXPECT_EQ(layer.validateValue(-11.0, QStringLiteral("lightnessShift")).toDouble(), -10.0);
    EXPECT_EQ(layer.validateValue(1.5, QStringLiteral("frameOverImage")).toDouble(), 1.0);
    EXPECT_EQ(layer.validateValue(0.5, QStringLiteral("frameWidth")).toDouble(), 0.4);
    // A name without a range passes its value through unchanged.
    EXPECT_EQ(layer.validateValue(7, QStringLiteral("somethingElse")).toInt(), 7);
}

TEST(GMMoldingFrameLayer, TilesFillEachSideFromItsOuterCorner)
{
    // A top picture 50 x 10 at thickness 40: tiles 200 x 40; 672 points take 4 tiles.
    const auto top = GMMoldingFrameLayer::sideTiles(QSizeF(50, 10), 40, QPointF(-36, 396), GMMoldingFrameLayer::Top, 672);
    // The picture is scaled until its height equals the thickness: 40 / 10 = 4, so 50 becomes 200.
    // Three tiles cover 600 of the 672 points, hence a fourth, which starts at -36 + 600 = 564.
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top.first(), QRectF(-36, 396, 200, 40));
    EXPECT_EQ(top.last(), QRectF(564, 396, 200, 40)); // runs past the end; the clip cuts it
    // A left picture 10 x 50: tiles 40 x 200 going up.
    const auto left = GMMoldingFrameLayer::sideTiles(QSizeF(10, 50), 40, QPointF(-36, -36), GMMoldingFrameLayer::Left, 472);
    // On a vertical side the picture's width is matched to the thickness and the tiles advance in
    // y: 472 / 200 needs three, the second starting at -36 + 200 = 164.
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left[1], QRectF(-36, 164, 40, 200));
    // A picture so short that its tile rounds to 0 still advances by one point.
    const auto thin = GMMoldingFrameLayer::sideTiles(QSizeF(1, 1000), 40, QPointF(0, 0), GMMoldingFrameLayer::Bottom, 5);
    // 1 x 40 / 1000 is 0.04, which rounds to 0. A step of 0 would never reach the end of the side,
    // so the least step is 1 and five points take five tiles.
    ASSERT_EQ(thin.size(), 5);
    EXPECT_EQ(thin[4], QRectF(4, 0, 1, 40));
}

TEST(GMMoldingFrameLayer, DegenerateSidesDrawNoTilesAndEnd)
{
    using M = GMMoldingFrameLayer;
    // A picture without width or height has no usable scale, and a side of zero or negative length
    // has nothing to cover, so both give an empty list.
    EXPECT_TRUE(M::sideTiles(QSizeF(0, 0), 40, {}, M::Top, 500).isEmpty());
    EXPECT_TRUE(M::sideTiles(QSizeF(0, 10), 40, {}, M::Top, 500).isEmpty());
    EXPECT_TRUE(M::sideTiles(QSizeF(50, 10), 40, {}, M::Top, 0).isEmpty());
    EXPECT_TRUE(M::sideTiles(QSizeF(50, 10), 40, {}, M::Top, -10).isEmpty());
    EXPECT_EQ(M::sideTiles(QSizeF(50, 10), 40, {}, M::Top, 30).size(), 1); // shorter than a tile
}

TEST(GMMoldingFrameLayer, SidesAreCutOnMitresWithOverlaps)
{
    using M = GMMoldingFrameLayer;
    const QRectF R(-36, -36, 672, 472);
    const double t = 40;
    // sidePoint gives the minimum corner of a side's strip, y-up. The top strip starts at 436 - 40
    // = 396 and the right one at 636 - 40 = 596, while left and bottom share the rectangle's own
    // corner.
    EXPECT_EQ(M::sidePoint(R, t, M::Left), QPointF(-36, -36));
    EXPECT_EQ(M::sidePoint(R, t, M::Top), QPointF(-36, 396));
    EXPECT_EQ(M::sidePoint(R, t, M::Right), QPointF(596, -36));
    EXPECT_EQ(M::sidePoint(R, t, M::Bottom), QPointF(-36, -36));
    EXPECT_EQ(M::sideLength(R, M::Left), 472);
    EXPECT_EQ(M::sideLength(R, M::Top), 672);
    EXPECT_EQ(M::sideStrip(R, t, M::Right), QRectF(596, -36, 40, 472));
    // At each corner the side drawn first reaches 1.5 past the mitre; the
    // side drawn over it is cut on the exact mitre.
    EXPECT_EQ(M::sideClipPolygon(M::Left, QPointF(0, 0), 40, 400),
              QPolygonF({{0, 0}, {0, 400}, {1.5, 400}, {40, 361.5}, {40, 38.5}, {1.5, 0}}));
    // The left end of the top follows the exact mitre from (40, 360) to (0, 400), since the top
    // covers the left side there. Its right end reaches 1.5 further, 561.5 instead of 560, because
    // the right side will be drawn over it.
    EXPECT_EQ(M::sideClipPolygon(M::Top, QPointF(0, 360), 40, 600),
              QPolygonF({{40, 360}, {0, 400}, {600, 400}, {600, 398.5}, {561.5, 360}}));
    // The right side is exact where it covers the top, and runs 1.5 past the mitre at the bottom:
    // 38.5 instead of 40, and 598.5 instead of 600.
    EXPECT_EQ(M::sideClipPolygon(M::Right, QPointF(560, 0), 40, 400),
              QPolygonF({{560, 38.5}, {560, 360}, {600, 400}, {600, 0}, {598.5, 0}}));
    // The bottom is exact at both ends, which fits only if it is drawn last. Changing the drawing
    // order would leave these overlaps on the wrong sides.
    EXPECT_EQ(M::sideClipPolygon(M::Bottom, QPointF(0, 0), 40, 600),
              QPolygonF({{0, 0}, {40, 40}, {560, 40}, {600, 0}}));
    EXPECT_EQ(M::lengthBetweenPoint(QPointF(5, 7), QPointF(5, 107)), 100);
}

TEST(GMMoldingFrameLayer, RotationHandsEachSideTheNextPicture)
{
    using M = GMMoldingFrameLayer;
    // Pre-rotated order: left 0, bottom 1, right 2, top 3.
    const int expected[4][4] = {{0, 3, 2, 1}, {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 2, 1, 0}};
    // The table amounts to (n - side) modulo 4, with sides counted left, top, right, bottom. One
    // turn and the right side give 1 - 2 = -1, which wraps to 3, the top picture.
    for (unsigned n = 0; n < 4; ++n)
        for (int side = 0; side < 4; ++side)
            EXPECT_EQ(M::pictureIndexForSide(side, n), expected[n][side]) << n << " " << side;
}

TEST(GMMoldingFrameLayer, MissingSidesAreTurnedFromLoadedOnes)
{
    auto layer = mouldingWith([](FakeLibraryFrame& f) { f.addPicture(GMFrameAttribute::LeftImage, QSize(10, 50)); });
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->imagesLoaded());
    const auto sides = layer->sidePictures();
    // Only the left picture came from the frame. The flags tell loaded sides from turned ones,
    // though all four pictures exist.
    EXPECT_EQ(layer->allocatedSides(), (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(sides[0]->originalSize(), QSizeF(10, 50));
    // Each quarter turn swaps width and height, so odd turns give 50 x 10 and even turns 10 x 50.
    EXPECT_EQ(sides[1]->originalSize(), QSizeF(50, 10)); // left turned 1
    EXPECT_EQ(sides[2]->originalSize(), QSizeF(10, 50)); // left turned 2
    EXPECT_EQ(sides[3]->originalSize(), QSizeF(50, 10)); // left turned 3
    EXPECT_EQ(layer->allFrameImages().size(), 4);

    // A frame without pictures still yields a layer, so callers must ask imagesLoaded(); there is
    // nothing to turn the sides from, and the icon stays null.
    auto none = mouldingWith([](FakeLibraryFrame&) {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->imagesLoaded());
    EXPECT_TRUE(none->iconOfSize(QSizeF(92, 92)).isNull());
}

TEST(GMMoldingFrameLayer, MaskingMouldingLiesOverThePhotoWithoutShadow)
{
    auto layer = mouldingWith([](FakeLibraryFrame& f) {
        f.addPicture(GMFrameAttribute::TopImage, QSize(50, 10));
        f.setFlag(GMFrameAttribute::ActAsMask, true);
    });
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->actAsMask());
    // An overlap of 1 puts the whole width of the moulding over the photo, so the design does not
    // grow.
    EXPECT_EQ(layer->frameOverImage(), 1.0);
    EXPECT_FALSE(layer->dropShadow());
    // A new moulding casts no shadow until it is given one (the application
    // starts the user's mouldings with the shadow chosen last).
    EXPECT_FALSE(GMMoldingFrameLayer().dropShadow());
}

TEST(GMMoldingFrameLayer, ReportGivesSizeAndWidths)
{
    GMMoldingFrameLayer layer;
    const QVariantMap report = layer.reportForRealSize(QSizeF(30, 20));
    // Real sizes are neither rounded nor raised to the three-point minimum. The width is 0.1 x 20
    // = 2 and the overlap 0.1 x 2 = 0.2, so each dimension grows by 2 x (2 - 0.2) = 3.6.
    EXPECT_EQ(report.value(GMLayerReportSizeKey).toSizeF(), QSizeF(33.6, 23.6));
    EXPECT_DOUBLE_EQ(report.value(GMLayerReportWidthKey).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(report.value(GMLayerReportOverWidthKey).toDouble(), 0.2);
}

TEST(GMMoldingFrameLayer, SettingsFromAnotherMouldingExceptRotation)
{
    GMMoldingFrameLayer from;
    from.setDropShadow(true);
    from.setShadowLength(0.5);
    from.setFrameWidth(0.3);
    from.setFrameOverImage(0.6);
    from.setOpacity(0.4);
    from.setRotation(2);
    // The target is of a different class from the source, so the settings have to carry over
    // between the two kinds of moulding.
    GMCornerFrameLayer to;
    to.applySettingsFromLayer(&from);
    EXPECT_TRUE(to.dropShadow());
    EXPECT_EQ(to.shadowLength(), 0.5);
    EXPECT_EQ(to.frameWidth(), 0.3);
    EXPECT_EQ(to.frameOverImage(), 0.6);
    EXPECT_EQ(to.opacity(), 0.4);
    // The source was turned twice, yet the target keeps its own rotation of 0.
    EXPECT_EQ(to.rotation(), 0u);
    to.applySettingsFromLayer(nullptr); // no layer: nothing changes
    EXPECT_EQ(to.shadowLength(), 0.5);
}

TEST(GMMoldingFrameLayer, ArchiveRoundTripKeepsSettingsAsFloats)
{
    GMMoldingFrameLayer layer;
    // This value has more digits than a float can hold, so the decoded number differs from it and
    // shows that the archive stores single precision.
    layer.setFrameWidth(0.123456789);
    layer.setFrameOverImage(0.3);
    layer.setSaturationShift(1.5);
    layer.setLightnessShift(-2);
    layer.setRotation(3);
    layer.setColorizationColor(QColor(10, 20, 30, 40));
    layer.setColorize(true);
    const QByteArray data = KeyedArchive::archivedData(layer.archived(), QStringLiteral("layer"));
    QString error;
    auto root = KeyedArchive::rootObject(data, QStringLiteral("layer"), &error);
    ASSERT_TRUE(root) << error.toStdString();
    // decode picks the class from the archive and returns the base type; the cast checks that a
    // moulding came back.
    auto decoded = std::dynamic_pointer_cast<GMMoldingFrameLayer>(GMLayer::archiveClasses().decode(*root));
    ASSERT_TRUE(decoded) << root->errorMessage().toStdString();
    EXPECT_EQ(decoded->frameWidth(), double(float(0.123456789)));
    EXPECT_EQ(decoded->frameOverImage(), double(float(0.3)));
    // 1.5 and -2 are exact as floats, so they can be compared without the double(float()) detour.
    EXPECT_EQ(decoded->saturationShift(), 1.5);
    EXPECT_EQ(decoded->lightnessShift(), -2.0);
    EXPECT_EQ(decoded->rotation(), 3u);
    EXPECT_TRUE(decoded->colorize());
    // rgba() compares the four 8-bit channels, so the alpha of 40 must survive as well.
    EXPECT_EQ(decoded->colorizationColor().rgba(), QColor(10, 20, 30, 40).rgba());
    EXPECT_EQ(decoded->controlNibName(), QStringLiteral("MoldingFrameControl"));
}
