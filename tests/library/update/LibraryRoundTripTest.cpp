// A published library travels whole: update trees written by the starter
// library's writer, served by the library server (in process, and as the
// program), updated into a fresh library whose every record then reads back as
// the dictionary it was published as, colours included.
#include "LibraryUpdateFixture.h"

#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "LibraryUpdateProtocol.h"
#include "PropertyList.h"
#include "StarterLibrary.h"
#include "TestFiles.h"
#include "URLLoading.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QProcess>

namespace Protocol = LibraryUpdateProtocol;
using namespace StarterLibrary;

namespace {

// Fills the picture except for a one-pixel border that stays transparent: a 12 by 40 piece gets a
// coloured area of 10 by 38. The published files thus carry an alpha channel as well as a colour.
QImage piece(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size has undefined pixels, and the painter below leaves the border
    // untouched, so without this fill the border would hold whatever the memory held.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size).adjusted(1, 1, -1, -1), color);
    return image;
}

FramePictures sides(const QColor& color)
{
    FramePictures p;
    for (const char* side : {"Left Image", "Top Image", "Right Image", "Bottom Image"})
        p.pictures.append({QString::fromLatin1(side), piece(QSize(12, 40), color)});
    return p;
}

// The four sides plus four corner blocks, so eight pictures. darker() without a factor halves the
// brightness, which sets the blocks apart from the sides: (150, 110, 60) becomes (75, 55, 30).
FramePictures corners(const QColor& color)
{
    FramePictures p = sides(color);
    for (const char* corner : {"Top-Left corner", "Top-Right corner", "Bottom-Left corner", "Bottom-Right corner"})
        p.pictures.append({QString::fromLatin1(corner), piece(QSize(12, 12), color.darker())});
    return p;
}

// Both uses have the same two pictures and differ in the mask flag alone, so a record that lost
// the flag on its way would show up in the comparison of Oval and Vignette.
FramePictures full(bool mask)
{
    FramePictures p;
    p.actAsMask = mask;
    p.pictures = {{QStringLiteral("Portrait Image"), piece(QSize(30, 40), Qt::darkGreen)},
                  {QStringLiteral("Landscape Image"), piece(QSize(40, 30), Qt::darkGreen)}};
    return p;
}

// The sizes here feed the total in expectLibraryEqualsTree: two sets, seven frames and sixteen
// pictures (four for Oak, eight for Oak blocks, two each for Oval and Vignette). Change that total
// together with this list.
QList<CollectionEntry> standardCatalogue()
{
    SetEntry woods{QStringLiteral("Woods"), QStringLiteral("Sides and corners"), {}};
    woods.frames = {
        {QStringLiteral("Oak"), QStringLiteral("Moulding"), QStringLiteral("Oak sides"), QStringLiteral("W-1"),
         [] { return sides(QColor(150, 110, 60)); }, {}},
        {QStringLiteral("Oak blocks"), QStringLiteral("Moulding with corners"), QStringLiteral("Blocks"),
         QStringLiteral("W-2"), [] { return corners(QColor(150, 110, 60)); }, {}},
        {QStringLiteral("Oval"), QStringLiteral("Full frame"), QStringLiteral("A panel"), QStringLiteral("W-3"),
         [] { return full(false); }, {}},
        {QStringLiteral("Vignette"), QStringLiteral("Full frame"), QStringLiteral("A mask"), QStringLiteral("W-4"),
         [] { return full(true); }, {}},
    };
    SetEntry mats{QStringLiteral("Mats"), QStringLiteral("Board colours"), {}};
    // Mats have an empty picture function and a colour instead. Half black has an alpha of 128, so
    // the comparison also notices a colour that comes back opaque.
    mats.frames = {
        {QStringLiteral("Navy"), QStringLiteral("Color Mat"), QString(), QStringLiteral("M-1"), {}, QColor(34, 46, 82)},
        {QStringLiteral("Cream"), QStringLiteral("Color Mat"), QString(), QStringLiteral("M-2"), {},
         QColor(238, 228, 204)},
        {QStringLiteral("Half black"), QStringLiteral("Color Mat"), QString(), QStringLiteral("M-3"), {},
         QColor(0, 0, 0, 128)},
    };
    return {{QStringLiteral("Round trip"), QStringLiteral("Everything a record can carry"), {woods, mats}}};
}

// Adds one collection, one set, two frames and four pictures to the total counted in
// expectLibraryEqualsTree.
QList<CollectionEntry> vantorCatalogue()
{
    SetEntry gold{QStringLiteral("Vantor gold"), QStringLiteral("Gilded"), {}};
    gold.frames = {{QStringLiteral("Gold"), QStringLiteral("Moulding"), QStringLiteral("Gold leaf"),
                    QStringLiteral("V-1"), [] { return sides(QColor(200, 160, 40)); }, {}},
                   {QStringLiteral("Burgundy"), QStringLiteral("Color Mat"), QString(), QStringLiteral("V-2"), {},
                    QColor(110, 30, 44)}};
    return {{QStringLiteral("Vantor"), QStringLiteral("The other catalogue"), {gold}}};
}

// Gives an empty map when the file can't be read as a property list, so a caller that needs a
// record must test for emptiness before it compares anything.
QVariantMap readRecord(const QString& path)
{
    const auto value = PropertyList::fromFile(path);
    return value ? value->toMap() : QVariantMap();
}

class LibraryRoundTripTest : public LibraryUpdateFixture {
protected:
    // Both trees share one graphics folder while their records stay apart. writeUpdateTree answers
    // with an empty string on success. The assertions leave this helper alone, not the test that
    // called it.
    void publishCatalogues(const QString& root)
    {
        const QDir dir(root);
        const QString graphics = dir.filePath(Protocol::kGraphicsFolder);
        ASSERT_EQ(writeUpdateTree(standardCatalogue(), dir.filePath(Protocol::kStandardFolder), graphics), QString());
        ASSERT_EQ(writeUpdateTree(vantorCatalogue(), dir.filePath(Protocol::kVantorFolder), graphics), QString());
        // Icons for a collection and a set, as the admin export writes them.
        PublishedLibrary extra(root);
        extra.publishImage(QStringLiteral("ICON-1.png"), PublishedLibrary::png(Qt::yellow, QSize(32, 32)),
                           QStringLiteral("collection icon.png"));
        extra.publishImage(QStringLiteral("ICON-2.PNG"), PublishedLibrary::png(Qt::cyan, QSize(32, 32)), QString());
        // The icons go in after the trees are written, since addIcon changes a record file that
        // must already be there.
        addIcon(dir.filePath("standard/Collections"), QStringLiteral("ICON-1.png"));
        addIcon(dir.filePath("standard/Sets"), QStringLiteral("ICON-2.PNG"));
    }

    // Gives the first record of the folder an icon.
    static void addIcon(const QString& folder, const QString& imageGuid)
    {
        // Takes the first record by name, so the folder must hold at least one. The record is
        // written back under the same file name, which leaves the stamp in that name as it was.
        const QString path = QDir(folder).filePath(QDir(folder).entryList(QDir::Files, QDir::Name).first());
        QVariantMap record = readRecord(path);
        record.insert(QStringLiteral("iconGUID"), imageGuid);
        ASSERT_TRUE(PropertyList::toFile(record, path, PropertyList::Format::Xml));
    }

    // Every record file of the root against the library.
    void expectLibraryEqualsTree(const QString& root)
    {
        // Counts the records that passed through the comparisons. Without it an empty or missing
        // folder would give loops with no turns and a test that passes for nothing.
        int compared = 0;
        for (const QString& catalogue : {Protocol::kStandardFolder, Protocol::kVantorFolder}) {
            const QDir tree(QDir(root).filePath(catalogue));
            // One loop serves three record types, because the look-up is passed in and returns a
            // pointer of its own type. A failed assertion leaves this lambda only; the records it
            // skipped are then missing from the total as well.
            auto each = [&](const QString& folder, auto lookup) {
                for (const QString& name : QDir(tree.filePath(folder)).entryList(QDir::Files, QDir::Name)) {
                    SCOPED_TRACE((catalogue + '/' + folder + '/' + name).toStdString());
                    const QVariantMap published = readRecord(tree.filePath(folder + '/' + name));
                    ASSERT_FALSE(published.isEmpty());
                    const auto* record = lookup(published.value(QStringLiteral("guid")).toString());
                    ASSERT_TRUE(record);
                    EXPECT_EQ(record->asDictionary(), published);
                    // The stamp at the front of the file name is the record's date; it isn't part
                    // of the dictionary compared above, so it is checked apart. The dereference
                    // needs a name that begins with a stamp.
                    EXPECT_EQ(record->lastUpdated(), *Protocol::dateFromFilename(name));
                    ++compared;
                }
            };
            each(Protocol::kCollectionsFolder, [this](const QString& g) { return FrameCollection::frameCollectionWithGUID(g, moc); });
            each(Protocol::kSetsFolder, [this](const QString& g) { return FrameSet::frameSetWithGUID(g, moc); });
            each(Protocol::kFramesFolder, [this](const QString& g) { return Frame::frameWithGUID(g, moc); });
            // Image records are filed under their bare GUID with no stamp, so they can't go
            // through the lambda above, which reads a date from the name.
            for (const QString& guid : QDir(tree.filePath(Protocol::kFrameImagesFolder)).entryList(QDir::Files)) {
                SCOPED_TRACE(guid.toStdString());
                const FrameImage* image = FrameImage::frameImageWithGUID(guid, moc);
                ASSERT_TRUE(image);
                EXPECT_EQ(image->asDictionary(), readRecord(tree.filePath("FrameImages/" + guid)));
                QFile sent(QDir(root).filePath("graphics/" + guid));
                QFile kept(image->imagePath());
                ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
                ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
                // Compares bytes, not pixels: the update has to keep the file it was sent, not a
                // picture it decoded and encoded again.
                EXPECT_EQ(kept.readAll(), sent.readAll());
                ++compared;
            }
        }
        // Thirty-six in all. Frames are 4 + 3 from the standard catalogue and 2 from Vantor;
        // images are 16 + 4 from the frames and the 2 icons.
        EXPECT_EQ(compared, 2 + 3 + 9 + 22); // collections, sets, frames, images
    }
};

} // namespace

TEST_F(LibraryRoundTripTest, EveryPublishedRecordArrivesAsItWasPublished)
{
    publishCatalogues(published->root());
    runUpdate();
    EXPECT_EQ(controller->statusText(), QStringLiteral("Finished library update"));
    expectLibraryEqualsTree(published->root());
    for (Frame* frame : records<Frame>())
        EXPECT_EQ(frame->iconImage().size(), QSize(92, 92)) << frame->name().toStdString();
    // stableGUID derives the GUID from the name, so the collection is found without reading the
    // tree. It is the standard catalogue's only collection and therefore the one that addIcon
    // changed.
    EXPECT_EQ(FrameCollection::frameCollectionWithGUID(stableGUID(QStringLiteral("Round trip")), moc)->icon()->guid(),
              QStringLiteral("ICON-1.png"));
}

TEST_F(LibraryRoundTripTest, TheServerProgramServesAPublishedRoot)
{
    const QString root = TestFiles::newFolder(QStringLiteral("program"));
    publishCatalogues(root);
    QProcess program;
    // Port 0 lets the system choose a free port, so runs side by side don't collide. The chosen
    // port is then known only from what the program prints.
    program.start(QStringLiteral(GILDMARK_BINARY_DIR "/bin/gildmark-libraryserver"),
                  {QStringLiteral("--root"), root, QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--newest-version"), QStringLiteral("3.0")});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(program.waitForReadyRead(5000));
    const QString banner = QString::fromUtf8(program.readLine()).trimmed();
    // Section -1 is the text after the last space, so the address must be the last word of the
    // first line printed. The check that follows stops the test if it is something else.
    const QUrl service(banner.section(QLatin1Char(' '), -1));
    ASSERT_TRUE(URLLoading::isHTTPURL(service)) << banner.toStdString();

    controller->setServiceURL(service);
    runUpdate();
    // The server is ended before the results are read: the comparison needs just the library and
    // the files in the root.
    program.terminate();
    program.waitForFinished(5000);
    EXPECT_EQ(controller->statusText(), QStringLiteral("Finished library update"));
    expectLibraryEqualsTree(root);
}
