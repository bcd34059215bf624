// The starter library's sample pictures, drawn for judging the frames by eye:
// a design drawn "on grey" shows the grey wherever the design itself is
// see-through, and "on transparent" leaves it clear there.
#include "BundleResources.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FramesModel.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "StarterLibrary.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(StarterSamples, GreyShowsWhereAMaskFrameCutsTheDesignAway)
{
    const QString resources = BundleResources::directory();
    const QString copy = TestFiles::newFolder() + QStringLiteral("/library.db");
    ASSERT_TRUE(QFile::copy(BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db")), copy));
    ManagedObjectContext context(FramesModel(), ObjectStore::openSQLite(copy, FramesModel()));
    context.setFilesFolder(QDir(resources).filePath(QStringLiteral("Frames_trial")));

    // The start-up photo faded away at its edges by the starter mask frame.
    auto* frame = static_cast<Frame*>(fetchOneObjectOfEntityNamed(&context, QStringLiteral("Frame"), [] {
        return Predicate([](const ManagedObject& o) {
            return static_cast<const Frame&>(o).name() == QStringLiteral("Soft Fade Mask");
        });
    }));
    ASSERT_TRUE(frame);
    auto design = GMTemplate::create();
    ASSERT_TRUE(design->importImage(BundleResources::pathForResource(QStringLiteral("Startup_image.jpg"))));
    auto layer = FrameLayerFromFrame(frame);
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->actAsMask());
    design->addTopmostFrameLayer(layer);
    const auto snapshot = design->renderSnapshot();

    const QColor grey(214, 214, 214);
    const QImage onGrey = StarterLibrary::renderSample(snapshot, 300, grey);
    const QImage onTransparent = StarterLibrary::renderSample(snapshot, 300, Qt::transparent);
    ASSERT_EQ(onGrey.size(), onTransparent.size());
    const QPoint corner(1, 1), middle(onGrey.width() / 2, onGrey.height() / 2);
    // The mask erased the corner: clear on transparent, grey on grey.
    EXPECT_EQ(qAlpha(onTransparent.pixel(corner)), 0);
    EXPECT_EQ(QColor::fromRgba(onGrey.pixel(corner)), grey);
    // The photo in the middle is the same on both.
    EXPECT_EQ(onGrey.pixel(middle), onTransparent.pixel(middle));
    EXPECT_EQ(qAlpha(onGrey.pixel(middle)), 255);
}
