/*
 * Checks how the application's stores are first filled, opened, saved and reported on when they
 * fail, using real SQLite files in test folders. The fixture builds a small bundle of starter
 * files and points the resource lookup at it, and makeStores() gives stores with a hand-driven
 * clock and counters in place of quitting. A test prepares the data folder before it asks for a
 * context, and plays a later run by destroying the stores and making new ones on the same folder.
 * Timing tests let the event loop run after a change before they move the clock. The last two
 * tests go through AppDelegate, one of them from a worker thread.
 */
#include "AppDelegate.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "DistantPast.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FramesModel.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "SaveScheduler.h"
#include "ScriptedAlertPresenter.h"
#include "TemplatesModel.h"
#include "TestFiles.h"
#include "ThreadHelpers.h"
#include "UndoManager.h"
#include "Variation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <atomic>
#include <map>

namespace {

// A scheduler with its own clock, advanced by the test.
class ManualScheduler : public SaveScheduler {
public:
    // A second call for the same key overwrites the first, so the wait starts over. With the clock
    // at 2000 and a delay of 5000 the action is due at 7000.
    void schedule(const void* key, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        pending[key] = {now + delay.count(), std::move(action)};
    }
    void cancel(const void* key) override { pending.erase(key); }
    // Jumps straight to the new time and then runs what is due, in the order of the keys rather
    // than of the due times. An action due exactly now runs too.
    void advance(qint64 milliseconds)
    {
        now += milliseconds;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.first <= now) {
                // The entry is taken out before its action runs, so an action that schedules the
                // same key again does not lose the new entry.
                auto action = std::move(it->second.second);
                it = pending.erase(it);
                action();
            } else {
                ++it;
            }
        }
    }
    qint64 now = 0;
    // Due time and action by key. The pointers serve only as identities and are never followed.
    std::map<const void*, std::pair<qint64, std::function<void()>>> pending;
};

// Creates missing parent folders and replaces earlier content; with an empty array it leaves a
// file of zero bytes.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file reads as empty, so a comparison with real content fails for it as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bundle the stores copy from, made by the test: a starter library with
// one frame named "Trial", one graphic, and a templates store with one template.
class AppStoresTest : public testing::Test {
protected:
    QString bundle = TestFiles::newFolder(QStringLiteral("bundle"));
    // Only the parent folder exists at first; the application's own folder is missing, as on a
    // first run.
    QString support = TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3");

    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(TestFiles::sourceDir() + QStringLiteral("/resources/FrameTypes"),
                                bundle + QStringLiteral("/FrameTypes")));
        {
            // The block closes the database before the stores copy its file. The templates store
            // below is made the same way.
            ManagedObjectContext library(FramesModel(),
                                         ObjectStore::openSQLite(bundle + QStringLiteral("/GMLibrary_trial.db"), FramesModel()));
            Frame::insertInManagedObjectContext(&library)->setName(QStringLiteral("Trial"));
            ASSERT_TRUE(library.save());
        }
        writeFile(bundle + QStringLiteral("/Frames_trial/ABC.png"), "graphic");
        // The nested file shows that the graphics are copied with their subfolders.
        writeFile(bundle + QStringLiteral("/Frames_trial/sub/DEF.png"), "nested");
        {
            ManagedObjectContext templates(TemplatesModel(),
                                           ObjectStore::openSQLite(bundle + QStringLiteral("/GMTemplates.db"), TemplatesModel()));
            Variation::insertInManagedObjectContext(&templates)->setName(QStringLiteral("Preset"));
            ASSERT_TRUE(templates.save());
        }
        BundleResources::setDirectoryOverride(bundle);
    }
    void TearDown() override { BundleResources::setDirectoryOverride(QString()); }

    // The stores own the scheduler. The pointer handed out is borrowed and valid only as long as
    // they live.
    std::unique_ptr<AppStores> makeStores(ManualScheduler** scheduler = nullptr)
    {
        auto stores = std::make_unique<AppStores>(support, scriptedAlerts());
        auto manual = std::make_unique<ManualScheduler>();
        if (scheduler)
            *scheduler = manual.get();
        stores->setSaveScheduler(std::move(manual));
        // A fatal failure only raises counters here; the real handlers would open a page and end
        // the test program.
        stores->setFatalFailureHandlers([this](const QUrl&) { ++supportPagesOpened; }, [this] { ++terminations; });
        return stores;
    }
    // Sorted, because a fetch without a sort order promises none. A failed fetch gives an empty
    // list and so fails any comparison that expects names.
    static QStringList names(ManagedObjectContext* context, const QString& entity)
    {
        QStringList list;
        for (ManagedObject* object : fetchObjectsOfEntityNamed(context, entity, {}).value_or(QList<ManagedObject*>()))
            list << object->valueForKey(QStringLiteral("name")).toString();
        list.sort();
        return list;
    }
    int supportPagesOpened = 0;
    int terminations = 0;
};

} // namespace

TEST_F(AppStoresTest, FirstRunCopiesTheStarterFilesAndLaterRunsCopyNothing)
{
    struct Case {
        const char* name;
        bool libraryPresent;
        bool framesPresent;
        bool stalePartial;
        bool emptyStoreFiles = false; // files that hold nothing stand for the stores
    } cases[] = {
        {"empty folder", false, false, false},
        {"library without graphics", true, false, false},
        {"graphics without library", false, true, false},
        {"interrupted copy", false, false, true},
        {"store files that hold nothing", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same folder, so each one starts by emptying it.
        QDir(support).removeRecursively();
        if (c.libraryPresent) {
            QDir().mkpath(support);
            // Lives only in this block, so the user's library is closed again before the stores
            // open it.
            ManagedObjectContext own(FramesModel(), ObjectStore::openSQLite(support + QStringLiteral("/GMLibrary.db"), FramesModel()));
            Frame::insertInManagedObjectContext(&own)->setName(QStringLiteral("Mine"));
            ASSERT_TRUE(own.save());
        }
        if (c.framesPresent)
            writeFile(support + QStringLiteral("/Frames/MINE.png"), "mine");
        if (c.emptyStoreFiles) {
            // SQLite accepts a file of zero bytes as an empty database, so opening it would
            // succeed without any content. Such a file must count as missing and be replaced by
            // the starter copy.
            writeFile(support + QStringLiteral("/GMLibrary.db"), {});
            writeFile(support + QStringLiteral("/GMTemplates.db"), {});
        }
        if (c.stalePartial) {
            // What an interrupted copy leaves under its temporary names. The content is cut short,
            // so it would show if it were taken for the finished file.
            writeFile(support + QStringLiteral("/GMLibrary.db.partial"), "half a datab");
            writeFile(support + QStringLiteral("/Frames.partial/ABC.png"), "gra");
        }

        auto stores = makeStores();
        ManagedObjectContext* library = stores->managedObjectContext();
        ASSERT_TRUE(library);
        ASSERT_TRUE(stores->templatesManagedObjectContext());
        // Library and graphics are decided separately: a library that is there keeps "Mine" even
        // while the graphics are copied.
        EXPECT_EQ(names(library, QStringLiteral("Frame")),
                  QStringList{c.libraryPresent ? QStringLiteral("Mine") : QStringLiteral("Trial")});
        if (c.framesPresent) {
            // A graphics folder that exists is left whole: the starter picture is not added beside
            // MINE.png.
            EXPECT_EQ(QDir(support + QStringLiteral("/Frames")).entryList(QDir::Files), QStringList{QStringLiteral("MINE.png")});
        } else {
            EXPECT_EQ(readFile(support + QStringLiteral("/Frames/ABC.png")), QByteArray("graphic"));
            EXPECT_EQ(readFile(support + QStringLiteral("/Frames/sub/DEF.png")), QByteArray("nested"));
        }
        EXPECT_EQ(names(stores->templatesManagedObjectContext(), QStringLiteral("Variation")),
                  QStringList{QStringLiteral("Preset")});
        EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/GMLibrary.db.partial")));
        EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/Frames.partial")));
        EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
        EXPECT_TRUE(scriptedAlerts().errors.isEmpty());

        // The next start copies nothing: its own changes are kept.
        Frame::insertInManagedObjectContext(library)->setName(QStringLiteral("Added"));
        // Saved by hand, since nobody moves the manual clock in this test and a delayed save would
        // never come.
        ASSERT_TRUE(library->save());
        stores.reset();
        // The bundle's picture now differs, so a second copy would be noticed.
        writeFile(bundle + QStringLiteral("/Frames_trial/ABC.png"), "changed in the bundle");
        auto again = makeStores();
        // The frame from the start of the case and "Added"; a new copy of the starter library
        // would bring back one.
        EXPECT_EQ(names(again->managedObjectContext(), QStringLiteral("Frame")).size(), 2);
        if (!c.framesPresent)
            EXPECT_EQ(readFile(support + QStringLiteral("/Frames/ABC.png")), QByteArray("graphic"));
        // SetUp runs once for the whole test, so the next case needs the bundle as it was.
        writeFile(bundle + QStringLiteral("/Frames_trial/ABC.png"), "graphic");
    }
}

// A link to nothing in place of a store file, or of the frame-graphics
// folder, is what the user put there: it stays as it is, a store behind it is
// reported as one that cannot be opened, and the run goes on.
TEST_F(AppStoresTest, ALinkToNothingInPlaceOfAStoreIsReportedAndLeftAlone)
{
    struct Case {
        const char* name;
        const char* file;
        const char* title; // the report; null: none
    } cases[] = {
        {"the library", "GMLibrary.db", "The frame library could not be opened."},
        {"the saved templates", "GMTemplates.db", "Your saved templates could not be opened."},
        {"the frame graphics", "Frames", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The alert presenter is shared and would otherwise still hold the report of the case
        // before.
        scriptedAlerts().reset();
        terminations = 0;
        QDir(support).removeRecursively();
        QDir().mkpath(support);
        const QString path = support + QLatin1Char('/') + QString::fromLatin1(c.file);
        // The folder exists but the file in it does not, so the link leads nowhere.
        const QString target = TestFiles::newFolder(QStringLiteral("elsewhere")) + QLatin1Char('/') + c.file;
        ASSERT_TRUE(QFile::link(target, path));

        auto stores = makeStores();
        ManagedObjectContext* library = stores->managedObjectContext();
        ManagedObjectContext* templates = stores->templatesManagedObjectContext();
        // Both contexts are there although one store could not be opened. This is milder than a
        // missing starter file, which ends the run.
        EXPECT_TRUE(library && templates) << "the run goes on";
        EXPECT_EQ(terminations, 0);
        if (c.title) {
            ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
            const AlertPresenter::Alert& report = scriptedAlerts().alerts.first();
            EXPECT_EQ(report.title, QString::fromLatin1(c.title));
            EXPECT_EQ(report.subject, path);
            EXPECT_TRUE(report.message.startsWith(QStringLiteral("The file is a link to “%1”, which does not exist.").arg(target)))
                << report.message.toStdString();
        } else {
            EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
            // A link in place of the graphics does not hold up the library, which is copied as
            // usual.
            EXPECT_EQ(names(library, QStringLiteral("Frame")), QStringList{QStringLiteral("Trial")});
        }
        stores.reset();
        // Asks about the link itself: exists() follows links and would answer false for this one.
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), target);
        // Opening a database through the link would have created the file at its far end.
        EXPECT_FALSE(QFileInfo::exists(target)) << "nothing was written through the link";
    }
}

TEST_F(AppStoresTest, MissingStarterFileShowsTheCopyAlertAndQuits)
{
    QFile::remove(bundle + QStringLiteral("/GMLibrary_trial.db"));
    auto stores = makeStores();
    EXPECT_EQ(stores->managedObjectContext(), nullptr);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    const auto& alert = scriptedAlerts().alerts.first();
    EXPECT_EQ(alert.title, QStringLiteral("Error copying trial database"));
    EXPECT_TRUE(alert.message.startsWith(QStringLiteral("Couldn't copy from ") + bundle + QStringLiteral("/GMLibrary_trial.db\n to\n ")));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Contact support and Quit")});
    // The alert's only button leads to the termination handler, which here just counts.
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/GMLibrary.db")));
    // The failure is remembered: asking again gives null once more, without a second alert or
    // another attempt the user would see.
    EXPECT_EQ(stores->managedObjectContext(), nullptr);
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1) << "shown once";
    EXPECT_TRUE(stores->variationsManagedObjectContext()) << "the in-memory store needs no file";
}

TEST_F(AppStoresTest, NoDataFolderIsAClearErrorNotATemporaryFolder)
{
    AppStores stores{QString(), scriptedAlerts()};
    EXPECT_EQ(stores.managedObjectContext(), nullptr);
    EXPECT_EQ(stores.templatesManagedObjectContext(), nullptr);
    EXPECT_TRUE(stores.framesGraphicsFolder().isEmpty());
    // Three requests failed for the same reason, but it is reported once.
    ASSERT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_EQ(scriptedAlerts().errors.first().localizedDescription,
              QStringLiteral("There is no folder for the application's data."));
    EXPECT_TRUE(AppStores::defaultApplicationSupportFolder().endsWith(QLatin1String("/Gildmark3")));
}

TEST_F(AppStoresTest, FrameTypesAreSeededOnlyIntoAnEmptyTable)
{
    auto stores = makeStores();
    ManagedObjectContext* library = stores->managedObjectContext();
    // In alphabetical order because names() sorts; the seeding order is not tested.
    EXPECT_EQ(names(library, QStringLiteral("FrameType")),
              (QStringList{QStringLiteral("Color Mat"), QStringLiteral("Full frame"), QStringLiteral("Moulding"),
                           QStringLiteral("Moulding with corners")}));
    // Seeding is not a step of the user, so Undo must not be able to take the frame types away.
    EXPECT_FALSE(library->undoManager()->canUndo());
    // A store that has frame types gets none.
    const QList<ManagedObject*> types = fetchObjectsOfEntityNamed(library, QStringLiteral("FrameType"), {}).value();
    for (ManagedObject* type : types)
        if (type->valueForKey(QStringLiteral("name")) != QStringLiteral("Moulding"))
            library->deleteObject(type);
    ASSERT_TRUE(library->save());
    stores.reset();
    auto again = makeStores();
    // One row is enough for the table to count as filled: the three deleted types do not come
    // back.
    EXPECT_EQ(names(again->managedObjectContext(), QStringLiteral("FrameType")), QStringList{QStringLiteral("Moulding")});
}

TEST_F(AppStoresTest, EachContextIsSavedFiveSecondsAfterItsLastChange)
{
    ManualScheduler* clock = nullptr;
    auto stores = makeStores(&clock);
    ManagedObjectContext* library = stores->managedObjectContext();
    ManagedObjectContext* templates = stores->templatesManagedObjectContext();
    QCoreApplication::processEvents(); // the frame-type seeding's change
    // Runs the save that the seeding has scheduled, so the counters connected below start from a
    // quiet state.
    clock->advance(5000);
    int librarySaves = 0, templateSaves = 0;
    QObject::connect(library, &ManagedObjectContext::didSave, [&] { ++librarySaves; });
    QObject::connect(templates, &ManagedObjectContext::didSave, [&] { ++templateSaves; });

    // Counted from here, the insertion is due at 5000, the first rename at 2000 moves that to 7000
    // and the second at 4000 to 9000. The clock then stops at 8999, and the single step after it
    // brings the save.
    Frame* frame = Frame::insertInManagedObjectContext(library);
    // Changes are noticed when the event loop runs, so this has to come before the clock moves;
    // otherwise the wait would be counted from a later time.
    QCoreApplication::processEvents();
    clock->advance(2000);
    frame->setName(QStringLiteral("second"));
    QCoreApplication::processEvents();
    clock->advance(2000);
    frame->setName(QStringLiteral("third"));
    Variation::insertInManagedObjectContext(templates);
    QCoreApplication::processEvents();
    clock->advance(4999);
    EXPECT_EQ(librarySaves, 0);
    EXPECT_TRUE(library->hasChanges());
    clock->advance(1);
    EXPECT_EQ(librarySaves, 1);
    // The templates changed only at 4000, so their own wait of 5000 ends at the same moment.
    EXPECT_EQ(templateSaves, 1);
    EXPECT_FALSE(library->hasChanges());
    clock->advance(60000);
    EXPECT_EQ(librarySaves, 1);
}

TEST_F(AppStoresTest, FailedDelayedSaveIsShownAndKeepsTheChanges)
{
    ManualScheduler* clock = nullptr;
    auto stores = makeStores(&clock);
    ManagedObjectContext* library = stores->managedObjectContext();
    // Writes the seeded frame types first, so that the new frame is the only change left to fail.
    ASSERT_TRUE(library->save());
    Frame::insertInManagedObjectContext(library)->setName(QStringLiteral("unsaved"));
    // Reading stays possible but writing does not, so the delayed save fails while the context
    // remains usable.
    QFile::setPermissions(stores->libraryDatabasePath(), QFileDevice::ReadOwner);
    QCoreApplication::processEvents();
    clock->advance(5000);
    EXPECT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_TRUE(library->hasChanges());

    QFile::setPermissions(stores->libraryDatabasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Saves at once, without the clock. The changes kept after the failure are written now, and no
    // further error is added.
    stores->saveAction();
    EXPECT_FALSE(library->hasChanges());
    EXPECT_EQ(scriptedAlerts().errors.size(), 1);
}

TEST_F(AppStoresTest, LibraryMetadataKeepsTypedValuesAndResetForgetsUpdates)
{
    auto stores = makeStores();
    const QDateTime stamp(QDate(2025, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    EXPECT_FALSE(stores->valueForLibraryMetadataKey(QStringLiteral("lastUpdateDate")).isValid());
    stores->setValue(stamp, QStringLiteral("lastUpdateDate"));
    stores->setValue(QStringLiteral("YES"), QStringLiteral("vantorUpdated"));
    stores->setValue(QStringLiteral("kept"), QStringLiteral("other"));
    stores->setValue(QVariant(), QStringLiteral("absent")); // removing what is not there changes nothing
    // Comes back as a date and time, not as text; the stamp has whole seconds in UTC, so the
    // comparison is exact.
    EXPECT_EQ(stores->valueForLibraryMetadataKey(QStringLiteral("lastUpdateDate")), QVariant(stamp));
    EXPECT_EQ(stores->valueForLibraryMetadataKey(QStringLiteral("vantorUpdated")), QVariant(QStringLiteral("YES")));
    EXPECT_EQ(stores->valueForLibraryMetadataKey(QStringLiteral("other")), QVariant(QStringLiteral("kept")));

    ManagedObjectContext* library = stores->managedObjectContext();
    FrameCollection* collection = FrameCollection::insertInManagedObjectContext(library);
    FrameSet* set = FrameSet::insertInManagedObjectContext(library);
    Frame* frame = Frame::frameWithGUID(
        static_cast<Frame*>(fetchOneObjectOfEntityNamed(library, QStringLiteral("Frame"), {}))->guid(), library);
    for (ManagedObject* record : std::initializer_list<ManagedObject*>{collection, set, frame})
        record->setValueForKey(stamp, QStringLiteral("lastUpdated"));
    // Pending changes are handled before the undo stack is emptied, so canUndo() below speaks of
    // the reset alone.
    QCoreApplication::processEvents();
    library->undoManager()->removeAllActions();

    stores->resetLibraryUpdates();
    EXPECT_FALSE(stores->valueForLibraryMetadataKey(QStringLiteral("lastUpdateDate")).isValid());
    EXPECT_FALSE(stores->valueForLibraryMetadataKey(QStringLiteral("vantorUpdated")).isValid());
    // The reset removes the two update entries by name and leaves other metadata alone.
    EXPECT_EQ(stores->valueForLibraryMetadataKey(QStringLiteral("other")), QVariant(QStringLiteral("kept")));
    // The date is set to the distant past rather than cleared, so the record counts as older than
    // any update.
    EXPECT_EQ(collection->lastUpdated(), DistantPast());
    EXPECT_EQ(set->lastUpdated(), DistantPast());
    EXPECT_EQ(frame->lastUpdated(), DistantPast());
    EXPECT_FALSE(library->hasChanges()) << "saved at once";
    EXPECT_FALSE(library->undoManager()->canUndo()) << "an update reset is not undoable";
    EXPECT_TRUE(scriptedAlerts().errors.isEmpty());
}

TEST_F(AppStoresTest, VariationsLiveOnlyForOneRunTemplatesPersist)
{
    {
        auto stores = makeStores();
        Variation::insertInManagedObjectContext(stores->variationsManagedObjectContext())->setName(QStringLiteral("snap"));
        Variation::insertInManagedObjectContext(stores->templatesManagedObjectContext())->setName(QStringLiteral("saved"));
        ASSERT_TRUE(stores->variationsManagedObjectContext()->save());
        ASSERT_TRUE(stores->templatesManagedObjectContext()->save());
        EXPECT_EQ(stores->variationsPersistentStoreCoordinator()->isInMemory(), true);
    }
    auto stores = makeStores();
    // The variations were saved successfully, but into a store in memory that went away with the
    // first stores object.
    EXPECT_TRUE(names(stores->variationsManagedObjectContext(), QStringLiteral("Variation")).isEmpty());
    EXPECT_EQ(names(stores->templatesManagedObjectContext(), QStringLiteral("Variation")),
              (QStringList{QStringLiteral("Preset"), QStringLiteral("saved")}));
}

TEST_F(AppStoresTest, AppDelegateServesTheRecordsLookups)
{
    // The delegate makes its own stores on the fixture's folder; neither the manual clock nor the
    // counting handlers are in play here.
    AppDelegate delegate(support, scriptedAlertsPointer());
    ManagedObjectContext* library = delegate.managedObjectContext();
    ASSERT_TRUE(library);
    Frame* trial = static_cast<Frame*>(fetchOneObjectOfEntityNamed(library, QStringLiteral("Frame"), {}));
    // The same pointer, not merely an equal record: a context keeps one object for each record.
    EXPECT_EQ(Frame::frameWithGUID(trial->guid(), library), trial);
    // The library's records find their pictures in the application's frame-graphics folder.
    EXPECT_EQ(FrameImage::imagesFolder(library), support + QStringLiteral("/Frames"));
    const FrameImage* graphic =
        FrameImage::insertFrameImageWithGUID(QStringLiteral("ABC.png"), QStringLiteral("abc.png"), library);
    // The path is built from the first argument, ABC.png, and not from the lower-case name given
    // second.
    EXPECT_EQ(graphic->imagePath(), support + QStringLiteral("/Frames/ABC.png"));
    EXPECT_TRUE(QFileInfo::exists(graphic->imagePath())) << "the first run copied the bundle's graphic there";
    EXPECT_EQ(delegate.applicationSupportFolder(), support);
    EXPECT_TRUE(delegate.templatesManagedObjectContext());
    EXPECT_TRUE(delegate.variationsManagedObjectContext());
    delegate.setValue(QStringLiteral("YES"), QStringLiteral("vantorUpdated"));
    EXPECT_EQ(delegate.valueForLibraryMetadataKey(QStringLiteral("vantorUpdated")), QVariant(QStringLiteral("YES")));
}

TEST_F(AppStoresTest, WorkerHandsLibraryWorkToTheServingMainThread)
{
    AppDelegate delegate(support, scriptedAlertsPointer());
    ManagedObjectContext* library = delegate.managedObjectContext();
    // Written by the worker and read by the main thread, hence atomic. The -1 stands for a count
    // that was never taken.
    std::atomic<bool> done{false};
    std::atomic<int> seenOnWorker{-1};
    RunInBackground([&] {
        // As a library update does: every store access runs on the main thread, waited for.
        for (int i = 0; i < 3; ++i) {
            // The true makes the worker wait until the main thread has run the block. That works
            // only because the loop below keeps serving events; a main thread that merely waited
            // would block both.
            RunOnMainThread(true, [&] {
                // Switches undo registration off for this block only, which is why canUndo() is
                // false at the end.
                UndoManager::RegistrationDisabled update(library->undoManager());
                Frame::insertInManagedObjectContext(library)->setName(QStringLiteral("from update"));
            });
        }
        // A plain int is enough, since the worker reads it only after the main thread has finished
        // the block that sets it.
        int count = 0;
        RunOnMainThread(true, [&] { count = int(countObjectsOfEntityNamed(library, QStringLiteral("Frame"), {})); });
        seenOnWorker = count;
        // Set last, so a main thread that sees it also sees the count.
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Handles events in slices of up to 50 ms and gives up after ten seconds, so a stuck worker
    // fails the test instead of hanging it.
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(done);
    // The starter library's one frame and the three inserted by the worker.
    EXPECT_EQ(seenOnWorker, 4);
    EXPECT_FALSE(library->undoManager()->canUndo());
}
