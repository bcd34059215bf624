/*
 * Checks how a folder of old frame pictures becomes a collection in the library. The static rules
 * for names and types are tried alone first; the later tests build real folders on disk, run an
 * importer over them and compare the stored records with its report. The chosen folder gives the
 * collection, its subfolders the sets, and a file name such as Oak_l.png a frame and one of its
 * parts. An importer needs setMoc before importCollectionFromPath, while author, URL and catalogue
 * reference are optional. The last test takes the same path through the admin window.
 */
#include "GMImportOldCollections.h"

#include "AppSettings.h"
#include "GMAdminController.h"
#include "LibraryFixture.h"
#include "QMBlocksAdditions.h"
#include "ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>

#include <sys/stat.h>

namespace {

// The folder is made first because saving does not create it. The format is passed on its own and
// does not depend on the extension. An ASSERT_ macro needs a function returning void and leaves
// only this helper when it fails: the calling test is marked as failed but runs on.
void writePicture(const QString& path, QColor colour, const char* format = "PNG")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(path, format));
}

void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A collection folder of the previous version, with the usual clutter.
QString makeOldCollection()
{
    const QString root = TestFiles::newFolder(QStringLiteral("old")) + QStringLiteral("/Heritage");
    const QString a = root + QStringLiteral("/Classics/");
    writePicture(a + QStringLiteral("Baroque_h.png"), Qt::darkYellow);
    writePicture(a + QStringLiteral("Baroque_v.png"), Qt::yellow);
    writePicture(a + QStringLiteral("Oak_l.png"), Qt::darkRed);
    writePicture(a + QStringLiteral("Oak_t.png"), Qt::red);
    writePicture(a + QStringLiteral("Oak_tl.png"), Qt::magenta);
    writePicture(a + QStringLiteral("Old_Gold_h.png"), Qt::darkYellow); // frame "Old", part "Gold_h"
    writePicture(a + QStringLiteral("Walnut_l.jpg"), Qt::darkGray, "JPEG");
    writePicture(a + QStringLiteral("Walnut_l.png"), Qt::gray); // later in name order: replaces the JPEG
    // Apart from the leading dot this is a valid picture with a valid part, so only the dot can
    // keep it out.
    writePicture(a + QStringLiteral(".Hidden_h.png"), Qt::blue);
    writeText(a + QStringLiteral("readme.txt"), "Frames of version 2");
    // The name splits into the frame Fake and the part h, so it is the contents that keep this
    // file out.
    writeText(a + QStringLiteral("Fake_h.png"), "not a picture at all");
    writeText(a + QStringLiteral(".DS_Store"), "x");
    const QString b = root + QStringLiteral("/Modern/");
    writePicture(b + QStringLiteral("X_x.png"), Qt::cyan);
    writePicture(b + QStringLiteral("Slim_b.png"), Qt::black);
    writeText(root + QStringLiteral("/notes.txt"), "a plain file where a set folder belongs");
    writeText(root + QStringLiteral("/.DS_Store"), "x");
    // A folder without pictures still counts as a set, which is why the report speaks of three
    // sets.
    QDir().mkpath(root + QStringLiteral("/Empty"));
    return root;
}

class GMImportOldCollectionsTest : public testing::Test {
protected:
    // Returns the frame with exactly this name only if it is the single match; none, several or a
    // fetch without a result all give null. A non-null answer thus also proves that the frame was
    // not imported twice. The cast relies on the fetch being limited to the Frame entity.
    Frame* frameNamed(const QString& name) const
    {
        const auto frames = fetchObjectsOfEntityNamed(library.moc(), Frame::entityName(), [name] {
            return Predicate([name](const ManagedObject& o) { return static_cast<const Frame&>(o).name() == name; });
        });
        return frames && frames->size() == 1 ? static_cast<Frame*>(frames->first()) : nullptr;
    }
    LibraryFixture library;
    AppSettings settings{TestFiles::newFolder() + QStringLiteral("/settings.ini")};
    // A fixed moment for setClock, so that lastModified can be compared exactly and told from the
    // DistantPast expected in lastUpdated.
    QDateTime now = LibraryFixture::utc(2024, 2, 3, 4, 5, 6);
};

// Collects the attributes that take an image and have a valid value, so slots of the type without
// a picture are left out. The names are sorted because no order of the attributes is assumed; the
// expected lists must be sorted too.
QStringList imagedAttributes(const Frame* frame)
{
    QStringList names;
    for (const FrameAttribute* attribute : frame->attributes())
        if (attribute->kindValue() == FrameAttribute::KindImage && attribute->attributeValue().isValid())
            names.append(attribute->name());
    names.sort();
    return names;
}

} // namespace

TEST(GMImportOldCollectionsNamesTest, FileNamesSplitAtTheFirstUnderscoreAndPartsGiveTheType)
{
    // Only the first underscore splits, so Old_Gold_h.png gives Old and Gold_h. The extension is
    // cut off but not required (B_h), and either side may be empty: _h.png has no frame name,
    // C_.png has no part.
    const struct {
        const char* file;
        const char* frame;
        const char* part;
    } names[] = {{"Oak_l.png", "Oak", "l"}, {"Old_Gold_h.png", "Old", "Gold_h"}, {"A_tl.tiff", "A", "tl"},
                 {"B_h", "B", "h"}, {"_h.png", "", "h"}, {"C_.png", "C", ""}};
    for (const auto& n : names) {
        EXPECT_EQ(GMImportOldCollections::frameNameFromFilename(QString::fromUtf8(n.file)), QString::fromUtf8(n.frame)) << n.file;
        EXPECT_EQ(GMImportOldCollections::suffixFromFilename(QString::fromUtf8(n.file)), QString::fromUtf8(n.part)) << n.file;
    }
    // A name without an underscore gives a null string, not just an empty one. QString compares
    // the two as equal, so the check has to be isNull: an EXPECT_EQ with an empty string would
    // pass for both.
    EXPECT_TRUE(GMImportOldCollections::frameNameFromFilename(QStringLiteral("readme.txt")).isNull());
    EXPECT_TRUE(GMImportOldCollections::suffixFromFilename(QStringLiteral("readme.txt")).isNull());

    // The strongest part decides: h or v makes a full frame even beside a corner, as in v with tl;
    // failing that, a corner makes a moulding with corners; failing that, one side is enough for a
    // moulding. An unknown part or no part at all gives Unknown.
    const struct {
        QStringList parts;
        const char* type;
    } types[] = {{{"h"}, "Full frame"},
                 {{"v", "tl"}, "Full frame"},
                 {{"tl"}, "Moulding with corners"},
                 {{"l", "br"}, "Moulding with corners"},
                 {{"b"}, "Moulding"},
                 {{"l", "t", "r"}, "Moulding"},
                 {{"x"}, "Unknown"},
                 {{}, "Unknown"}};
    for (const auto& t : types) {
        QMap<QString, QString> parts;
        for (const QString& part : t.parts)
            parts.insert(part, QStringLiteral("/x"));
        EXPECT_EQ(GMImportOldCollections::typeOfFrame(parts), QString::fromUtf8(t.type)) << t.parts.join(',').toStdString();
    }
}

TEST_F(GMImportOldCollectionsTest, ImportsEveryFrameItCanTypeAndListsWhatItLeftOut)
{
    const QString root = makeOldCollection();
    GMImportOldCollections importer(scriptedAlerts(), settings);
    importer.setMoc(library.moc());
    importer.setAuthor(QStringLiteral("Tolvane Software"));
    // This URL goes to the frames; the collection gets kDefaultCollectionURL instead, as checked
    // below.
    importer.setURL(QStringLiteral("https://frames.example.com/"));
    importer.setUseFilenameAsCatalogRef(true);
    importer.setClock([this] { return now; });
    ASSERT_TRUE(importer.importCollectionFromPath(root));

    const auto collections = fetchObjectsOfEntityNamed(library.moc(), FrameCollection::entityName(), {});
    ASSERT_EQ(collections->size(), 1);
    auto* collection = static_cast<FrameCollection*>(collections->first());
    EXPECT_EQ(collection->name(), QStringLiteral("Heritage"));
    EXPECT_EQ(collection->url(), GMImportOldCollections::kDefaultCollectionURL);
    // The import sets lastModified to the clock's time but leaves lastUpdated at DistantPast. The
    // same pair is checked on the sets and on a frame.
    EXPECT_EQ(collection->lastUpdated(), DistantPast());
    EXPECT_EQ(collection->lastModified(), now);
    QStringList setNames;
    for (const FrameSet* set : collection->framesets()) {
        setNames.append(set->name());
        EXPECT_EQ(set->lastUpdated(), DistantPast());
        EXPECT_EQ(set->lastModified(), now);
    }
    setNames.sort();
    EXPECT_EQ(setNames, (QStringList{QStringLiteral("Classics"), QStringLiteral("Empty"), QStringLiteral("Modern")}));

    Frame* baroque = frameNamed(QStringLiteral("Baroque"));
    ASSERT_TRUE(baroque);
    EXPECT_EQ(baroque->frametype()->name(), QStringLiteral("Full frame"));
    EXPECT_EQ(imagedAttributes(baroque), (QStringList{QStringLiteral("Landscape Image"), QStringLiteral("Portrait Image")}));
    EXPECT_EQ(baroque->author(), QStringLiteral("Tolvane Software"));
    EXPECT_EQ(baroque->url(), QStringLiteral("https://frames.example.com/"));
    // The reference is the frame's part of the file name, not the whole of it: Baroque_h.png and
    // Baroque_v.png both give Baroque.
    EXPECT_EQ(baroque->catalogRef(), QStringLiteral("Baroque"));
    EXPECT_EQ(baroque->lastModified(), now);
    EXPECT_EQ(baroque->lastUpdated(), DistantPast());
    EXPECT_EQ(baroque->frameset()->name(), QStringLiteral("Classics"));

    Frame* oak = frameNamed(QStringLiteral("Oak"));
    ASSERT_TRUE(oak);
    EXPECT_EQ(oak->frametype()->name(), QStringLiteral("Moulding with corners"));
    EXPECT_EQ(imagedAttributes(oak),
              (QStringList{QStringLiteral("Left Image"), QStringLiteral("Top Image"), QStringLiteral("Top-Left corner")}));
    EXPECT_FALSE(oak->iconImage().isNull()) << "icons are built";

    Frame* walnut = frameNamed(QStringLiteral("Walnut"));
    ASSERT_TRUE(walnut);
    EXPECT_EQ(walnut->frametype()->name(), QStringLiteral("Moulding"));
    // Walnut_l.jpg and Walnut_l.png both claim the left side; the PNG takes the slot and the JPEG
    // turns up in the skipped list. The record keeps the old file name in filename, while guid
    // names the copy in the library's graphics folder and ends in the same extension.
    FrameImage* left = walnut->imageForAttribute(QStringLiteral("Left Image"));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->filename(), QStringLiteral("Walnut_l.png"));
    EXPECT_TRUE(left->guid().endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(QFile::exists(QDir(library.graphics).filePath(left->guid()))) << "the picture is copied in";

    Frame* slim = frameNamed(QStringLiteral("Slim"));
    ASSERT_TRUE(slim);
    EXPECT_EQ(imagedAttributes(slim), QStringList{QStringLiteral("Bottom Image")});

    for (const char* absent : {"Old", "X", "Fake", "readme.txt", ".Hidden", "Hidden"})
        EXPECT_EQ(frameNamed(QString::fromUtf8(absent)), nullptr) << absent;

    const auto& report = importer.report();
    // The sets include the empty one, the four frames are Baroque, Oak, Walnut and Slim, and their
    // pictures are 2 + 3 + 1 + 1 = 7. The replaced JPEG is not counted.
    EXPECT_EQ(report.sets, 3);
    EXPECT_EQ(report.frames, 4);
    EXPECT_EQ(report.images, 7);
    const QString skipped = report.skipped.join(QLatin1Char('\n'));
    for (const char* listed : {"notes.txt", "Classics/Old", "Modern/X", "Classics/Fake_h.png", "Classics/Walnut_l.jpg"})
        EXPECT_TRUE(skipped.contains(QString::fromUtf8(listed))) << listed << " in " << skipped.toStdString();
    // Exactly the five names above are listed. Hidden files and files without an underscore are
    // passed over without a line.
    EXPECT_EQ(report.skipped.size(), 5) << skipped.toStdString();
    EXPECT_FALSE(skipped.contains(QStringLiteral("readme"))) << "files without \"_\" are not frames at all";
    EXPECT_TRUE(importer.reportText().startsWith(
        QStringLiteral("Imported the collection \"Heritage\": 3 sets, 4 frames and 7 pictures.")))
        << importer.reportText().toStdString();
}

TEST_F(GMImportOldCollectionsTest, OnlyRegularFilesAndFoldersInsideTheChosenFolderAreReadAndTheRestIsListed)
{
    // Pictures outside the chosen folder, and one inside it.
    const QString outside = TestFiles::newFolder(QStringLiteral("elsewhere"));
    writePicture(outside + QStringLiteral("/Teak_l.png"), Qt::darkGreen);
    writePicture(outside + QStringLiteral("/Pine_l.png"), Qt::green);
    const QString root = TestFiles::newFolder(QStringLiteral("old")) + QStringLiteral("/Linked");
    const QString set = root + QStringLiteral("/Classics");
    writePicture(set + QStringLiteral("/Oak_l.png"), Qt::darkRed);
    // Ash lies in Spare and is also linked from Classics. That link stays inside the chosen folder
    // and is still not followed, so Ash arrives once, from Spare.
    writePicture(root + QStringLiteral("/Spare/Ash_l.png"), Qt::gray);
    // Opening a pipe for reading normally waits until something opens it for writing, so an
    // importer that tried to read this entry would hang the test. The kind of entry has to be
    // checked first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(set + QStringLiteral("/Pipe_l.png")).constData(), 0600), 0);
    QDir().mkpath(set + QStringLiteral("/Folder_l.png"));

    // Entries that are not what they seem; each is left out and listed.
    const struct {
        QString link;   // made as a symbolic link to target
        QString target;
        QString listed; // the report's line
    } links[] = {
        {root + QStringLiteral("/Outside"), outside, QStringLiteral("Outside: a link, not followed")},
        {set + QStringLiteral("/Pine_l.png"), outside + QStringLiteral("/Pine_l.png"),
         QStringLiteral("Classics/Pine_l.png: a link, not followed")},
        {set + QStringLiteral("/Ash_l.png"), root + QStringLiteral("/Spare/Ash_l.png"),
         QStringLiteral("Classics/Ash_l.png: a link, not followed")},
        {root + QStringLiteral("/Etc"), QStringLiteral("/etc"), QStringLiteral("Etc: a link, not followed")},
    };
    for (const auto& l : links)
        ASSERT_TRUE(QFile::link(l.target, l.link)) << l.link.toStdString();

    // Chosen through a link of its own: the user's choice is followed.
    const QString chosen = TestFiles::newFolder(QStringLiteral("chosen")) + QStringLiteral("/Linked");
    ASSERT_TRUE(QFile::link(root, chosen));
    GMImportOldCollections importer(scriptedAlerts(), settings);
    importer.setMoc(library.moc());
    ASSERT_TRUE(importer.importCollectionFromPath(chosen));

    QStringList listed;
    for (const auto& l : links)
        listed.append(l.listed);
    listed.append(QStringLiteral("Classics/Folder_l.png: not a regular file"));
    listed.append(QStringLiteral("Classics/Pipe_l.png: not a regular file"));
    // Here contains is asked of the list and not of a joined text, so each entry must match as a
    // whole line. Four links and two odd entries make 6 lines, and the size check rules out any
    // further one.
    for (const QString& line : listed)
        EXPECT_TRUE(importer.report().skipped.contains(line)) << line.toStdString();
    EXPECT_EQ(importer.report().skipped.size(), listed.size()) << importer.report().skipped.join(u'\n').toStdString();
    EXPECT_TRUE(importer.reportText().contains(QStringLiteral("Outside: a link, not followed")));

    // Only the frames of pictures that lie in the chosen folder's own set folders.
    EXPECT_TRUE(frameNamed(QStringLiteral("Oak")));
    EXPECT_TRUE(frameNamed(QStringLiteral("Ash"))) << "from its own set folder, Spare";
    for (const char* absent : {"Teak", "Pine", "Pipe", "Folder"})
        EXPECT_EQ(frameNamed(QString::fromUtf8(absent)), nullptr) << absent;
    EXPECT_EQ(importer.report().sets, 2); // Classics and Spare
}

TEST_F(GMImportOldCollectionsTest, OptionsApplyOnlyWhenGiven)
{
    const QString root = TestFiles::newFolder(QStringLiteral("old")) + QStringLiteral("/Plain");
    writePicture(root + QStringLiteral("/Set/Pine_r.png"), Qt::darkGreen);
    // Neither setURL nor setUseFilenameAsCatalogRef is called, so both fields must stay empty
    // although the author is set.
    GMImportOldCollections importer(scriptedAlerts(), settings);
    importer.setMoc(library.moc());
    importer.setAuthor(QStringLiteral("Someone"));
    ASSERT_TRUE(importer.importCollectionFromPath(root));
    Frame* pine = frameNamed(QStringLiteral("Pine"));
    ASSERT_TRUE(pine);
    EXPECT_TRUE(pine->url().isEmpty()) << "an empty URL is not given";
    EXPECT_TRUE(pine->catalogRef().isEmpty());
    EXPECT_EQ(pine->author(), QStringLiteral("Someone"));
    // One of each is named in the singular.
    EXPECT_EQ(importer.reportText(), QStringLiteral("Imported the collection \"Plain\": 1 set, 1 frame and 1 picture."));
}

TEST_F(GMImportOldCollectionsTest, AFolderThatCannotBeReadStopsWithTheErrorShown)
{
    GMImportOldCollections importer(scriptedAlerts(), settings);
    importer.setMoc(library.moc());
    EXPECT_FALSE(importer.importCollectionFromPath(TestFiles::newFolder() + QStringLiteral("/missing")));
    EXPECT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_EQ(fetchObjectsOfEntityNamed(library.moc(), FrameCollection::entityName(), {})->size(), 0);
    // Without setMoc there is no library to fill, so even a good folder is refused.
    GMImportOldCollections noLibrary(scriptedAlerts(), settings);
    EXPECT_FALSE(noLibrary.importCollectionFromPath(makeOldCollection()));
}

TEST_F(GMImportOldCollectionsTest, TheAdminImportWindowRunsTheImportAndShowsWhatHappened)
{
    const QString root = makeOldCollection();
    GMAdminController admin(library.moc(), scriptedAlerts(), settings);
    admin.importv2Collection();
    // A URL made of blanks counts as not given, so the frame's URL must come out empty.
    admin.URL()->setText(QStringLiteral("  "));
    admin.useAsCatalogRef()->setChecked(true);
    // This chooser answers at once, inside browseAndStartImport, so the import has ended when that
    // call returns and no waiting is needed.
    admin.setFolderChooser([&](QWidget*, const QString&, const QString&, std::function<void(const QString&)> done) {
        done(root);
    });
    admin.browseAndStartImport();
    Frame* oak = frameNamed(QStringLiteral("Oak"));
    ASSERT_TRUE(oak);
    // The test sets no author; this one is what the window supplies by itself.
    EXPECT_EQ(oak->author(), QStringLiteral("Tolvane Software"));
    EXPECT_EQ(oak->catalogRef(), QStringLiteral("Oak"));
    EXPECT_TRUE(oak->url().isEmpty());
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("Import finished"));
    EXPECT_TRUE(scriptedAlerts().alerts[0].message.contains(QStringLiteral("Heritage")));
    EXPECT_TRUE(scriptedAlerts().alerts[0].message.contains(QStringLiteral("Modern/X")));

    // Cancelling the folder panel imports nothing.
    admin.setFolderChooser([](QWidget*, const QString&, const QString&, std::function<void(const QString&)>) {});
    // The chooser never calls done, which is how a cancelled panel looks to the controller. The
    // count stays at the one collection of the first run.
    admin.browseAndStartImport();
    EXPECT_EQ(fetchObjectsOfEntityNamed(library.moc(), FrameCollection::entityName(), {})->size(), 1);
}
