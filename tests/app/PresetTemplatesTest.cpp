// The preset templates the build ships: the first run copies them with the
// starter library, every one decodes into a design whose frames are all in
// that library, and together they show every kind of frame.
#include "AppStores.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FrameLibraryHooks.h"
#include "GMColorMatLayer.h"
#include "GMFrameLayer.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "QMBlocksAdditions.h"
#include "Tag.h"
#include "TestFiles.h"
#include "Variation.h"

#include <gtest/gtest.h>

#include <QSet>

TEST(PresetTemplates, FirstRunCopiesTemplatesThatDecodeWithFramesFromTheStarterLibrary)
{
    AppStores stores(TestFiles::newFolder() + QStringLiteral("/Gildmark3"));
    ManagedObjectContext* templates = stores.templatesManagedObjectContext();
    ManagedObjectContext* library = stores.managedObjectContext();
    ASSERT_TRUE(templates);
    ASSERT_TRUE(library);
    ASSERT_TRUE(stores.templatesPersistentStoreCoordinator()) << "the bundle holds GMTemplates.db";
    FrameLibraryHooks::setLibraryContextProvider([library] { return library; });
    const QString graphics = stores.framesGraphicsFolder();
    FrameLibraryHooks::setFramesGraphicsFolderProvider([graphics] { return graphics; });
    InstallFrameLayerHooks();

    const auto records = fetchObjectsOfEntityNamed(templates, QStringLiteral("Variation"), {});
    ASSERT_TRUE(records);
    EXPECT_GE(records->size(), 6);
    EXPECT_LE(records->size(), 12);
    QSet<QString> names, kinds;
    bool mask = false, doubleMat = false;
    for (ManagedObject* object : *records) {
        auto* record = static_cast<Variation*>(object);
        SCOPED_TRACE(record->name().toStdString());
        EXPECT_FALSE(record->name().isEmpty());
        names.insert(record->name());
        EXPECT_EQ(record->icon().size(), QSize(92, 92));
        EXPECT_FALSE(record->tags().isEmpty());
        for (Tag* tag : record->tags())
            EXPECT_FALSE(tag->name().isEmpty());

        QString error;
        const auto design = GMTemplate::templateFromVariation(record->data(), &error);
        ASSERT_TRUE(design) << error.toStdString();
        int mats = 0, frames = 0;
        for (const GMLayerPtr& layer : design->layers()) {
            auto frameLayer = std::dynamic_pointer_cast<GMFrameLayer>(layer);
            if (!frameLayer)
                continue;
            ++frames;
            EXPECT_TRUE(Frame::frameWithGUID(frameLayer->frameGUID(), library))
                << "frame " << frameLayer->frameGUID().toStdString() << " is in the starter library";
            EXPECT_TRUE(frameLayer->theFrame());
            EXPECT_TRUE(frameLayer->imagesLoaded());
            kinds.insert(frameLayer->className());
            mask = mask || frameLayer->actAsMask();
            mats += std::dynamic_pointer_cast<GMColorMatLayer>(layer) ? 1 : 0;
        }
        EXPECT_GE(frames, 1);
        doubleMat = doubleMat || mats >= 2;
    }
    EXPECT_EQ(names.size(), records->size()) << "every template has a name of its own";
    EXPECT_EQ(kinds.size(), 4) << "mouldings, corner frames, full frames and mats";
    EXPECT_TRUE(mask);
    EXPECT_TRUE(doubleMat);

    FrameLibraryHooks::setLibraryContextProvider({});
    FrameLibraryHooks::setFramesGraphicsFolderProvider({});
    FrameLibraryHooks::setIconBuilder({});
    GMFrameLayer::setLibraryFrameLookup({});
}
