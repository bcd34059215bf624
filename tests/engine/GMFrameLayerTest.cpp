// Geometry in these tests is y-up (origin bottom-left).
#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMFullFrameLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"

#include "FakeLibraryFrame.h"

#include <gtest/gtest.h>

namespace {

// The layer archived and read back, its frames found in the library.
std::shared_ptr<GMLayer> roundTrip(const GMLayer& layer, const GMLibraryFrameLookup& library,
                                  QString* error = nullptr)
{
    // Archive and read must use the same root name, "layer" here, or the root object would not be
    // found.
    const QByteArray data = KeyedArchive::archivedData(layer.archived(), QStringLiteral("layer"));
    auto root = KeyedArchive::rootObject(data, QStringLiteral("layer"), error);
    // On this path the message comes from rootObject, which was handed the error pointer itself. A
    // failed decode further down reports through the root instead.
    if (!root)
        return nullptr;
    // The lookup has to be on the root before decode runs, because a frame layer finds its frame
    // by GUID while it is being decoded and nothing hands it the library afterwards.
    root->setUserInfo(library);
    auto decoded = GMLayer::archiveClasses().decode(*root);
    if (!decoded && error)
        *error = root->errorMessage();
    return decoded;
}

// A library holding these frames.
GMLibraryFrameLookup libraryOf(QList<GMLibraryFramePtr> frames)
{
    // The list is captured by value, so the lookup stays valid after this function returns. GUIDs
    // match exactly, the first match wins, and an unknown GUID gives null, which stands for a
    // frame the library lacks.
    return [frames](const QString& guid) -> GMLibraryFramePtr {
        for (const auto& f : frames)
            if (f->frameGUID() == guid)
                return f;
        return nullptr;
    };
}

} // namespace

// Type names match exactly, case included: "Moulding" makes a layer but "moulding" does not, and
// "Moulding with" is not accepted as a prefix of the longer name. An unknown or empty type gives
// null rather than a default layer.
TEST(GMFrameLayer, FactoryMakesTheClassTheTypeNames)
{
    struct Case {
        QString type;
        QString className;
    };
    const Case cases[] = {
        {QStringLiteral("Full frame"), QStringLiteral("GMFullFrameLayer")},
        {QStringLiteral("Moulding"), QStringLiteral("GMMoldingFrameLayer")},
        {QStringLiteral("Moulding with corners"), QStringLiteral("GMCornerFrameLayer")},
        {QStringLiteral("Color Mat"), QStringLiteral("GMColorMatLayer")},
        {QStringLiteral("moulding"), QString()},
        {QStringLiteral("Full Frame"), QString()},
        {QStringLiteral("Moulding with"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        auto frame = std::make_shared<FakeLibraryFrame>(c.type, QStringLiteral("Oak"));
        const auto layer = GMFrameLayer::frameLayerFromFrame(frame);
        // A null class name marks the cases where the factory must refuse. They stop here, since
        // the checks below dereference the layer.
        if (c.className.isNull()) {
            EXPECT_FALSE(layer) << c.type.toStdString();
            continue;
        }
        ASSERT_TRUE(layer) << c.type.toStdString();
        EXPECT_EQ(layer->className(), c.className);
        EXPECT_EQ(layer->layerName(), QStringLiteral("Oak"));
        EXPECT_EQ(layer->theFrame(), frame);
    }
    EXPECT_FALSE(GMFrameLayer::frameLayerFromFrame(nullptr));
}

TEST(GMFrameLayer, ShadowQuantitiesFollowTheDesign)
{
    // Shadow angles turn clockwise from straight up, in y-up coordinates. For this 1000 x 800
    // rectangle the offset is 4.8 long: angle 0 gives (0, 4.8), angle 90 gives (4.8, 0), and a new
    // design's angle gives (0, -4.8), a shadow falling downwards.
    auto design = GMTemplate::create();
    GMColorMatLayer layer;
    const QRectF rect(0, 0, 1000, 800);
    EXPECT_FALSE(layer.shouldDrawShadow()); // no design
    EXPECT_EQ(layer.shadowLengthFactor(), 0.0);
    layer.setInTemplate(design);
    EXPECT_TRUE(layer.shouldDrawShadow());
    EXPECT_DOUBLE_EQ(layer.shadowLengthFactor(), 0.2);
    QSizeF offset = layer.shadowOffsetForRect(rect);
    // The component across the shadow's direction comes out of trigonometry and may miss zero by a
    // rounding error, hence the tolerance here and for the height at 90 degrees.
    EXPECT_NEAR(offset.width(), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(offset.height(), -4.8);
    EXPECT_DOUBLE_EQ(GMFrameLayer::shadowBlurRadiusForRect(rect), 12.0);
    design->setShadowAngle(90);
    offset = layer.shadowOffsetForRect(rect);
    EXPECT_DOUBLE_EQ(offset.width(), 4.8);
    EXPECT_NEAR(offset.height(), 0.0, 1e-9);
    design->setShadowAngle(0);
    EXPECT_DOUBLE_EQ(layer.shadowOffsetForRect(rect).height(), 4.8);
    // Both switches must be on for a shadow. The design's is tried alone first, then turned back
    // on so that the last check depends on the layer's own switch.
    design->setDrawShadows(false);
    EXPECT_FALSE(layer.shouldDrawShadow());
    design->setDrawShadows(true);
    layer.setDropShadow(false);
    EXPECT_FALSE(layer.shouldDrawShadow());
}

TEST(GMFrameLayer, ShadowClipCoversThePieceAndItsBlurredShadow)
{
    // The shadow's rectangle is the piece moved by the offset and grown by the blur radius on each
    // side. Bottom: 0 - 4.8 - 12 = -16.8; top: 50 - 4.8 + 12 = 57.2, still above the piece's own
    // top at 50. Sideways there is no offset, so x runs from -12 to 112.
    const QRectF clip = GMFrameLayer::shadowClipRect(QRectF(0, 0, 100, 50), QSizeF(0, -4.8), 12);
    EXPECT_DOUBLE_EQ(clip.x(), -12);
    EXPECT_DOUBLE_EQ(clip.y(), -16.8);
    EXPECT_DOUBLE_EQ(clip.x() + clip.width(), 112);
    EXPECT_DOUBLE_EQ(clip.y() + clip.height(), 57.2);
}

TEST(GMFrameLayer, SettingsFromAnotherKindCopyOnlyTheShadow)
{
    GMMoldingFrameLayer moulding;
    moulding.setDropShadow(true);
    moulding.setShadowLength(0.3);
    moulding.setShadowOffsetScaleFactor(0.05);
    // Opacity is set away from 1 to show that it stays behind: the receiving layer is of another
    // class and must keep its own 1.0.
    moulding.setOpacity(0.2);
    GMFullFrameLayer full;
    full.applySettingsFromLayer(&moulding);
    EXPECT_TRUE(full.dropShadow());
    EXPECT_EQ(full.shadowLength(), 0.3);
    EXPECT_EQ(full.shadowOffsetScaleFactor(), 0.05);
    EXPECT_EQ(full.opacity(), 1.0);
}

TEST(GMFrameLayer, DecodingTakesTheFramesCurrentNameAndFloats)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat, QStringLiteral("Slate"),
                                                    QStringLiteral("mat-guid"));
    const GMLibraryFrameLookup library = libraryOf({frame});
    auto mat = GMFrameLayer::frameLayerFromFrame(frame);
    mat->setShadowLength(0.1);
    // Neither this value nor 0.1 is exact in single precision, so the exact comparisons below show
    // that archives hold these settings as floats. A reader gets back the nearest float, not the
    // double that was set.
    mat->setShadowOffsetScaleFactor(0.0333333333);
    // Renamed after the layer took its name, so the decoded layer can only show the new name by
    // asking the library's frame.
    frame->setName(QStringLiteral("Slate Grey"));
    QString error;
    auto decoded = std::dynamic_pointer_cast<GMFrameLayer>(roundTrip(*mat, library, &error));
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->theFrame(), frame);
    EXPECT_EQ(decoded->layerName(), QStringLiteral("Slate Grey"));
    EXPECT_EQ(decoded->shadowLength(), double(float(0.1)));
    EXPECT_EQ(decoded->shadowOffsetScaleFactor(), double(float(0.0333333333)));
    EXPECT_TRUE(decoded->imagesLoaded());
}

TEST(GMFrameLayer, FrameMissingFromTheLibraryKeepsItsGuidInArchives)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::Moulding, QStringLiteral("Gone"),
                                                    QStringLiteral("gone-guid"));
    frame->addPicture(GMFrameAttribute::LeftImage, QSize(10, 40));
    auto layer = GMFrameLayer::frameLayerFromFrame(frame);
    const GMLibraryFrameLookup emptyLibrary = libraryOf({});
    auto decoded = std::dynamic_pointer_cast<GMFrameLayer>(roundTrip(*layer, emptyLibrary));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->theFrame());
    EXPECT_TRUE(decoded->layerName().isEmpty());
    EXPECT_FALSE(decoded->imagesLoaded());
    EXPECT_EQ(decoded->frameGUID(), QStringLiteral("gone-guid"));
    // The second archive is made from a layer that has no frame, so the GUID must come from what
    // the layer itself kept. Losing it here would cut the design off from its frame for good, even
    // if the library regained it.
    auto again = std::dynamic_pointer_cast<GMFrameLayer>(roundTrip(*decoded, emptyLibrary));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frameGUID(), QStringLiteral("gone-guid"));
}

TEST(GMFrameLayer, ADesignReadBackFindsItsFramesInTheLibraryItIsGiven)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat, QStringLiteral("Slate"),
                                                    QStringLiteral("mat-guid"));
    auto design = GMTemplate::create();
    design->addTopmostFrameLayer(GMFrameLayer::frameLayerFromFrame(frame));
    const QByteArray data = design->dataForArchiving();
    // Returns the first frame layer in the design's layer order, or null if there is none; one is
    // enough, as the design holds a single mat.
    auto frameLayerOf = [](const std::shared_ptr<GMTemplate>& read) -> std::shared_ptr<GMFrameLayer> {
        for (const GMLayerPtr& layer : read->layers())
            if (auto frameLayer = std::dynamic_pointer_cast<GMFrameLayer>(layer))
                return frameLayer;
        return nullptr;
    };

    QString error;
    const auto withLibrary = GMTemplate::templateFromVariation(data, &error, libraryOf({frame}));
    ASSERT_TRUE(withLibrary) << error.toStdString();
    const auto found = frameLayerOf(withLibrary);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->theFrame(), frame);
    EXPECT_EQ(found->layerName(), QStringLiteral("Slate"));

    // Without a library the layer keeps the frame's GUID alone.
    const auto withoutLibrary = GMTemplate::templateFromVariation(data, &error);
    ASSERT_TRUE(withoutLibrary) << error.toStdString();
    const auto alone = frameLayerOf(withoutLibrary);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->theFrame());
    EXPECT_EQ(alone->frameGUID(), QStringLiteral("mat-guid"));
}

TEST(GMFrameLayer, DescriptionNamesFrameAndLoadState)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat, QStringLiteral("Cream"));
    auto layer = GMFrameLayer::frameLayerFromFrame(frame);
    // Only the end of the text is compared, so what precedes the separator is left open.
    EXPECT_TRUE(layer->description().endsWith(
        QStringLiteral(" -- Collection Collection, Set Set, frameName Cream, images loaded")));
}

TEST(GMFrameLayer, RenderCopiesHaveTheirOwnPictures)
{
    // One side and one corner picture are enough: the layer fills the other three of each from
    // them, so all eight places can be checked.
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::MouldingWithCorners);
    frame->addPicture(GMFrameAttribute::TopImage, QSize(100, 40));
    frame->addPicture(GMFrameAttribute::TopLeftCorner, QSize(40, 40));
    auto layer = std::dynamic_pointer_cast<GMCornerFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    auto copy = std::dynamic_pointer_cast<GMCornerFrameLayer>(layer->copyForRender());
    ASSERT_TRUE(copy);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(copy->sidePictures()[size_t(i)]);
        // Shared pointers compare by address, so this asks for separate picture objects, not for
        // different pixels.
        EXPECT_NE(copy->sidePictures()[size_t(i)], layer->sidePictures()[size_t(i)]);
        ASSERT_TRUE(copy->cornerPictures()[size_t(i)]);
        EXPECT_NE(copy->cornerPictures()[size_t(i)], layer->cornerPictures()[size_t(i)]);
    }
    // The combined list holds the four sides first, then the corners from index 4. In a copy it
    // must point at the copy's pictures; entries left over from the source layer would fail here.
    EXPECT_EQ(copy->allFrameImages()[4], copy->cornerPictures()[0]);
    EXPECT_EQ(copy->allFrameImages()[1], copy->sidePictures()[1]);
}
