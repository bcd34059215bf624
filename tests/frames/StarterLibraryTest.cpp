// The starter library the build installs into the resource folder: every
// frame opens as a layer with its pictures, has an icon, and sits in a set of
// a collection; the start-up photo carries the metadata the placeholders show.
#include "BundleResources.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameLayers.h"
#include "FrameLibraryHooks.h"
#include "FrameSet.h"
#include "FramesModel.h"
#include "ImageProperties.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "QMImage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(StarterLibrary, InstalledLibraryOpensEveryFrameWithPicturesAndIcon)
{
    const QString resources = BundleResources::directory();
    ASSERT_FALSE(BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db")).isEmpty())
        << "the build installs the starter library into " << resources.toStdString();
    const QString copy = TestFiles::newFolder() + QStringLiteral("/library.db");
    ASSERT_TRUE(QFile::copy(BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db")), copy));
    ManagedObjectContext context(FramesModel(), ObjectStore::openSQLite(copy, FramesModel()));
    const QString graphics = QDir(resources).filePath(QStringLiteral("Frames_trial"));
    FrameLibraryHooks::setLibraryContextProvider([&context] { return &context; });
    FrameLibraryHooks::setFramesGraphicsFolderProvider([graphics] { return graphics; });

    const auto frames = fetchObjectsOfEntityNamed(&context, QStringLiteral("Frame"), {});
    ASSERT_TRUE(frames);
    EXPECT_GE(frames->size(), 30);
    QSet<QString> kinds;
    for (ManagedObject* object : *frames) {
        auto* frame = static_cast<Frame*>(object);
        SCOPED_TRACE(frame->name().toStdString());
        EXPECT_EQ(frame->iconImage().size(), QSize(92, 92));
        ASSERT_TRUE(frame->frameset());
        EXPECT_TRUE(frame->frameset()->framecollection());
        const auto layer = FrameLayerFromFrame(frame);
        ASSERT_TRUE(layer);
        EXPECT_TRUE(layer->imagesLoaded());
        kinds.insert(layer->className());
    }
    EXPECT_EQ(kinds.size(), 4);
    FrameLibraryHooks::setLibraryContextProvider({});
    FrameLibraryHooks::setFramesGraphicsFolderProvider({});

    const QString photo = BundleResources::pathForResource(QStringLiteral("Startup_image.jpg"));
    ASSERT_FALSE(photo.isEmpty());
    const auto image = QMImage::initWithContentsOfFile(photo, true);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->metadata().value(ImageProperties::kIPTCDictionary).toMap().isEmpty());
    EXPECT_FALSE(image->metadata().value(ImageProperties::kExifDictionary).toMap().isEmpty());
    EXPECT_FALSE(BundleResources::pathForResource(QStringLiteral("mask.png")).isEmpty());
}
