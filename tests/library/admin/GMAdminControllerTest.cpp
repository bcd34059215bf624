/*
 * Drives the admin export controller against a small library with fixed change dates and checks
 * the files it writes, the dates it stores and the alerts it shows. SetUp opens the export window
 * and points it at a target folder; a test then sets the since date, selects collections, and
 * starts the export, in that order, because setting the date makes a selection of its own. The
 * clock is the member `now`, so file stamps are exact. Other tests read the exported files back
 * into a second library, or check the menu, the folder chooser and the keys that close the
 * windows.
 */
#include "GMAdminController.h"

#include "AppSettings.h"
#include "LibraryFixture.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTableWidget>

namespace {

// The GUIDs run in the order the collections are made, which is the reverse of their order by
// name. A table sorted by GUID or left in creation order would thus fail the check for Mats,
// Metal, Wood.
const QString kWood = QStringLiteral("C0000000-0000-0000-0000-00000000000A");
const QString kMetal = QStringLiteral("C0000000-0000-0000-0000-00000000000B");
const QString kMats = QStringLiteral("C0000000-0000-0000-0000-00000000000C");

// Three collections around a since date of 1 January 2020:
//  Wood  (changed) with two changed sets, three changed frames and one frame
//        changed exactly at the since date;
//  Metal (unchanged) whose unchanged set holds one changed frame;
//  Mats  (changed) with a changed set and a changed colour-mat frame.
class GMAdminControllerTest : public testing::Test {
protected:
    // The order of the last steps matters: the clock is set before any export can ask for the
    // time, and the path is filled in once the window has been opened.
    void SetUp() override
    {
        oak = library.image(QStringLiteral("10000000-0000-0000-0000-000000000001.png"), QStringLiteral("oak.png"));
        // No frame uses this picture, which lets a test show that pictures are exported whether
        // used or not. Its upper-case suffix must survive in the file name.
        library.image(QStringLiteral("10000000-0000-0000-0000-000000000002.JPG"), QStringLiteral("unused.jpg"));
        FrameCollection* wood = library.collection(QStringLiteral("Wood"), kWood, after);
        FrameSet* classic = library.set(wood, QStringLiteral("Classic"), QStringLiteral("5E000000-0000-0000-0000-000000000001"), after);
        FrameSet* rustic = library.set(wood, QStringLiteral("Rustic"), QStringLiteral("5E000000-0000-0000-0000-000000000002"), after);
        library.frame(classic, QStringLiteral("Oak"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000001"), after, oak);
        library.frame(classic, QStringLiteral("Ash"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000002"), after, oak);
        library.frame(rustic, QStringLiteral("Barn"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000003"), after, oak);
        library.frame(rustic, QStringLiteral("Exactly"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000004"), since, oak);
        FrameCollection* metal = library.collection(QStringLiteral("Metal"), kMetal, before);
        FrameSet* gold = library.set(metal, QStringLiteral("Gold"), QStringLiteral("5E000000-0000-0000-0000-000000000003"), before);
        library.frame(gold, QStringLiteral("Bead"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000005"), after, oak);
        library.frame(gold, QStringLiteral("Rope"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000006"), before, oak);
        FrameCollection* mats = library.collection(QStringLiteral("Mats"), kMats, after);
        FrameSet* colours = library.set(mats, QStringLiteral("Colours"), QStringLiteral("5E000000-0000-0000-0000-000000000004"), after);
        library.frame(colours, QStringLiteral("Burgundy"), QStringLiteral("Color Mat"), QStringLiteral("F0000000-0000-0000-0000-000000000007"), after);

        admin = std::make_unique<GMAdminController>(library.moc(), scriptedAlerts(), settings);
        admin->setClock([this] { return now; });
        admin->exportDatabaseUpdates();
        admin->pathTextField()->setText(root);
    }

    // The row in the controller's list, which is also the table's row; -1 when no collection has
    // that name.
    int rowOf(const QString& name) const
    {
        for (int row = 0; row < admin->collections().size(); ++row)
            if (admin->collections()[row]->name() == name)
                return row;
        return -1;
    }
    // Opening the window and setDateSince() both select the changed collections, so the selection
    // is cleared first. Otherwise asking for Metal alone would leave Mats and Wood selected too.
    // Call it after setDateSince(), not before.
    void select(const QStringList& names)
    {
        admin->collectionsTableView()->clearSelection();
        for (const QString& name : names)
            admin->collectionsTableView()->selectRow(rowOf(name));
    }
    // Names begin with the stamp for collections, sets and frames, so name order is stamp order
    // there. A folder that does not exist gives an empty list.
    QStringList files(const QString& folder) const
    {
        return QDir(root + QLatin1Char('/') + folder).entryList(QDir::Files, QDir::Name);
    }

    LibraryFixture library;
    // A settings file in a new folder for each test, so no since date, export path or last stamp
    // carries over.
    AppSettings settings{TestFiles::newFolder() + QStringLiteral("/settings.ini")};
    FrameImage* oak = nullptr;
    const QDateTime before = LibraryFixture::utc(2019, 6, 1);
    const QDateTime since = LibraryFixture::utc(2020, 1, 1);
    const QDateTime after = LibraryFixture::utc(2021, 3, 4, 5, 6, 7);
    // The 250 ms are there on purpose: stamps are cut to whole seconds, 14:03:09, while the since
    // date stored after an export keeps the milliseconds.
    QDateTime now = QDateTime(QDate(2024, 5, 7), QTime(14, 3, 9, 250), QTimeZone::utc());
    // Nothing here creates the "updates" folder, so a successful export has to. Its parent belongs
    // to the test as well, which lets a test look for files written outside the root.
    QString root = TestFiles::newFolder(QStringLiteral("tree")) + QStringLiteral("/updates");
    std::unique_ptr<GMAdminController> admin;
};

} // namespace

TEST_F(GMAdminControllerTest, OpeningListsCollectionsByNameWithTheirCountsAndSelectsTheChangedOnes)
{
    // No since date stored yet: everything after 2001-01-01 counts.
    EXPECT_EQ(admin->dateSince(), LibraryFixture::utc(2001, 1, 1));
    ASSERT_EQ(admin->collections().size(), 3);
    EXPECT_EQ(admin->tableObjectValue(QStringLiteral("name"), 0).toString(), QStringLiteral("Mats"));
    EXPECT_EQ(admin->tableObjectValue(QStringLiteral("name"), 1).toString(), QStringLiteral("Metal"));
    EXPECT_EQ(admin->tableObjectValue(QStringLiteral("name"), 2).toString(), QStringLiteral("Wood"));
    // Counts follow the rows and take in the collection itself, its sets and its frames: Mats
    // 1+1+1, Metal 1+1+2, Wood 1+2+4.
    EXPECT_EQ(admin->countsOfItems(), (QList<qint64>{3, 4, 7}));

    admin->setDateSince(since);
    // Metal keeps only Bead, and Wood loses Exactly, which was changed at the since date itself.
    EXPECT_EQ(admin->countsOfItems(), (QList<qint64>{3, 1, 6}));
    EXPECT_EQ(admin->collectionsTableView()->item(2, 1)->text(), QStringLiteral("6"));
    // Metal is selected too, although neither the collection nor its set has changed: one changed
    // frame is enough for a count above zero.
    EXPECT_EQ(admin->collectionsTableView()->selectionModel()->selectedRows().size(), 3);

    // The since date now equals the newest change date, and since only later changes count,
    // nothing is left to select.
    admin->setDateSince(after);
    EXPECT_EQ(admin->countsOfItems(), (QList<qint64>{0, 0, 0}));
    EXPECT_TRUE(admin->collectionsTableView()->selectionModel()->selectedRows().isEmpty());

    // The date picker edits the since date (in UTC).
    admin->datePicker()->setDateTime(before);
    EXPECT_EQ(admin->dateSince(), before);
    // Metal, Gold and Rope are dated exactly at this since date and drop out, leaving Bead.
    // Exactly is dated 2020, so Wood is back at seven.
    EXPECT_EQ(admin->countsOfItems(), (QList<qint64>{3, 1, 7})) << "a record changed at the since date is not later";
}

// One counter runs through the whole export: Wood takes second 09, its two sets 10 and 11, its
// three frames 12 to 14. The names therefore sort parents before their children.
TEST_F(GMAdminControllerTest, StampsEachRecordOneSecondApartInTheOrderCollectionSetsFrames)
{
    admin->setDateSince(since);
    select({QStringLiteral("Wood")});
    const auto result = admin->startExport();
    ASSERT_TRUE(result.succeeded()) << result.failures.join('\n').toStdString();
    // One collection, two sets and three frames make the six that the table counts for Wood.
    EXPECT_EQ(result.collections, 1);
    EXPECT_EQ(result.sets, 2);
    EXPECT_EQ(result.frames, 3);

    EXPECT_EQ(files(QStringLiteral("Collections")), QStringList{QStringLiteral("20240507-140309-") + kWood});
    const QStringList sets = files(QStringLiteral("Sets"));
    ASSERT_EQ(sets.size(), 2);
    EXPECT_TRUE(sets[0].startsWith(QStringLiteral("20240507-140310-")));
    EXPECT_TRUE(sets[1].startsWith(QStringLiteral("20240507-140311-")));
    const QStringList frames = files(QStringLiteral("Frames"));
    ASSERT_EQ(frames.size(), 3);
    QStringList frameStamps;
    // The first 15 characters are the stamp: eight digits of date, a hyphen and six digits of
    // time. Which frame gets which second is left open.
    for (const QString& name : frames)
        frameStamps.append(name.left(15));
    EXPECT_EQ(frameStamps, (QStringList{QStringLiteral("20240507-140312"), QStringLiteral("20240507-140313"),
                                        QStringLiteral("20240507-140314")}));
    EXPECT_FALSE(frames.join(QString()).contains(QStringLiteral("F0000000-0000-0000-0000-000000000004")))
        << "a record changed exactly at the since date is not exported";
    // Both ends are whole seconds; six records starting at 09 end at 14.
    EXPECT_EQ(result.firstStamp, LibraryFixture::utc(2024, 5, 7, 14, 3, 9));
    EXPECT_EQ(result.lastStamp, LibraryFixture::utc(2024, 5, 7, 14, 3, 14));

    // Record files are XML property lists of the records' dictionary form.
    const auto collection = PropertyList::fromFile(root + QStringLiteral("/Collections/") + files(QStringLiteral("Collections"))[0]);
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Wood"));
    QFile raw(root + QStringLiteral("/Sets/") + sets[0]);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Looks at the raw bytes, because reading through PropertyList would not show which format the
    // file is in.
    EXPECT_TRUE(raw.readAll().startsWith("<?xml"));
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("Export finished"));
}

TEST_F(GMAdminControllerTest, TheSelectionDecidesWhatIsWrittenAndEveryFrameImageGoesOut)
{
    admin->setDateSince(since);
    select({QStringLiteral("Metal")}); // unchanged itself, one changed frame; Mats and Wood left out
    const auto result = admin->startExport();
    ASSERT_TRUE(result.succeeded());
    EXPECT_TRUE(files(QStringLiteral("Collections")).isEmpty());
    EXPECT_TRUE(files(QStringLiteral("Sets")).isEmpty());
    // The frame gets the very first stamp, so the collection and set that were not written used up
    // none.
    EXPECT_EQ(files(QStringLiteral("Frames")),
              QStringList{QStringLiteral("20240507-140309-F0000000-0000-0000-0000-000000000005")});
    // Picture records are named by GUID alone, without a stamp, and follow neither the selection
    // nor the since date.
    EXPECT_EQ(files(QStringLiteral("FrameImages")),
              (QStringList{QStringLiteral("10000000-0000-0000-0000-000000000001.png"),
                           QStringLiteral("10000000-0000-0000-0000-000000000002.JPG")}));
    const auto image = PropertyList::fromFile(root + QStringLiteral("/FrameImages/10000000-0000-0000-0000-000000000002.JPG"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->toMap().value(QStringLiteral("filename")).toString(), QStringLiteral("unused.jpg"));

    // The export's start time becomes the since date the window proposes next.
    EXPECT_EQ(settings.adminSinceDate(), now);
    admin->exportDatabaseUpdates();
    EXPECT_EQ(admin->dateSince(), now);
    EXPECT_EQ(settings.adminExportPath().isEmpty(), true)
        << "typing into the field is what writes the path; setting it in code does not";
}

// A new export starts at the clock or one second after the last stamp used, whichever is later.
// Two exports close together therefore cannot give out the same stamp.
TEST_F(GMAdminControllerTest, StampsNeverRepeatAcrossExports)
{
    admin->setDateSince(since);
    select({QStringLiteral("Wood")});
    const auto first = admin->startExport();
    ASSERT_TRUE(first.succeeded());
    // A second export a second later, still inside the first one's stamps.
    now = now.addSecs(1);
    // A successful export moves the stored since date to its start, so the date is put back to
    // 2020 to make the records of 2021 count again.
    admin->setDateSince(since);
    select({QStringLiteral("Mats")});
    const auto second = admin->startExport();
    ASSERT_TRUE(second.succeeded());
    // The clock says 14:03:10, but the first export used 09 to 14, so this one starts at 15.
    EXPECT_EQ(second.firstStamp, first.lastStamp.addSecs(1));
    EXPECT_EQ(files(QStringLiteral("Collections")).last(), QStringLiteral("20240507-140315-") + kMats);

    // Much later the clock leads again.
    now = LibraryFixture::utc(2024, 6, 1, 8, 0, 0);
    admin->setDateSince(since);
    select({QStringLiteral("Mats")});
    // The last stamp lies in May, so the clock in June is later and is used as it stands.
    EXPECT_EQ(admin->startExport().firstStamp, now);
}

TEST_F(GMAdminControllerTest, AnUnsafeGUIDIsNeverWrittenAndTheSinceDateStays)
{
    // Gold itself is unchanged, so a changed frame added to it is exported alone, next to Bead.
    FrameSet* gold = FrameSet::frameSetWithGUID(QStringLiteral("5E000000-0000-0000-0000-000000000003"), library.moc());
    library.frame(gold, QStringLiteral("Escape"), QStringLiteral("Moulding"), QStringLiteral("../../escaped"), after, oak);
    // This GUID and the empty one below belong to pictures, which go out with any selection, so
    // both are met although only Metal is chosen.
    library.image(QStringLiteral("../evil.png"), QStringLiteral("evil"));
    library.image(QString(), QStringLiteral("empty"));
    // A stored date different from both the clock and the date set below, so the check at the end
    // can tell whether the export touched it.
    settings.setAdminSinceDate(before);
    admin->exportDatabaseUpdates();
    admin->pathTextField()->setText(root);
    admin->setDateSince(since);
    select({QStringLiteral("Metal")});
    const auto result = admin->startExport();
    EXPECT_FALSE(result.succeeded());
    // One frame and two pictures are refused, each reported by itself, and the export goes on:
    // Bead is still written.
    EXPECT_EQ(result.failures.size(), 3);
    EXPECT_EQ(result.frames, 1);
    EXPECT_EQ(files(QStringLiteral("Frames")).size(), 1);
    // The places the GUIDs would lead to if joined to a folder as they are: from FrameImages,
    // "../evil.png" ends in the root, and from Frames, "../../escaped" ends beside the root.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/escaped")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/evil.png")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root).dir().filePath(QStringLiteral("escaped"))));
    EXPECT_EQ(settings.adminSinceDate(), before)
        << "a failed export leaves its changes for the next one";
    // Bead was written with a stamp, so a later export must start after it even though the since
    // date has not moved.
    EXPECT_EQ(settings.adminLastExportStamp(), result.lastStamp)
        << "its stamps are used all the same";
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("Export failed"));
    EXPECT_TRUE(scriptedAlerts().alerts[0].message.contains(QStringLiteral("../../escaped")));
}

// Three paths that cannot serve as a target: an empty one, a relative one, and one where a plain
// file already stands.
TEST_F(GMAdminControllerTest, AFolderThatCannotBeUsedIsReportedAndNothingIsWritten)
{
    const QString file = TestFiles::newFolder() + QStringLiteral("/plain-file");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& path : {QString(), QStringLiteral("relative/folder"), file}) {
        // Cleared in each round, so that the count of one below means one alert for this path.
        scriptedAlerts().alerts.clear();
        admin->pathTextField()->setText(path);
        const auto result = admin->startExport();
        EXPECT_FALSE(result.succeeded()) << path.toStdString();
        EXPECT_EQ(result.collections + result.sets + result.frames + result.frameImages, 0);
        EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
        // This test never stores a since date, so an invalid one here means the failed export did
        // not store one either.
        EXPECT_FALSE(settings.adminSinceDate().isValid());
    }
}

// Reads the exported files back directly, without a server or an update run, so a difference found
// here lies in the record files or in the code that reads them.
TEST_F(GMAdminControllerTest, ExportedRecordsReadBackIntoAFreshLibraryAsTheyWere)
{
    // A date before every change in the library, so all records are exported, the unchanged ones
    // of Metal included.
    admin->setDateSince(LibraryFixture::utc(2001, 1, 1));
    select({QStringLiteral("Mats"), QStringLiteral("Metal"), QStringLiteral("Wood")});
    ASSERT_TRUE(admin->startExport().succeeded());

    // Its records find their pictures where the library's are.
    auto fresh = LibraryFixture::open(TestFiles::newFolder(QStringLiteral("fresh")) + QStringLiteral("/GMLibrary.db"),
                                      library.graphics);
    // Pictures go in first, because frames refer to them. Their GUID is the file name; the record
    // is read only for the display name.
    for (const QString& name : files(QStringLiteral("FrameImages"))) {
        const auto record = PropertyList::fromFile(root + QStringLiteral("/FrameImages/") + name);
        ASSERT_TRUE(record);
        FrameImage::insertFrameImageWithGUID(name, record->toMap().value(QStringLiteral("filename")).toString(), fresh.get());
    }
    // Takes the folder and the matching fromDictionary function, and applies it to each file in
    // name order. A failed check leaves only the lambda.
    auto read = [&](const QString& folder, auto reader) {
        for (const QString& name : files(folder)) {
            const auto record = PropertyList::fromFile(root + QLatin1Char('/') + folder + QLatin1Char('/') + name);
            ASSERT_TRUE(record);
            ASSERT_TRUE(reader(record->toMap(), fresh.get())) << name.toStdString();
        }
    };
    // Parents before children: a set's record names its collection by GUID, and a frame's record
    // names its set.
    read(QStringLiteral("Collections"), &FrameCollection::fromDictionary);
    read(QStringLiteral("Sets"), &FrameSet::fromDictionary);
    read(QStringLiteral("Frames"), &Frame::fromDictionary);

    // Sorted by GUID so that both libraries can be compared index by index. value() throws when
    // the fetch failed, so a failure is not taken for an empty library.
    auto all = [](ManagedObjectContext* moc, const QString& entity) {
        return fetchObjectsOfEntityNamed(moc, entity, {SortDescriptor{QStringLiteral("guid"), true, {}}}, {}).value();
    };
    const auto frames = all(library.moc(), Frame::entityName());
    const auto copies = all(fresh.get(), Frame::entityName());
    ASSERT_EQ(frames.size(), copies.size());
    for (qsizetype i = 0; i < frames.size(); ++i)
        EXPECT_EQ(static_cast<Frame*>(frames[i])->asDictionary(), static_cast<Frame*>(copies[i])->asDictionary());
    // For sets and collections the number and the names are compared; frames were compared above
    // by their whole dictionary.
    for (const QString& entity : {FrameSet::entityName(), FrameCollection::entityName()}) {
        const auto a = all(library.moc(), entity);
        const auto b = all(fresh.get(), entity);
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i]->valueForKey(QStringLiteral("name")), b[i]->valueForKey(QStringLiteral("name")));
    }
    Frame* mat = Frame::frameWithGUID(QStringLiteral("F0000000-0000-0000-0000-000000000007"), fresh.get());
    ASSERT_TRUE(mat);
    // Checks the colour itself, which a comparison of two dictionaries cannot do if both lack it.
    EXPECT_EQ(mat->valueForAttribute(QStringLiteral("Mat color")).value<QColor>(), QColor(110, 30, 44));
}

TEST_F(GMAdminControllerTest, TheAdminMenuAndTheImportWindow)
{
    // A bar with one menu already in it shows that the admin menu is added after the others and
    // replaces none.
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    admin->createAdminMenu(&bar);
    ASSERT_EQ(bar.actions().size(), 2);
    QAction* item = bar.actions().last();
    EXPECT_EQ(item->text().remove(QLatin1Char('&')), QStringLiteral("Admin"));
    EXPECT_EQ(item->text(), QStringLiteral("&Admin")) << "no other menu title has the mnemonic A";
    QStringList titles;
    QSet<QChar> mnemonics;
    for (QAction* action : item->menu()->actions()) {
        titles.append(action->text().remove(QLatin1Char('&')));
        EXPECT_TRUE(action->shortcut().isEmpty());
        const qsizetype at = action->text().indexOf(QLatin1Char('&'));
        // Without a mnemonic indexOf() gives -1, and the lines below would take the first letter
        // of the title for one. The letter is lower-cased because mnemonics do not depend on case.
        ASSERT_GE(at, 0) << action->text().toStdString() << " has a mnemonic";
        EXPECT_FALSE(mnemonics.contains(action->text().at(at + 1).toLower())) << action->text().toStdString();
        mnemonics.insert(action->text().at(at + 1).toLower());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Export database updates"), QStringLiteral("Import v2 Collection"),
                                   QStringLiteral("Export frames for web")}));

    // Puts both things the import item must deal with into the opposite state: the export window
    // hidden, which has to stay so, and the box ticked, which has to be cleared.
    admin->window()->hide();
    admin->useAsCatalogRef()->setChecked(true);
    item->menu()->actions()[1]->trigger();
    EXPECT_TRUE(admin->importWindow()->isVisible());
    EXPECT_FALSE(admin->window()->isVisible()) << "the export window is loaded, not shown";
    EXPECT_EQ(admin->author()->text(), QStringLiteral("Tolvane Software"));
    EXPECT_FALSE(admin->useAsCatalogRef()->isChecked());

    // Choosing a folder: the path is remembered and shown.
    const QString chosen = TestFiles::newFolder(QStringLiteral("chosen"));
    // Stands in for the folder dialog and answers at once through `done`. It must be offered the
    // path now in the field as its starting place.
    admin->setFolderChooser(
        [&](QWidget*, const QString& start, const QString&, std::function<void(const QString&)> done) {
            EXPECT_EQ(start, root);
            done(chosen);
        });
    admin->browseForTargetFolder();
    EXPECT_EQ(admin->pathTextField()->text(), chosen);
    // Unlike setText() in code, choosing a folder does write the path to the settings.
    EXPECT_EQ(settings.adminExportPath(), chosen);
}

// The admin windows close with Escape and with the Close key.
TEST_F(GMAdminControllerTest, TheAdminWindowsCloseWithEscapeAndTheCloseKey)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (QWidget* window : {admin->window(), admin->importWindow()}) {
        for (const auto& key : keys) {
            SCOPED_TRACE(window->objectName().toStdString() + " " + key.name);
            // Shown again in each round, because the key before has hidden the window.
            window->show();
            window->activateWindow();
            // Shortcuts and focus depend on the active window, so the key is held back until the
            // window system has made it active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            // The key goes to the widget with the focus, as a real key press would, so a field
            // that kept the key for itself would make the test fail. The window takes it when
            // nothing has the focus.
            QWidget* target = window->focusWidget() ? window->focusWidget() : window;
            QTest::keyClick(target, key.key, key.modifiers);
            EXPECT_FALSE(window->isVisible());
        }
    }
}
