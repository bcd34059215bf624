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
#include <QFileInfo>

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

TEST(StarterLibrary, ShippedStoresAreSingleFilesReadWithoutWritingBesideThem)
{
    const QDir resources(BundleResources::directory());
    // The template store joins the library once the bundle ships one.
    for (const QString& name : {QStringLiteral("GMLibrary_trial.db"), QStringLiteral("GMTemplates.db")}) {
        SCOPED_TRACE(name.toStdString());
        const QString shipped = resources.filePath(name);
        if (name != QLatin1String("GMLibrary_trial.db") && !QFileInfo::exists(shipped))
            continue;
        QFile file(shipped);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(100);
        ASSERT_EQ(header.size(), 100);
        // A rollback journal (1), not a write-ahead log (2), whose content could sit in a file beside it.
        EXPECT_EQ(int(header[18]), 1);
        EXPECT_EQ(int(header[19]), 1);
        for (const char* beside : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(QFileInfo::exists(shipped + QLatin1String(beside))) << beside;
    }

    // Read where it may not be written, the library opens and makes nothing beside it.
    const QString folder = TestFiles::newFolder();
    const QString copy = folder + QStringLiteral("/GMLibrary_trial.db");
    ASSERT_TRUE(QFile::copy(resources.filePath(QStringLiteral("GMLibrary_trial.db")), copy));
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    {
        ManagedObjectContext context(FramesModel(), ObjectStore::openSQLite(copy, FramesModel()));
        EXPECT_GE(fetchObjectsOfEntityNamed(&context, QStringLiteral("Frame"), {})->size(), 30);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("GMLibrary_trial.db")});
    }
}
