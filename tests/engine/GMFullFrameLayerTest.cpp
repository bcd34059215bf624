/*
 * Builds full-frame layers from a fake library frame and checks how one or two supplied pictures
 * serve both the portrait and the landscape shape. The frame is filled first, the factory then
 * turns it into a layer, and settings made on the layer must show up on both of its pictures as
 * opacity, rotation or filters. Other tests use bare layers without a frame to follow the settings
 * alone, through copying from another layer and through a keyed archive. The last test joins both
 * paths: a decoded layer finds its frame again through a lookup by GUID and must carry the
 * archived tint.
 */
#include "GMColorMatLayer.h"
#include "GMFullFrameLayer.h"
#include "QMImage.h"

#include "FakeLibraryFrame.h"

#include <gtest/gtest.h>

namespace {

// The callback runs before the factory call, so pictures and flags are already in the frame when
// the layer is made from it. The cast gives null if the factory returns some other kind of layer,
// which is why several tests assert the result before using it.
std::shared_ptr<GMFullFrameLayer> fullFrameWith(const std::function<void(FakeLibraryFrame&)>& setUp)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::FullFrame);
    setUp(*frame);
    return std::dynamic_pointer_cast<GMFullFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
}

} // namespace

TEST(GMFullFrameLayer, PicksThePictureByTheRectanglesShape)
{
    // With only a 60 x 40 landscape picture the layer makes the missing portrait one by turning
    // it, so the sides swap to 40 x 60. The orientation value is 0 for landscape only, 1 for
    // portrait only and 2 when the frame supplies both.
    auto layer = fullFrameWith([](FakeLibraryFrame& f) { f.addPicture(GMFrameAttribute::LandscapeImage, QSize(60, 40)); });
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->imagesOrientations(), 0);
    EXPECT_EQ(layer->frameImagePortrait()->originalSize(), QSizeF(40, 60)); // turned three quarters
    EXPECT_EQ(layer->pictureForRect(QRectF(0, 0, 400, 600)), layer->frameImagePortrait());
    // A square is the tie case and takes the landscape picture; only a rectangle taller than it is
    // wide, such as 400 x 600, gets the portrait one.
    EXPECT_EQ(layer->pictureForRect(QRectF(0, 0, 600, 600)), layer->frameImageLandscape());
    EXPECT_EQ(layer->pictureForRect(QRectF(0, 0, 600, 400)), layer->frameImageLandscape());

    auto portraitOnly = fullFrameWith([](FakeLibraryFrame& f) { f.addPicture(GMFrameAttribute::PortraitImage, QSize(40, 60)); });
    EXPECT_EQ(portraitOnly->imagesOrientations(), 1);
    EXPECT_EQ(portraitOnly->frameImageLandscape()->originalSize(), QSizeF(60, 40));

    auto both = fullFrameWith([](FakeLibraryFrame& f) {
        f.addPicture(GMFrameAttribute::PortraitImage, QSize(40, 60));
        f.addPicture(GMFrameAttribute::LandscapeImage, QSize(60, 40));
    });
    EXPECT_EQ(both->imagesOrientations(), 2);

    // A frame without pictures still yields a layer. Callers have to ask imagesLoaded, and the
    // icon comes back as a null image.
    auto none = fullFrameWith([](FakeLibraryFrame&) {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->imagesLoaded());
    EXPECT_TRUE(none->iconOfSize(QSizeF(72, 72)).isNull());
}

TEST(GMFullFrameLayer, StartsWithoutShadowAndReadsTheMaskFlag)
{
    auto layer = fullFrameWith([](FakeLibraryFrame& f) {
        f.addPicture(GMFrameAttribute::LandscapeImage, QSize(60, 40));
        f.setFlag(GMFrameAttribute::ActAsMask, true);
    });
    EXPECT_FALSE(layer->dropShadow());
    EXPECT_TRUE(layer->actAsMask());
    EXPECT_EQ(layer->controlNibName(), QStringLiteral("FullFrameControl"));
    // The layer takes up the whole rectangle it is given, with no fitting to the picture's own
    // proportions.
    EXPECT_EQ(layer->resultingRectForRect(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
    const QVariantMap report = layer->reportForRealSize(QSizeF(30, 20));
    EXPECT_EQ(report.value(GMLayerReportSizeKey).toSizeF(), QSizeF(30, 20));
    EXPECT_EQ(report.value(GMLayerReportTitleKey).toString(), QStringLiteral("Test Frame"));
}

TEST(GMFullFrameLayer, SettingsApplyToBothPictures)
{
    // One supplied picture is enough here, because the turned portrait picture is an image with
    // its own settings. A setter that reached only the supplied one would leave the frame looking
    // different once the rectangle changes shape.
    auto layer = fullFrameWith([](FakeLibraryFrame& f) { f.addPicture(GMFrameAttribute::LandscapeImage, QSize(60, 40)); });
    layer->setOpacity(0.5);
    layer->setRotation(1);
    EXPECT_EQ(layer->frameImagePortrait()->opacity(), 0.5);
    EXPECT_EQ(layer->frameImageLandscape()->opacity(), 0.5);
    EXPECT_EQ(layer->frameImagePortrait()->rotation(), 1u);
    EXPECT_EQ(layer->frameImageLandscape()->rotation(), 1u);
}

TEST(GMFullFrameLayer, SettingsFromAnotherFullFrameOnly)
{
    // Neither layer has a frame or pictures, so the values compared below must be held by the
    // layers themselves and not read back from an image.
    GMFullFrameLayer from;
    from.setColorizationColor(QColor(255, 128, 0, 128));
    from.setColorize(true);
    from.setSaturationShift(1.4);
    from.setLightnessShift(2);
    from.setOpacity(0.6);
    from.setRotation(2);
    GMFullFrameLayer to;
    to.applySettingsFromLayer(&from);
    EXPECT_TRUE(to.colorize());
    EXPECT_EQ(to.colorizationColor(), from.colorizationColor());
    EXPECT_EQ(to.saturationShift(), 1.4);
    EXPECT_EQ(to.lightnessShift(), 2.0);
    EXPECT_EQ(to.opacity(), 0.6);
    EXPECT_EQ(to.rotation(), 2u);

    // From a layer of another class only shared settings such as the shadow length come across.
    // The saturation stays at 1.0, the neutral value at which no saturation filter is needed.
    GMColorMatLayer mat;
    mat.setShadowLength(0.4);
    GMFullFrameLayer other;
    other.applySettingsFromLayer(&mat);
    EXPECT_EQ(other.shadowLength(), 0.4);
    EXPECT_EQ(other.saturationShift(), 1.0);
}

TEST(GMFullFrameLayer, ArchiveKeepsTintExactlyAndClampsOutsideValues)
{
    GMFullFrameLayer layer;
    // The halves show whether the archive keeps the full 16 bits per channel. 0.5 becomes 32768 of
    // 65535, while a trip through 8 bits would give 128 * 257 = 32896 and fail the rgba64
    // comparison below.
    layer.setColorizationColor(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.5f));
    layer.setColorize(true);
    layer.setRotation(3);
    layer.setSaturationShift(0.7);
    const QByteArray data = KeyedArchive::archivedData(layer.archived(), QStringLiteral("layer"));
    auto root = KeyedArchive::rootObject(data, QStringLiteral("layer"), nullptr);
    ASSERT_TRUE(root);
    auto decoded = std::dynamic_pointer_cast<GMFullFrameLayer>(GMLayer::archiveClasses().decode(*root));
    ASSERT_TRUE(decoded) << root->errorMessage().toStdString();
    EXPECT_TRUE(decoded->colorize());
    EXPECT_EQ(decoded->colorizationColor().rgba64(), layer.colorizationColor().rgba64());
    EXPECT_EQ(decoded->rotation(), 3u);
    // The archive holds this value as a float, so 0.7 returns as the nearest float widened to
    // double, which is not equal to the double 0.7.
    EXPECT_EQ(decoded->saturationShift(), double(float(0.7)));

    // Values out of range from an outside archive are clamped, not asserted.
    ArchiveEncoder coder(QStringLiteral("GMFullFrameLayer"));
    coder.encodeFloat(QStringLiteral("saturationShift"), 9);
    coder.encodeFloat(QStringLiteral("lightnessShift"), -40);
    coder.encodeFloat(QStringLiteral("opacity"), 3);
    // Rotation counts quarter turns from 0 to 3 and is clamped, not wrapped: 17 becomes 3, where a
    // remainder by 4 would give 1.
    coder.encodeInteger(QStringLiteral("rotation"), 17);
    auto outside = KeyedArchive::rootObject(KeyedArchive::archivedData(coder, QStringLiteral("layer")),
                                            QStringLiteral("layer"), nullptr);
    ASSERT_TRUE(outside);
    auto clamped = std::dynamic_pointer_cast<GMFullFrameLayer>(GMLayer::archiveClasses().decode(*outside));
    ASSERT_TRUE(clamped) << outside->errorMessage().toStdString();
    EXPECT_EQ(clamped->saturationShift(), 2.0);
    EXPECT_EQ(clamped->lightnessShift(), -10.0);
    EXPECT_EQ(clamped->opacity(), 1.0);
    EXPECT_EQ(clamped->rotation(), 3u);
}

#include "ColorFilter.h"

TEST(GMFullFrameLayer, ToneAndTintFollowTheSettingsOnBothPictures)
{
    auto layer = fullFrameWith([](FakeLibraryFrame& f) { f.addPicture(GMFrameAttribute::LandscapeImage, QSize(60, 40)); });
    ASSERT_TRUE(layer);
    const auto portrait = layer->frameImagePortrait();
    const auto landscape = layer->frameImageLandscape();
    layer->setLightnessShift(0);
    EXPECT_TRUE(landscape->filters().empty()); // no change: no filter
    layer->setLightnessShift(1.5);
    ASSERT_TRUE(portrait->getFilter(QStringLiteral("CIExposureAdjust")));
    EXPECT_EQ(portrait->getFilter(QStringLiteral("CIExposureAdjust"))->value(QStringLiteral("inputEV")).toDouble(), 1.5);
    // Going back to the neutral value takes the filter off again instead of leaving one that
    // changes nothing.
    layer->setLightnessShift(0);
    EXPECT_FALSE(portrait->getFilter(QStringLiteral("CIExposureAdjust")));

    // Saturation and tint exclude each other. Switching the tint on removes the saturation filter,
    // and switching it off brings that filter back, because the layer still remembers 0.5.
    layer->setSaturationShift(0.5);
    EXPECT_TRUE(landscape->getFilter(QStringLiteral("CIColorControls")));
    layer->setColorizationColor(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.5f));
    layer->setColorize(true);
    EXPECT_FALSE(landscape->getFilter(QStringLiteral("CIColorControls")));
    const auto tint = landscape->getFilter(QStringLiteral("CIColorMonochrome"));
    ASSERT_TRUE(tint);
    const QColor colour = tint->value(QStringLiteral("inputColor")).value<QColor>();
    EXPECT_NEAR(colour.redF(), 1.0, 1e-3);
    EXPECT_NEAR(colour.greenF(), 0.5, 1e-3);
    // The tint's alpha is not passed on in the colour. The filter gets an opaque colour, and the
    // alpha of 0.5 becomes its intensity.
    EXPECT_NEAR(colour.alphaF(), 1.0, 1e-3);
    EXPECT_NEAR(tint->value(QStringLiteral("inputIntensity")).toDouble(), 0.5, 1e-3);
    layer->setColorize(false);
    EXPECT_FALSE(landscape->getFilter(QStringLiteral("CIColorMonochrome")));
    EXPECT_TRUE(landscape->getFilter(QStringLiteral("CIColorControls")));
    layer->setSaturationShift(1.0);
    EXPECT_FALSE(portrait->getFilter(QStringLiteral("CIColorControls")));
}

TEST(GMFullFrameLayer, DecodedTintEndsWithTheArchivedColour)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::FullFrame, QStringLiteral("Tinted"),
                                                    QStringLiteral("tint-guid"));
    frame->addPicture(GMFrameAttribute::LandscapeImage, QSize(60, 40));
    // Stands in for the library: it answers to the one GUID the frame was created with and gives
    // null for any other.
    const GMLibraryFrameLookup library = [frame](const QString& guid) -> GMLibraryFramePtr {
        return guid == frame->frameGUID() ? frame : nullptr;
    };
    auto layer = std::dynamic_pointer_cast<GMFullFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    layer->setColorizationColor(QColor(0, 128, 255, 64));
    layer->setColorize(true);
    auto root = KeyedArchive::rootObject(KeyedArchive::archivedData(layer->archived(), QStringLiteral("layer")),
                                         QStringLiteral("layer"), nullptr);
    ASSERT_TRUE(root);
    // The lookup has to be attached before decoding, since it is the decoder's only way from the
    // archived layer to the frame and its pictures.
    root->setUserInfo(library);
    auto decoded = std::dynamic_pointer_cast<GMFullFrameLayer>(GMLayer::archiveClasses().decode(*root));
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->imagesLoaded());
    const auto tint = decoded->frameImageLandscape()->getFilter(QStringLiteral("CIColorMonochrome"));
    ASSERT_TRUE(tint);
    // rgb() leaves alpha out, so only the hue is compared here. The alpha of 64 is checked as the
    // intensity, 64 / 255 or about 0.251.
    EXPECT_EQ(tint->value(QStringLiteral("inputColor")).value<QColor>().rgb(), QColor(0, 128, 255).rgb());
    EXPECT_NEAR(tint->value(QStringLiteral("inputIntensity")).toDouble(), 64 / 255.0, 1e-3);
}
