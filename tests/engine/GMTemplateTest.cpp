/*
 * Exercises GMTemplate, a stack of layers in which index 0 is the topmost and the photo lies under
 * the frames and overlays. The stack tests edit that list and compare layer names, while the
 * signal tests count what the design posts for each edit. Further tests cover the aspect ratio
 * lock, photo import, archive decoding, replacing one design by another, and size calculations.
 * Most build on a small fixture that holds a design, an optional photo and two signal spies, and
 * they clear the spies just before the action being counted. Stub layers stand in for real frames
 * and overlays, so frame widths and hit areas can be set directly.
 */
#include "GMTemplate.h"

#include "GMColorMatLayer.h"
#include "GMImageLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMOverlayLayer.h"
#include "ImageProperties.h"
#include "QMImage.h"
#include "QMImageMetadataManager.h"
#include "StubLayers.h"
#include "TestFiles.h"

#include <QImage>
#include <QLocale>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Member order matters here: both spies are initialised from design.get(), so design has to be
// declared before them. Destruction runs in reverse, which lets the spies go before the object
// they watch.
struct Design {
    GMTemplatePtr design = GMTemplate::create();
    std::shared_ptr<GMImageLayer> photo;
    QSignalSpy modelChanged{design.get(), &GMTemplate::modelChanged};
    QSignalSpy layerChanged{design.get(), &GMTemplate::layerChanged};

    // A width of 0 leaves the stack empty, photo null and h unread, which is how the tests get a
    // design without a photo.
    explicit Design(int w = 0, int h = 0)
    {
        if (w > 0) {
            photo = makePhotoLayer(w, h);
            design->insertLayer(photo, 0);
        }
        // Inserting the photo posts signals of its own, so they are dropped here and each test
        // starts counting from zero.
        clearSpies();
    }
    void clearSpies()
    {
        modelChanged.clear();
        layerChanged.clear();
    }
};

// Names come out in stack order, topmost first, so a photo at the bottom of the stack is the last
// entry.
QStringList namesOf(const GMTemplate& design)
{
    QStringList names;
    for (const auto& layer : design.layers())
        names << layer->layerName();
    return names;
}

// Hands back the same pointer it was given, so a layer can be named inside the call that adds it.
// The result has the base type; a test that needs stub members such as setFrameWidth has to keep
// its own typed pointer.
GMLayerPtr named(GMLayerPtr layer, const QString& name)
{
    layer->setLayerName(name);
    return layer;
}

// Compares position and size separately within 1e-9, because scaled rectangles rarely match
// exactly in floating point. The text in what tells apart several calls made from one test.
void expectNear(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

} // namespace

TEST(GMTemplateStack, AddTopmostFrameLayerInsertsJustBelowTheOverlays)
{
    Design d(300, 200);
    // Every insertion goes to index 0 and pushes the earlier layers down, so the stack reads text
    // overlay, image overlay, moulding, photo before the new frame is added.
    d.design->insertLayer(named(std::make_shared<StubFrameLayer>(0.1), "moulding"), 0);
    d.design->insertLayer(named(std::make_shared<StubImageOverlay>(), "image overlay"), 0);
    d.design->insertLayer(named(std::make_shared<StubTextOverlay>(), "text overlay"), 0);
    d.clearSpies();
    auto added = named(std::make_shared<StubFrameLayer>(0.1), "new");
    d.design->addTopmostFrameLayer(added);
    EXPECT_EQ(namesOf(*d.design), (QStringList{"text overlay", "image overlay", "new", "moulding", "imageLayer"}));
    EXPECT_EQ(d.modelChanged.count(), 1);
    EXPECT_EQ(added->inTemplate(), d.design);

    Design photoOnly(300, 200);
    photoOnly.design->addTopmostFrameLayer(named(std::make_shared<StubFrameLayer>(0.1), "new"));
    EXPECT_EQ(namesOf(*photoOnly.design), (QStringList{"new", "imageLayer"}));

    // With neither a photo nor a frame to sit on, the new frame still goes below both overlays and
    // so lands at the very end, index 2.
    Design overlaysOnly;
    overlaysOnly.design->addTopmostLayer(named(std::make_shared<StubTextOverlay>(), "text"));
    overlaysOnly.design->addTopmostLayer(named(std::make_shared<StubImageOverlay>(), "image"));
    overlaysOnly.design->addTopmostFrameLayer(named(std::make_shared<StubFrameLayer>(0.1), "new"));
    EXPECT_EQ(namesOf(*overlaysOnly.design), (QStringList{"image", "text", "new"}));
}

TEST(GMTemplateStack, TopmostFrameLayerSkipsOverlaysAndIsNeverThePhoto)
{
    Design d(300, 200);
    d.design->addTopmostLayer(std::make_shared<StubTextOverlay>());
    // The stack holds an overlay and the photo at this point. Neither counts as a frame, so the
    // answer is null and does not fall back to the photo.
    EXPECT_EQ(d.design->topmostFrameLayer(), nullptr);
    auto frame = std::make_shared<StubFrameLayer>(0.1);
    d.design->addTopmostFrameLayer(frame);
    EXPECT_EQ(d.design->topmostFrameLayer(), frame);
    EXPECT_EQ(d.design->imageLayer(), d.photo);
    // An index past the end yields null, and so do the lookups on an empty design below, so
    // callers have to test the result.
    EXPECT_EQ(d.design->layerAtIndex(5), nullptr);
    EXPECT_EQ(GMTemplate::create()->topmostLayer(), nullptr);
    EXPECT_EQ(GMTemplate::create()->imageLayer(), nullptr);
}

TEST(GMTemplateStack, MoveLayerAboveTakesTheOtherLayersIndex)
{
    struct Case {
        int from, to;
        QStringList expected;
    };
    // Each case starts from A, B, C and moves the layer at from to the index that to had before
    // the move. For 0 to 2, A leaves the top, B and C shift up by one, and A ends at index 2.
    const Case cases[] = {
        {0, 2, {"B", "C", "A"}},
        {2, 0, {"C", "A", "B"}},
        {0, 1, {"B", "A", "C"}},
        {1, 1, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        Design d;
        QList<GMLayerPtr> layers;
        // Added in reverse, since each new topmost layer goes above the previous one; the stack
        // then reads A, B, C.
        for (const char* name : {"C", "B", "A"})
            d.design->addTopmostLayer(named(std::make_shared<StubFrameLayer>(0.1), name));
        d.clearSpies();
        d.design->moveLayer(d.design->layerAtIndex(c.from), d.design->layerAtIndex(c.to));
        EXPECT_EQ(namesOf(*d.design), c.expected) << c.from << "->" << c.to;
        // The count is 1 even for the case 1 to 1, where the order stays the same, so modelChanged
        // does not prove that something moved.
        EXPECT_EQ(d.modelChanged.count(), 1);
    }
    Design d;
    d.design->addTopmostLayer(named(std::make_shared<StubFrameLayer>(0.1), "A"));
    d.clearSpies();
    // The first argument was never added to this design. The stack must stay as it is, yet
    // modelChanged is still posted once.
    d.design->moveLayer(std::make_shared<StubFrameLayer>(0.1), d.design->topmostLayer());
    EXPECT_EQ(namesOf(*d.design), QStringList{"A"});
    EXPECT_EQ(d.modelChanged.count(), 1);
}

TEST(GMTemplateStack, AddAboveNothingRemoveAndReplace)
{
    Design d(300, 200);
    // A null reference layer gives no position to insert at, so the call has no effect and posts
    // nothing.
    d.design->addLayer(std::make_shared<StubFrameLayer>(0.1), nullptr);
    EXPECT_EQ(d.design->layers().size(), 1);
    EXPECT_EQ(d.modelChanged.count(), 0);

    auto frame = std::make_shared<StubFrameLayer>(0.1);
    d.design->addLayer(frame, d.photo);
    EXPECT_EQ(d.design->topmostLayer(), frame);
    auto other = std::make_shared<StubFrameLayer>(0.2);
    d.clearSpies();
    d.design->replaceLayer(frame, other);
    EXPECT_EQ(d.design->layers(), (QList<GMLayerPtr>{other, d.photo}));
    // A replacement counts as two model changes, not one, so an observer may be called twice for a
    // single replaceLayer.
    EXPECT_EQ(d.modelChanged.count(), 2);

    // A removed layer no longer reaches the design.
    d.clearSpies();
    frame->setFrameWidth(0.3);
    EXPECT_EQ(d.layerChanged.count(), 0);
    d.design->removeLayer(other);
    EXPECT_EQ(d.design->layers(), QList<GMLayerPtr>{d.photo});
}

TEST(GMTemplateSignals, OneChangeInsideALayerPostsOneLayerChanged)
{
    Design d(300, 200);
    auto frame = std::make_shared<StubFrameLayer>(0.1);
    d.design->addTopmostFrameLayer(frame);
    d.clearSpies();

    // A change inside a layer leaves the stack alone, so only layerChanged is posted. The design
    // also remembers which layer caused it, and onlyHQLayer returns that layer.
    frame->setFrameWidth(0.2);
    EXPECT_EQ(d.layerChanged.count(), 1);
    EXPECT_EQ(d.modelChanged.count(), 0);
    EXPECT_EQ(d.design->onlyHQLayer(), frame);
    EXPECT_FALSE(d.design->onlyHQIsTemplate());

    d.clearSpies();
    // A drop shadow change is attributed to the design as a whole: onlyHQIsTemplate turns true and
    // the layer remembered from the previous step is cleared.
    frame->setDropShadow();
    EXPECT_EQ(d.layerChanged.count(), 1);
    EXPECT_TRUE(d.design->onlyHQIsTemplate());
    EXPECT_EQ(d.design->onlyHQLayer(), nullptr);

    d.clearSpies();
    d.design->setShadowAngle(90);
    EXPECT_EQ(d.layerChanged.count(), 1);
    EXPECT_TRUE(d.design->onlyHQIsTemplate());
    EXPECT_EQ(d.layerChanged.first().first().value<GMTemplate*>(), d.design.get());

    // The photo's crops fire "layerChanged"; the opposite crop's adjustment is a second change.
    d.clearSpies();
    d.photo->setCropRight(0.5);
    // Left 0.6 and right 0.5 would overlap, so the right crop is pulled back to 0.35, which leaves
    // 0.05 of the width. That makes one change for the first call and two for this one, three in
    // total.
    d.photo->setCropLeft(0.6);
    EXPECT_EQ(d.layerChanged.count(), 3);
    EXPECT_NEAR(d.photo->cropRight(), 0.35, 1e-12);
    EXPECT_EQ(d.design->onlyHQLayer(), d.photo);
}

// What the views of a design follow: each stack edit says what it did, a
// replaced design says so once, a new icon picture and the selection are told.
TEST(GMTemplateSignals, StackEditsIconsAndTheSelectionAreTold)
{
    Design d(300, 200);
    QStringList told;
    // The selection signal carries a null layer when nothing is selected, so the helper has to
    // cope with null.
    const auto name = [](const GMLayerPtr& layer) { return layer ? layer->layerName() : QStringLiteral("none"); };
    GMTemplate* design = d.design.get();
    QObject::connect(design, &GMTemplate::layerInserted, [&](const GMLayerPtr& layer, qsizetype index) {
        told << QStringLiteral("in %1 at %2").arg(name(layer)).arg(index);
    });
    QObject::connect(design, &GMTemplate::layerRemoved, [&](const GMLayerPtr& layer, qsizetype index) {
        told << QStringLiteral("out %1 from %2").arg(name(layer)).arg(index);
    });
    QObject::connect(design, &GMTemplate::layerMoved, [&](const GMLayerPtr& layer, qsizetype from, qsizetype to) {
        told << QStringLiteral("move %1 %2 to %3").arg(name(layer)).arg(from).arg(to);
    });
    QObject::connect(design, &GMTemplate::layersReset, [&] { told << QStringLiteral("reset"); });
    QObject::connect(design, &GMTemplate::layerIconChanged,
                     [&](const GMLayerPtr& layer) { told << QStringLiteral("icon %1").arg(name(layer)); });
    QObject::connect(design, &GMTemplate::selectedLayerChanged,
                     [&](const GMLayerPtr& layer) { told << QStringLiteral("selected %1").arg(name(layer)); });

    const GMLayerPtr a = named(std::make_shared<StubFrameLayer>(0.1), QStringLiteral("a"));
    const GMLayerPtr b = named(std::make_shared<StubFrameLayer>(0.1), QStringLiteral("b"));
    const GMLayerPtr outside = named(std::make_shared<StubFrameLayer>(0.1), QStringLiteral("outside"));
    d.design->addTopmostFrameLayer(a);
    d.design->addTopmostFrameLayer(b);
    // Before this call the order is b, a, photo. Moving b onto a takes it from index 0 to 1, which
    // explains why its removal further down is reported from index 1.
    d.design->moveLayer(b, a);
    d.design->moveLayer(b, b); // no move, nothing told
    d.design->selectLayer(b);
    d.design->selectLayer(b);       // already selected
    d.design->selectLayer(outside); // not in the design
    EXPECT_TRUE(b->isSelected());
    // Setting a null icon is still reported, so receivers of layerIconChanged must not assume that
    // the layer has a picture.
    b->setIcon(nullptr);
    outside->setIcon(nullptr); // not observed
    // Removing the selected layer also deselects it. The removal is told first and the empty
    // selection second.
    d.design->removeLayer(b);
    EXPECT_FALSE(b->isSelected());
    d.design->selectLayer(a);

    auto other = GMTemplate::create();
    other->insertLayer(makePhotoLayer(30, 20), 0);
    other->insertLayer(named(std::make_shared<StubFrameLayer>(0.1), QStringLiteral("c")), 0);
    // The whole exchange is told as one reset, without separate messages for the layers that leave
    // or arrive. Layer a was selected and is gone, so an empty selection follows.
    d.design->replaceDesignWith(other);
    EXPECT_EQ(namesOf(*d.design).first(), QStringLiteral("c"));

    EXPECT_EQ(told, (QStringList{"in a at 0", "in b at 0", "move b 0 to 1", "selected b", "icon b", "out b from 1",
                                 "selected none", "selected a", "reset", "selected none"}));
}

TEST(GMTemplateSignals, ACropWhileTheRatioIsLockedPostsOneLayerChanged)
{
    Design d(3000, 2000);
    d.design->setLockedAspectRatio(1.0);
    d.design->setIsLockedAspectRatio(true);
    // A 3000 x 2000 photo needs a width of 2000 for ratio 1, so 1000 pixels go, 500 on each side,
    // and 500 / 3000 is 1/6.
    EXPECT_NEAR(d.photo->cropLeft(), 1.0 / 6, 1e-12);
    d.clearSpies();
    d.photo->setCropTop(0.1);
    // Whatever the lock adjusts in answer to the new top crop must be folded into this one signal.
    // The suppression flag has to be false again afterwards, or later changes would stay silent.
    EXPECT_EQ(d.layerChanged.count(), 1);
    EXPECT_FALSE(d.design->suppressLayerChangedNotification());
}

TEST(GMTemplateLock, CropsThePhotoSoTheFramedResultHasTheLockedRatio)
{
    struct Case {
        int w, h;
        double frame;
        double ratio;
        double left, right, top, bottom;
    };
    // The 2000 x 3000 photo is not cropped at 1.5, because for a portrait photo the ratio is taken
    // as height to width. The square one keeps its width and needs a height of 2000 / 1.5 =
    // 1333.3; the surplus of 666.7 is split into 333.3 at top and bottom, 1/6 of the height each.
    const Case cases[] = {
        {3000, 2000, 0, 1.5, 0, 0, 0, 0},
        {2000, 3000, 0, 1.5, 0, 0, 0, 0},
        {2000, 2000, 0, 1.5, 0, 0, 1.0 / 6, 1.0 / 6},
        {3000, 2000, 0, 1.0, 1.0 / 6, 1.0 / 6, 0, 0},
    };
    for (const Case& c : cases) {
        Design d(c.w, c.h);
        d.design->setLockedAspectRatio(c.ratio);
        d.design->setIsLockedAspectRatio(true);
        EXPECT_NEAR(d.photo->cropLeft(), c.left, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(d.photo->cropRight(), c.right, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(d.photo->cropTop(), c.top, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(d.photo->cropBottom(), c.bottom, 1e-9) << c.w << "x" << c.h;
    }

    // With a frame the photo is cut so that photo plus frame have the ratio.
    for (double ratio : {1.0, 1.5, 0.75}) {
        Design d(3000, 2000);
        d.design->addTopmostFrameLayer(std::make_shared<StubFrameLayer>(0.1));
        d.design->setLockedAspectRatio(ratio);
        d.design->setIsLockedAspectRatio(true);
        // This size includes the frame, whose thickness depends on the cropped photo, so cropping
        // the photo alone to the ratio would miss the target. For this landscape photo 0.75 is met
        // as given and not turned into its inverse.
        const QSizeF framed = d.design->sizeFromOriginal();
        EXPECT_NEAR(framed.width() / framed.height(), ratio, 0.002) << ratio;
    }
}

TEST(GMTemplateLock, IgnoresARatioThatIsNotAFinitePositiveNumber)
{
    for (double ratio : {0.0, -1.5, std::nan(""), double(INFINITY)}) {
        Design d(3000, 2000);
        // A crop made beforehand shows that an unusable ratio leaves existing crops alone instead
        // of resetting them to zero.
        d.photo->setCropLeft(0.2);
        d.design->setLockedAspectRatio(ratio);
        d.design->setIsLockedAspectRatio(true);
        EXPECT_DOUBLE_EQ(d.photo->cropLeft(), 0.2) << ratio;
        EXPECT_EQ(d.photo->cropTop(), 0.0) << ratio;
    }
    auto empty = GMTemplate::create();
    empty->setLockedAspectRatio(1.5);
    empty->setIsLockedAspectRatio(true); // no photo: nothing to crop, no crash
    SUCCEED();
}

TEST(GMTemplateImport, ImportsAPhotoWithItsMetadataOrRefusesAnUnreadableFile)
{
    const QString folder = TestFiles::newFolder();
    Design d;
    QFile bad(folder + "/bad.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    // The extension promises a JPEG but the content cannot be decoded. A refused import must leave
    // the design as it was, with no layer added and no signal posted.
    EXPECT_FALSE(d.design->importImage(folder + "/bad.jpg"));
    EXPECT_FALSE(d.design->importImage(folder + "/missing.png"));
    EXPECT_EQ(d.modelChanged.count(), 0);
    EXPECT_TRUE(d.design->layers().isEmpty());

    QImage pixels(30, 20, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    ASSERT_TRUE(pixels.save(folder + "/first.ppm")); // a format without resolution
    QSignalSpy managerChanged(d.design.get(), &GMTemplate::metadataManagerChanged);
    ASSERT_TRUE(d.design->importImage(folder + "/first.ppm"));
    auto first = d.design->imageLayer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layerName(), "imageLayer");
    EXPECT_EQ(first->controlNibName(), "ImageLayerControl");
    // The file carries no resolution, so the exported metadata falls back to 72 in both
    // directions.
    EXPECT_EQ(d.design->metadataForExport().value(ImageProperties::kDPIWidth).toInt(), 72);
    EXPECT_EQ(d.design->metadataForExport().value(ImageProperties::kDPIHeight).toInt(), 72);
    EXPECT_EQ(managerChanged.count(), 1);
    EXPECT_EQ(d.design->metadataManager()->processTemplateString("{{File name}}"), "first.ppm");

    // A second photo takes the first one's place, under the frames, without crop.
    auto frame = std::make_shared<StubFrameLayer>(0.1);
    d.design->addTopmostFrameLayer(frame);
    // Sets a crop on the old photo so that the check for 0.0 below can show that it does not pass
    // to the new one.
    first->setCropLeft(0.3);
    ASSERT_TRUE(pixels.save(folder + "/second.png"));
    ASSERT_TRUE(d.design->importImage(folder + "/second.png"));
    EXPECT_EQ(d.design->layers().size(), 2);
    EXPECT_EQ(d.design->topmostLayer(), frame);
    // Import puts in a new layer object and does not refill the old one, so a pointer taken before
    // the import no longer refers to the design's photo.
    EXPECT_NE(d.design->imageLayer(), first);
    EXPECT_EQ(d.design->imageLayer()->cropLeft(), 0.0);
    EXPECT_EQ(d.design->metadataManager()->processTemplateString("{{File name}}"), "second.png");

    // A design holding only a frame gets its photo under the frame.
    Design frameOnly;
    frameOnly.design->addTopmostLayer(std::make_shared<StubFrameLayer>(0.1));
    ASSERT_TRUE(frameOnly.design->importImage(folder + "/second.png"));
    EXPECT_TRUE(frameOnly.design->imageLayer());
    EXPECT_TRUE(frameOnly.design->topmostLayer()->isFrameLayer());
}

TEST(GMTemplateArchive, RoundTripsLayersIn32BitFloatsAndReadsOldOverlayNames)
{
    // Registration has to come before decoding, because the archive refers to layers by class name
    // and StubFrameLayer must be found there.
    const auto stubs = registerStubLayerClasses();
    Design d(300, 200);
    d.photo->setCropLeft(0.1);
    d.photo->setCropTop(0.2);
    d.design->addTopmostFrameLayer(named(std::make_shared<StubFrameLayer>(0.3), "Oak"));
    d.design->addTopmostLayer(named(std::make_shared<StubTextOverlay>(), "caption"));
    d.design->setDrawShadows(false);

    QString error;
    auto back = GMTemplate::templateFromVariation(d.design->dataForArchiving(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    ASSERT_EQ(back->layers().size(), 3);
    EXPECT_EQ(back->layers()[0]->className(), "GMTextOverlayLayer");
    EXPECT_EQ(back->layers()[1]->className(), "StubFrameLayer");
    EXPECT_EQ(back->layers()[1]->layerName(), "Oak");
    // Numbers pass through 32-bit floats in the archive, so 0.3 comes back as the nearest float
    // widened to double. Comparing with plain 0.3 would fail.
    EXPECT_EQ(std::static_pointer_cast<StubFrameLayer>(back->layers()[1])->left, double(0.3f));
    auto photo = std::dynamic_pointer_cast<GMImageLayer>(back->layers()[2]);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->cropLeft(), double(0.1f));
    EXPECT_EQ(photo->cropTop(), double(0.2f));
    // Only the crops of the photo layer are restored, not its picture, so code working on a
    // decoded design has to cope with a photo layer without an image.
    EXPECT_FALSE(photo->image());
    EXPECT_FALSE(back->drawShadows());
    // Neither shadow value was set on the source, so these are the defaults 180 and 0.2 after the
    // trip through the archive.
    EXPECT_EQ(back->shadowAngle(), double(180.0f));
    EXPECT_EQ(back->shadowOffset(), double(0.2f));
    EXPECT_NE(back->shadowOffset(), 0.2);
    // Layers of a freshly decoded design do not point back to it. They get an owner once another
    // design adopts them through replaceDesignWith.
    EXPECT_EQ(back->layers()[0]->inTemplate(), nullptr);
    // Complete and inert: a name, a placeholder manager, sizes without division by zero.
    EXPECT_FALSE(back->name().isEmpty());
    ASSERT_TRUE(back->metadataManager());
    // Without a picture there is no aspect ratio to derive a height from, so the height is 0 and
    // not the result of a division by zero.
    EXPECT_EQ(back->sizeOfPreFramedImageForWidth(10), QSizeF(10, 0));
    EXPECT_TRUE(back->exportSizeFromPreferencesWithLastDrawnSize(QSizeF(1, 1), {}).isValid());
    const QRectF fitted = back->finalFramedRectFittingStartRect(QRectF(0, 0, 100, 100));
    EXPECT_TRUE(std::isfinite(fitted.width()) && std::isfinite(fitted.height()));
    back->setRealWidth(10);
    EXPECT_FALSE(back->framedSizeString().contains("nan"));
    back->setLockedAspectRatio(1.5);
    back->setIsLockedAspectRatio(true); // no picture to crop: nothing happens

    // Old archives name the overlays by their former class names.
    ArchiveEncoder old("GMTemplate");
    old.encodeBool("drawShadows", true);
    old.encodeObjects("layers", {ArchiveEncoder("GMImageWatermarkLayer"), ArchiveEncoder("GMTextWatermarkLayer"),
                                 ArchiveEncoder("GMImageLayer")});
    auto oldDesign = GMTemplate::templateFromVariation(KeyedArchive::archivedData(old, "template"), &error);
    ASSERT_TRUE(oldDesign) << error.toStdString();
    EXPECT_EQ(oldDesign->layers()[0]->className(), "GMImageOverlayLayer");
    EXPECT_EQ(oldDesign->layers()[1]->className(), "GMTextOverlayLayer");
}

TEST(GMTemplateArchive, MalformedArchivesGiveAnErrorAndNoDesign)
{
    const auto stubs = registerStubLayerClasses();
    // Builds a root object of the given class around the layers. With extraKey it also writes a
    // key that the decoder does not know, which is enough to have the archive refused.
    auto archive = [](const QString& rootClass, const QList<ArchiveEncoder>& layers, bool extraKey = false) {
        ArchiveEncoder root(rootClass);
        root.encodeObjects("layers", layers);
        if (extraKey)
            root.encodeBool("surprise", true);
        return KeyedArchive::archivedData(root, "template");
    };
    // A crop outside its range makes the archive invalid, unlike the opacities and shadow values
    // in the next test, which are brought into range.
    ArchiveEncoder badCrop("GMImageLayer");
    badCrop.encodeFloat("cropLeft", 7.0);
    // The text holds a sensible number, but a string where a float belongs is refused and not
    // converted.
    ArchiveEncoder wrongKind("GMImageLayer");
    wrongKind.encodeString("cropLeft", "0.1");
    // In order: bytes that are no archive, a root of the wrong class, an unknown layer class, the
    // two bad crops, and the unknown key. One bad layer is enough to lose the whole design.
    const QList<QByteArray> cases{
        QByteArray("garbage"),
        archive("GMImageLayer", {}),
        archive("GMTemplate", {ArchiveEncoder("GMFancyLayer")}),
        archive("GMTemplate", {badCrop}),
        archive("GMTemplate", {wrongKind}),
        archive("GMTemplate", {}, true),
    };
    for (const QByteArray& data : cases) {
        QString error;
        EXPECT_FALSE(GMTemplate::templateFromVariation(data, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(GMTemplateArchive, DecodingKeepsEveryDesignAndLayerValueInItsRange)
{
    // Archives from outside may hold any finite number where a value has a
    // range; what comes out of the decode is always inside it.
    struct Case {
        const char* name;
        QString layerClass;
        QString key;
        // Values such as 3e38 are chosen to lie just below the largest 32-bit float, about 3.4e38,
        // so they stay finite when stored and reach the range check.
        double archived;
        std::function<double(const GMLayer&)> read;
        double expected;
    };
    // The casts in these readers are unchecked, so the class named in a case must really derive
    // from the type its reader casts to.
    auto frame = [](const GMLayer& l) -> const GMFrameLayer& { return static_cast<const GMFrameLayer&>(l); };
    const auto shadowLength = [frame](const GMLayer& l) { return frame(l).shadowLength(); };
    const auto shadowFactor = [frame](const GMLayer& l) { return frame(l).shadowOffsetScaleFactor(); };
    const auto matOpacity = [](const GMLayer& l) { return static_cast<const GMColorMatLayer&>(l).opacity(); };
    const auto bevel = [](const GMLayer& l) { return static_cast<const GMColorMatLayer&>(l).bevelWidth(); };
    const auto overlayOpacity = [](const GMLayer& l) { return static_cast<const GMOverlayLayer&>(l).opacity(); };
    const auto overlayScale = [](const GMLayer& l) { return static_cast<const GMOverlayLayer&>(l).scale(); };
    const QString mat = QStringLiteral("GMColorMatLayer");
    const QString molding = QStringLiteral("GMMoldingFrameLayer");
    const QString picture = QStringLiteral("GMImageOverlayLayer");
    const QString text = QStringLiteral("GMTextOverlayLayer");
    const Case cases[] = {
        {"huge shadow length", molding, "shadowLength", 3e38, shadowLength, 1.0},
        {"negative shadow length", mat, "shadowLength", -2, shadowLength, 0.0},
        {"huge shadow factor", molding, "shadowOffsetScaleFactor", 3e38, shadowFactor, 1.0},
        {"negative shadow factor", mat, "shadowOffsetScaleFactor", -3e38, shadowFactor, 0.0},
        {"mat opacity above one", mat, "opacity", 5, matOpacity, 1.0},
        {"mat opacity below zero", mat, "opacity", -1e20, matOpacity, 0.0},
        {"wide bevel", mat, "bevelWidth", 3e38, bevel, 0.1},
        {"negative bevel", mat, "bevelWidth", -0.5, bevel, 0.0},
        {"picture overlay opacity", picture, "opacity", 1e30, overlayOpacity, 1.0},
        {"text overlay opacity", text, "opacity", -3e38, overlayOpacity, 0.0},
        {"overlay scale", picture, "scale", 3e38, overlayScale, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveEncoder layer(c.layerClass);
        layer.encodeFloat(c.key, c.archived);
        ArchiveEncoder root("GMTemplate");
        root.encodeObjects("layers", {layer});
        QString error;
        auto design = GMTemplate::templateFromVariation(KeyedArchive::archivedData(root, "template"), &error);
        ASSERT_TRUE(design) << error.toStdString();
        ASSERT_EQ(design->layers().size(), 1);
        // Exact comparison works because the limits are applied to doubles: the wide bevel yields
        // 0.1 itself, not the float nearest to it.
        EXPECT_EQ(c.read(*design->layers()[0]), c.expected);
    }

    struct DesignCase {
        const char* name;
        double angle;
        double offset;
        double expectedAngle;
        double expectedOffset;
    };
    // Offsets are clamped to 0 to 1, whereas angles wrap: 405 becomes 405 - 360 = 45. The expected
    // value for 3e38 starts from the float, since narrowing changes the number and with it the
    // remainder.
    const DesignCase designCases[] = {
        {"ordinary", 45, 0.5, 45, double(0.5f)},
        {"huge offset", 180, 3e38, 180, 1.0},
        {"negative offset", 180, -3e38, 180, 0.0},
        {"angle beyond a turn", 405, 0.2, 45, double(0.2f)},
        {"huge angle", 3e38, 0.2, std::fmod(double(3e38f), 360.0), double(0.2f)},
    };
    for (const DesignCase& c : designCases) {
        SCOPED_TRACE(c.name);
        ArchiveEncoder root("GMTemplate");
        root.encodeFloat("shadowAngle", c.angle);
        root.encodeFloat("shadowOffset", c.offset);
        auto design = GMTemplate::templateFromVariation(KeyedArchive::archivedData(root, "template"));
        ASSERT_TRUE(design);
        EXPECT_EQ(design->shadowAngle(), c.expectedAngle);
        EXPECT_EQ(design->shadowOffset(), c.expectedOffset);
        // The remainder keeps the sign of the angle, so the permitted range runs from -360 to 360
        // with both ends excluded, not from 0 to 360.
        EXPECT_GT(design->shadowAngle(), -360.0);
        EXPECT_LT(design->shadowAngle(), 360.0);
    }
}

TEST(GMTemplateReplace, AdoptsTheOtherDesignsLayersAndCropsKeepingThePhoto)
{
    const auto stubs = registerStubLayerClasses();
    Design source(300, 200);
    source.photo->setCropBottom(0.25);
    source.design->addTopmostFrameLayer(named(std::make_shared<StubFrameLayer>(0.1), "inner"));
    source.design->addTopmostFrameLayer(named(std::make_shared<StubFrameLayer>(0.2), "outer"));
    source.design->addTopmostLayer(named(std::make_shared<StubTextOverlay>(), "caption"));
    source.design->setShadowAngle(45);
    auto decoded = GMTemplate::templateFromVariation(source.design->dataForArchiving());
    ASSERT_TRUE(decoded);

    Design target(400, 300);
    target.design->addTopmostFrameLayer(named(std::make_shared<StubFrameLayer>(0.1), "old"));
    target.clearSpies();
    target.design->replaceDesignWith(decoded);
    EXPECT_EQ(namesOf(*target.design), (QStringList{"caption", "outer", "inner", "imageLayer"}));
    EXPECT_EQ(target.design->imageLayer(), target.photo);
    // Exact equality holds because 0.25 can be stored in a 32-bit float without loss, as can the
    // angle 45 below.
    EXPECT_EQ(target.photo->cropBottom(), 0.25);
    EXPECT_EQ(target.design->shadowAngle(), 45.0);
    // The layers are taken over as the same objects, not copied. The decoded design still lists
    // them, but their inTemplate now names the target.
    EXPECT_EQ(target.design->layers()[0], decoded->layers()[0]);
    EXPECT_EQ(target.design->layers()[0]->inTemplate(), target.design);
    // The adopted layers now signal the adopting design.
    target.clearSpies();
    std::static_pointer_cast<StubFrameLayer>(target.design->layers()[1])->setFrameWidth(0.3);
    EXPECT_EQ(target.layerChanged.count(), 1);

    // A stack without a photo layer is emptied and rebuilt without a crash.
    Design noPhoto;
    noPhoto.design->addTopmostLayer(std::make_shared<StubFrameLayer>(0.1));
    noPhoto.design->replaceDesignWith(GMTemplate::templateFromVariation(source.design->dataForArchiving()));
    // The source has four layers and three arrive: caption, outer and inner. Its photo layer is
    // not brought over, so a target without a photo still has none.
    EXPECT_EQ(noPhoto.design->layers().size(), 3);
}

TEST(GMTemplateGeometry, GrowsFitsAndSizes)
{
    Design d(3000, 2000);
    // The 3:2 photo fills the width of 600, which gives a height of 400. The spare 200 is split
    // evenly, hence y = 100.
    expectNear(d.design->finalRectFromStartRect(QRectF(0, 0, 600, 600)), QRectF(0, 100, 600, 400), "photo only");
    expectNear(d.design->finalFramedRectFittingStartRect(QRectF(0, 0, 600, 600)), QRectF(0, 100, 600, 400),
               "fitting, photo only");
    EXPECT_EQ(d.design->originalImageSize(), QSizeF(3000, 2000));
    EXPECT_DOUBLE_EQ(d.design->preCroppedAspectRatio(), 1.5);

    d.photo->setCropLeft(0.1);
    d.photo->setCropTop(0.2);
    d.photo->setCropRight(0.1);
    // Left and right take 0.2 of 3000 and leave 2400; the top takes 0.2 of 2000 and leaves 1600.
    EXPECT_EQ(d.design->sizeOfPreFramedImage(), QSizeF(2400, 1600));
    EXPECT_EQ(d.design->sizeOfPreFramedImageForWidth(10), QSizeF(10, 1600 * 10 / 2400.0));

    auto frame = std::make_shared<StubFrameLayer>(0.1);
    d.design->addTopmostFrameLayer(frame);
    // The frame width is a fraction of the shorter cropped side: 0.1 of 1600 is 160 on every side,
    // so each dimension grows by 320.
    EXPECT_EQ(d.design->sizeFromOriginal(), QSizeF(2400 + 320, 1600 + 320));
    // The framed result fitting (0, 0, 600, 600): the frame makes it wider than 600
    // unfitted, so it is scaled down to fill the width and centred.
    const QRectF fitted = d.design->finalFramedRectFittingStartRect(QRectF(0, 0, 600, 600));
    EXPECT_NEAR(fitted.width(), 600, 1e-9);
    EXPECT_NEAR(fitted.center().y(), 300, 1e-9);
}

TEST(GMTemplateGeometry, ExportSizeFollowsThePreferences)
{
    Design d(3000, 2000); // framed aspect 1.5 without frames
    GMTemplate::ExportSizePreferences preferences;
    preferences.fixWidth = 800;
    preferences.fixHeight = 600;
    preferences.fixWidth2 = 1024;
    preferences.fixHeight2 = 768;
    struct Case {
        int mode;
        QSizeF expected;
    };
    // Mode 0 gives the full framed size and mode 1 the size last drawn. Mode 2 fixes the height,
    // 600 x 1.5 = 900 wide, and mode 3 fixes the width, 800 / 1.5 = 533.3 high. Mode 7 takes the
    // second pair as it stands, even though 1024 x 768 does not match the design's aspect.
    const Case cases[] = {
        {0, QSizeF(3000, 2000)}, {1, QSizeF(123, 45)}, {2, QSizeF(900, 600)},
        {3, QSizeF(800, 800 / 1.5)}, {7, QSizeF(1024, 768)},
    };
    for (const Case& c : cases) {
        preferences.mode = c.mode;
        const QSizeF size = d.design->exportSizeFromPreferencesWithLastDrawnSize(QSizeF(123, 45), preferences);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9) << c.mode;
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9) << c.mode;
    }
}

TEST(GMTemplateGeometry, FramedSizeTextInRealUnits)
{
    // The default locale applies to the whole process, so it is kept here and put back at the end.
    // Checks in between should stay EXPECT, since a failing ASSERT would return before the
    // restore.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Design d(3000, 2000);
    // A frame adding 0.5 on every side of a 10 x 6.67 photo: 0.075 of the shorter side.
    d.design->addTopmostFrameLayer(std::make_shared<StubFrameLayer>(0.5 / (20.0 / 3)));
    d.design->setRealWidth(10);
    EXPECT_EQ(d.design->framedSizeString(), "11 x 7.67");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    d.design->setRealWidth(1000);
    // The frame scales with the photo: 1000 x 666.67 gets 50 on each side. The text follows the
    // current default locale, here with a decimal comma, and uses no thousands separator.
    EXPECT_EQ(d.design->framedSizeString(), "1100 x 766,67");
    QLocale::setDefault(saved);
}

TEST(GMTemplateGeometry, HitTestPrefersTheTopmostLayer)
{
    Design d(300, 200);
    auto overlay = std::make_shared<StubImageOverlay>();
    overlay->hitArea = QRectF(0, 0, 100, 100);
    d.design->addTopmostLayer(overlay);
    EXPECT_EQ(d.design->layerAtHitPoint(QPointF(50, 50)), overlay);
    // This point lies outside the overlay's hit area and the photo is not returned for it either,
    // so callers must expect null.
    EXPECT_EQ(d.design->layerAtHitPoint(QPointF(500, 500)), nullptr);
}
