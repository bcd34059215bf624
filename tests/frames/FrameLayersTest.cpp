// Frame layers made from library records, and designs finding their frames
// again through the library's lookup.
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "FramesModel.h"
#include "GMMoldingFrameLayer.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>

// Takes one moulding record through its layer, its icon and an archive, checking at each step that
// the layer can still name the record it came from.
TEST(FrameLayers, LayersComeFromRecordsAndArchivesFindTheirRecordAgain)
{
    const QString folder = TestFiles::newFolder();
    const QString graphics = folder + QStringLiteral("/Frames");
    QDir().mkpath(graphics);
    ManagedObjectContext context(FramesModel(), ObjectStore::inMemory(FramesModel()));
    context.setFilesFolder(graphics);
    // Type records have to exist before the frame is given its type below: the lookup by name
    // returns null when there is none, and a frame without a type has no "Left Image" to fill.
    for (const QString& name : FrameTypes::shared().typeNames())
        FrameType::insertInManagedObjectContext(&context)->setName(name);

    QImage side(10, 40, QImage::Format_ARGB32);
    side.fill(Qt::darkRed);
    // The picture is written outside the graphics folder, so the layer can only show what was
    // brought into the library.
    const QString source = TestFiles::newFolder() + QStringLiteral("/side.png");
    ASSERT_TRUE(side.save(source));
    FrameImage* picture = FrameImage::frameImageFromImageAtPath(source, &context);
    ASSERT_TRUE(picture);
    Frame* frame = Frame::insertInManagedObjectContext(&context);
    frame->setName(QStringLiteral("Red Moulding"));
    frame->setFrametype(FrameType::frameTypeWithName(QStringLiteral("Moulding"), &context));
    // One side is enough: the other attributes stay empty and imagesLoaded() is still expected to
    // be true.
    for (FrameAttribute* attribute : frame->attributes())
        if (attribute->name() == QStringLiteral("Left Image"))
            attribute->setImageVal(picture);

    // The cast also checks the choice of class, since it gives null for a layer that is not a
    // moulding.
    auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(FrameLayerFromFrame(frame));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->imagesLoaded());
    EXPECT_EQ(layer->layerName(), QStringLiteral("Red Moulding"));
    EXPECT_EQ(FrameRecordOfLayer(*layer), frame);
    EXPECT_FALSE(FrameLayerFromFrame(nullptr));

    // Icons are drawn by the layers.
    frame->buildIcon();
    EXPECT_EQ(frame->iconImage().size(), QSize(92, 92));

    // A design read back finds the record by its GUID, under its current name.
    frame->setName(QStringLiteral("Crimson Moulding"));
    auto root = KeyedArchive::rootObject(KeyedArchive::archivedData(layer->archived(), QStringLiteral("layer")),
                                         QStringLiteral("layer"), nullptr);
    ASSERT_TRUE(root);
    // The lookup has to be attached before decoding, because that is when the layer turns its
    // stored GUID back into a record of this context.
    root->setUserInfo(LibraryFrameLookup(&context));
    auto decoded = std::dynamic_pointer_cast<GMFrameLayer>(GMLayer::archiveClasses().decode(*root));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(FrameRecordOfLayer(*decoded), frame);
    EXPECT_EQ(decoded->layerName(), QStringLiteral("Crimson Moulding"));
    EXPECT_TRUE(decoded->imagesLoaded());
}
