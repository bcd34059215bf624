// The library browser's tile pictures: what each record's picture is drawn
// from, and that the drawing happens off the main thread.
#include "FrameImage.h"
#include "GMLibraryIconLoader.h"
#include "SmallLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QThread>

namespace {

QColor centreColour(const GMLibraryIconLoader::Source& source)
{
    const QImage picture = source.image.isNull() ? QImage::fromData(source.bytes) : source.image;
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

} // namespace

TEST(GMLibraryIconLoader, RecipesUseTheStoredIconOrAFanOfTheFirstFrames)
{
    SmallLibrary library;
    Frame* rope = library.named<Frame>(QStringLiteral("Rope"));
    const auto frameRecipe = GMLibraryIconLoader::recipeForRecord(rope);
    ASSERT_EQ(frameRecipe.sources.size(), 1);
    EXPECT_FALSE(frameRecipe.fan);
    EXPECT_FALSE(frameRecipe.sources[0].bytes.isEmpty()) << "the stored bytes, not a picture decoded here";
    EXPECT_FALSE(rope->undecodedImageData(_Frame::AttrIconImage).isEmpty());

    // A set without an icon: its frames by name.
    const auto setRecipe = GMLibraryIconLoader::recipeForRecord(library.named<FrameSet>(QStringLiteral("Beads")));
    EXPECT_TRUE(setRecipe.fan);
    ASSERT_EQ(setRecipe.sources.size(), 2);
    EXPECT_EQ(centreColour(setRecipe.sources[0]), QColor(180, 140, 50)); // Bead
    EXPECT_EQ(centreColour(setRecipe.sources[1]), QColor(200, 160, 60)); // Rope

    // A collection: the first frame of each set in turn, three at most.
    const auto collectionRecipe =
        GMLibraryIconLoader::recipeForRecord(library.named<FrameCollection>(QStringLiteral("Antique Gold")));
    EXPECT_TRUE(collectionRecipe.fan);
    ASSERT_EQ(collectionRecipe.sources.size(), 3);
    EXPECT_EQ(centreColour(collectionRecipe.sources[0]), QColor(180, 140, 50)); // Bead (Beads)
    EXPECT_EQ(centreColour(collectionRecipe.sources[1]), QColor(160, 120, 40)); // Scoop (Scoops)
    EXPECT_EQ(centreColour(collectionRecipe.sources[2]), QColor(200, 160, 60)); // Rope (Beads)

    // A set with an icon of its own: that picture's file.
    const QString graphics = TestFiles::newFolder(QStringLiteral("graphics"));
    library.moc()->setFilesFolder(graphics);
    const QString guid = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    ASSERT_TRUE(picture.save(QDir(graphics).filePath(guid), "PNG"));
    FrameSet* barn = library.named<FrameSet>(QStringLiteral("Barn"));
    barn->setIcon(FrameImage::insertFrameImageWithGUID(guid, QStringLiteral("barn.png"), library.moc()));
    const auto iconRecipe = GMLibraryIconLoader::recipeForRecord(barn);
    EXPECT_FALSE(iconRecipe.fan);
    ASSERT_EQ(iconRecipe.sources.size(), 1);
    EXPECT_EQ(iconRecipe.sources[0].path, QDir(graphics).filePath(guid));
    const QImage drawn = GMLibraryIconLoader::drawRecipe(iconRecipe, QSize(92, 92));
    EXPECT_EQ(drawn.size(), QSize(92, 92));
    EXPECT_EQ(drawn.pixelColor(46, 45), QColor(Qt::darkRed));

    // Nothing to draw from.
    Frame* bare = Frame::insertInManagedObjectContext(library.moc());
    EXPECT_TRUE(GMLibraryIconLoader::recipeForRecord(bare).sources.isEmpty());
    EXPECT_TRUE(GMLibraryIconLoader::recipeForRecord(nullptr).sources.isEmpty());
}

TEST(GMLibraryIconLoader, PicturesAreDrawnOffTheMainThreadAndKept)
{
    SmallLibrary library;
    GMLibraryIconLoader loader;
    loader.setIconSize(QSize(92, 92), 2.0);
    QSignalSpy ready(&loader, &GMLibraryIconLoader::iconReady);
    Frame* rope = library.named<Frame>(QStringLiteral("Rope"));
    FrameCollection* antique = library.named<FrameCollection>(QStringLiteral("Antique Gold"));
    Frame* bare = Frame::insertInManagedObjectContext(library.moc());

    EXPECT_TRUE(loader.iconForRecord(rope).isNull()) << "asked for: drawn later";
    EXPECT_TRUE(loader.isPending(rope));
    loader.prefetch({antique, bare, rope});
    loader.waitUntilIdle();
    EXPECT_EQ(ready.count(), 3);

    const QImage icon = loader.iconForRecord(rope);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(184, 184)) << "drawn at the screen's pixel size";
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(92, 92));
    EXPECT_EQ(icon.pixelColor(92, 88), QColor(200, 160, 60));
    EXPECT_FALSE(loader.iconForRecord(antique).isNull());
    EXPECT_TRUE(loader.iconForRecord(bare).isNull());
    EXPECT_TRUE(loader.hasNoIcon(bare));
    // The record itself was never decoded on this thread.
    EXPECT_FALSE(rope->undecodedImageData(_Frame::AttrIconImage).isEmpty());

    // Kept: asking again draws nothing new. A forgotten record is drawn
    // again, its old picture standing in meanwhile (no blank tile).
    EXPECT_FALSE(loader.isPending(rope));
    rope->setIconImage(QImage());
    loader.forget({rope});
    EXPECT_EQ(loader.iconForRecord(rope), icon);
    EXPECT_TRUE(loader.isPending(rope));
    loader.waitUntilIdle();
    EXPECT_TRUE(loader.iconForRecord(rope).isNull());
    EXPECT_TRUE(loader.hasNoIcon(rope));

    // Queued work of a level left behind is dropped.
    loader.forget({rope, antique});
    loader.prefetch({rope, antique});
    loader.cancelQueued();
    EXPECT_TRUE(loader.isIdle());
}

TEST(GMLibraryIconLoader, APictureThatCannotBeDrawnShowsThePlaceholderAndTheRestGoOn)
{
    SmallLibrary library;
    GMLibraryIconLoader loader;
    loader.setIconSize(QSize(92, 92), 1.0);
    Frame* rope = library.named<Frame>(QStringLiteral("Rope"));
    Frame* bead = library.named<Frame>(QStringLiteral("Bead"));
    Frame* scoop = library.named<Frame>(QStringLiteral("Scoop"));
    const QByteArray ropeBytes = rope->undecodedImageData(_Frame::AttrIconImage);
    const QByteArray scoopBytes = scoop->undecodedImageData(_Frame::AttrIconImage);
    // What the drawing of a picture throws on a worker, as a decoder out of
    // memory does.
    struct Failure {
        const QByteArray* bytes;
        std::function<void()> raise;
    };
    const Failure failures[] = {
        {&ropeBytes, [] { throw std::bad_alloc(); }},
        {&scoopBytes, [] { throw std::runtime_error("the decoder gave up"); }},
    };
    loader.setDrawer([&failures](const GMLibraryIconLoader::Recipe& recipe, const QSize& size) {
        for (const Failure& failure : failures) {
            if (!recipe.sources.isEmpty() && recipe.sources.first().bytes == *failure.bytes)
                failure.raise();
        }
        return GMLibraryIconLoader::drawRecipe(recipe, size);
    });

    loader.prefetch({rope, bead, scoop});
    loader.waitUntilIdle();
    const struct {
        Frame* frame;
        bool drawn;
    } cases[] = {{rope, false}, {bead, true}, {scoop, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(!loader.iconForRecord(c.frame).isNull(), c.drawn) << c.frame->name().toStdString();
        EXPECT_EQ(loader.hasNoIcon(c.frame), !c.drawn) << c.frame->name().toStdString() << ": the placeholder";
    }
}
