/*
 * Runs an application's life from launch to quit against real files in fresh folders: the start-up
 * steps and their times, the quit decision, the saving of pending changes, and the handover of
 * files between two processes. The fixture fills a bundle folder, puts scripted alerts, plain
 * windows and manual clocks in place, and makes delegates whose hooks write to one list of steps.
 * A test then calls the launch or quit methods, drives them with the clock or the event loop, and
 * reads the outcome from that list, the alerts or the disk. The document controller and the bundle
 * override belong to the whole process, so tear-down resets them.
 */
#include "AppDelegate.h"

#include "AppContext.h"
#include "AppSettings.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "DownloadedImagesJournal.h"
#include "Frame.h"
#include "FrameImage.h"
#include "FramesModel.h"
#include "GMDocumentController.h"
#include "ManagedObjectContext.h"
#include "NativeFileNames.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "QMKitUtils.h"
#include "QMRAnalytics.h"
#include "SaveScheduler.h"
#include "ScriptedAlertPresenter.h"
#include "StringPrinting.h"
#include "Tag.h"
#include "TestSettings.h"
#include "SingleInstance.h"
#include "TemplatesModel.h"
#include "TerminationSignals.h"
#include "TestEventLoop.h"
#include "TestFiles.h"
#include "TestImages.h"
#include "UserDefaults.h"
#include "Variation.h"
#include "XSDocument.h"

#include <QBuffer>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>
#include <vector>

namespace {

// A scheduler with its own clock, advanced by the test.
class ManualScheduler : public SaveScheduler {
public:
    // There is one entry per key, so scheduling a key again replaces its action and counts the
    // delay afresh from the present time: the earlier action never runs.
    void schedule(const void* key, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        // At now = 3000 a delay of 2000 gives due = 5000. The rising sequence number also orders
        // entries that share a due time.
        pending[key] = {now + delay.count(), ++sequence, std::move(action)};
    }
    void cancel(const void* key) override { pending.erase(key); }
    // Runs what falls due in time order; equal times in the order scheduled.
    void advance(qint64 milliseconds)
    {
        // The end is fixed before the loop. An action that schedules another one gets it run in
        // the same call if that falls due by then; otherwise it stays pending for a later call.
        const qint64 end = now + milliseconds;
        for (;;) {
            // The map is sorted by key address, which says nothing about time, so each round
            // searches all entries for the smallest pair of due time and order. With end()
            // standing for "none yet", an empty map or one with only later entries leaves the
            // loop.
            auto next = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->second.due <= end
                    && (next == pending.end() || std::pair(it->second.due, it->second.order)
                                                     < std::pair(next->second.due, next->second.order)))
                    next = it;
            if (next == pending.end())
                break;
            // The clock stands at the action's own due time while it runs. This is what lets a
            // step record itself as "news@3000" although the test advanced by 10000 in one go, and
            // what makes follow-up delays count from the right moment.
            now = next->second.due;
            // The action is moved out and its entry erased before the call, because it may
            // schedule or cancel under the same key. Erasing afterwards could remove the entry it
            // has just made, or use an iterator that is no longer valid.
            auto action = std::move(next->second.action);
            pending.erase(next);
            action();
        }
        // The clock reaches the end even when nothing fell due, so that successive calls add up.
        now = end;
    }
    struct Pending {
        qint64 due;
        qint64 order;
        std::function<void()> action;
    };
    // Milliseconds since the scheduler was made; only advance() moves it.
    qint64 now = 0;
    qint64 sequence = 0;
    // The keys serve as identities only and are never dereferenced, so an entry may outlive the
    // object its key points to.
    std::map<const void*, Pending> pending;
};

// A bundle with a starter library and templates, and a delegate over a fresh
// data folder whose start-up steps run on a manual clock and are recorded.
class AppDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // QFile::copy does not overwrite, so this relies on the bundle folder being new for each
        // test.
        ASSERT_TRUE(QFile::copy(TestFiles::sourceDir() + QStringLiteral("/resources/FrameTypes"),
                                bundle + QStringLiteral("/FrameTypes")));
        {
            // The block closes the library context before a delegate can use the bundle. The one
            // frame in it makes the starter library distinguishable from an empty one.
            ManagedObjectContext library(FramesModel(), ObjectStore::openSQLite(bundle + "/GMLibrary_trial.db", FramesModel()));
            Frame::insertInManagedObjectContext(&library)->setName(QStringLiteral("Trial"));
            ASSERT_TRUE(library.save());
        }
        QDir().mkpath(bundle + QStringLiteral("/Frames_trial"));
        {
            ManagedObjectContext templates(TemplatesModel(),
                                           ObjectStore::openSQLite(bundle + "/GMTemplates.db", TemplatesModel()));
            // Nothing is inserted before this save: the bundle's template store exists but holds
            // no objects.
            ASSERT_TRUE(templates.save());
        }
        QImage startup(40, 30, QImage::Format_RGB32);
        startup.fill(Qt::darkCyan);
        ASSERT_TRUE(startup.save(bundle + QStringLiteral("/Startup_image.jpg")));
        // The override comes after the files are written, so whatever looks into the bundle from
        // here on finds it complete.
        BundleResources::setDirectoryOverride(bundle);
        QMKitUtils::resetRunStateForTesting();
        GMDocumentController::sharedDocumentController()->setAlertPresenter(scriptedAlerts());
        // Documents get a bare widget as their window. The factory itself calls
        // windowControllerDidLoadNib(), so the document goes through its window-loaded step before
        // the widget is handed back.
        GMDocumentController::sharedDocumentController()->setWindowFactory([](XSDocument& document) {
            auto* window = new QWidget;
            document.windowControllerDidLoadNib();
            return window;
        });
    }
    void TearDown() override
    {
        // The handler goes first. The delegates were locals of the test body and are gone by now,
        // so closing the last document below must not reach a handler set up for one of them.
        GMDocumentController::sharedDocumentController()->setLastDocumentCloseHandler({});
        GMDocumentController::sharedDocumentController()->closeAllDocuments();
        // No event loop runs between tests, so objects marked with deleteLater() are deleted here
        // rather than in the middle of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GMDocumentController::sharedDocumentController()->setWindowFactory({});
        BundleResources::setDirectoryOverride(QString());
        // A null build type is the state the analytics test expects at its start; without this the
        // "Direct" it sets would stay for later tests in the same process.
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
    }

    // Makes a delegate on a new context over the same data folder and settings, so that several
    // delegates in one test see what the earlier ones left there. The hooks it does not set, such
    // as isLibraryUpdating and commitEditing, are left to the tests.
    std::unique_ptr<AppDelegate> makeDelegate()
    {
        // The context is stored before the delegate is made on it. The vector holds pointers, so
        // the context keeps its address when the vector grows.
        contexts.push_back(std::make_unique<AppContext>(support, scriptedAlertsPointer(), AppContext::Factories{}, settings));
        auto delegate = std::make_unique<AppDelegate>(*contexts.back());
        auto manual = std::make_unique<ManualScheduler>();
        // The pointer is taken before the move below hands the scheduler over. It refers to the
        // newest delegate's clock and must not be used once that delegate is gone.
        clock = manual.get();
        delegate->lifecycle().setScheduler(std::move(manual));
        // The stores get a clock of their own that nobody advances: a delayed save never comes due
        // by itself, and a change stays unsaved until the code under test saves it.
        auto storesClock = std::make_unique<ManualScheduler>();
        delegate->stores().setSaveScheduler(std::move(storesClock));
        AppLifecycle::Hooks& hooks = delegate->lifecycle().hooks();
        hooks.createAdminMenu = [this] { record(QStringLiteral("admin")); };
        hooks.checkForLibraryUpdates = [this] { record(QStringLiteral("library")); };
        hooks.showIntroGuide = [this] { record(QStringLiteral("guide")); };
        hooks.subscribeToNewsletter = [this] { record(QStringLiteral("newsletter")); };
        hooks.checkForNews = [this] { record(QStringLiteral("news")); };
        return delegate;
    }
    // Writes a step with the time on the clock, for example "library@5000". A step recorded before
    // any delegate was made would carry -1.
    void record(const QString& step) { steps << QStringLiteral("%1@%2").arg(step).arg(clock ? clock->now : -1); }

    QString bundle = TestFiles::newFolder(QStringLiteral("bundle"));
    QString support = TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3");
    // Not owned: the delegate's lifecycle holds the scheduler.
    ManualScheduler* clock = nullptr;
    QStringList steps;
    // The case's own settings, which every delegate it makes is handed.
    std::shared_ptr<AppSettings> settings =
        std::make_shared<AppSettings>(TestFiles::newFolder() + QStringLiteral("/settings.ini"));
    std::vector<std::unique_ptr<AppContext>> contexts; // outlive the delegates made on them
};

} // namespace

// Compares the whole table, so a default added, dropped or changed in the program must be changed
// here too. It then registers the table on an empty store to see how the values read back.
TEST(AppDelegateDefaults, EveryRegisteredDefault)
{
    const QVariantMap expected = {
        {"OutputImageQuality", 90},         {"OutputImageSizeCombo", 0},       {"OutputImageFormat", 1},
        {"ExportSizeModification", 0},      {"ExportFilenameModification", 0}, {"ExportFixHeight", 600},
        {"ExportFixWidth", 800},            {"ExportFixHeight2", 600},         {"ExportFixWidth2", 800},
        {"LibraryCheckAtStartup", true},    {"AspectRatioMenuItemIndex", 0},   {"SubscribedToNewsletter", false},
        {"ExportFilenamePrependText", "framed_"}, {"ExportFilenameAppendText", "_framed"},
    };
    EXPECT_EQ(AppDelegate::registeredDefaults(), expected);
    UserDefaults defaults(TestFiles::newFolder() + QStringLiteral("/defaults.ini"));
    AppDelegate::registerDefaults(defaults);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(defaults.objectForKey(it.key()), it.value());
        // A registered default answers reads without counting as written, which keeps a value the
        // user chose apart from one that is merely the default.
        EXPECT_FALSE(defaults.hasWrittenValue(it.key()));
    }
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("LibraryCheckAtStartup")));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("LastSaveURL")).isValid());
    // These keys must have no default. For "time1" the absence itself matters: the start-up test
    // below removes it to get a first launch.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("time1")).isValid());
}

// One start-up per row: which steps run, and when (milliseconds after launch).
TEST_F(AppDelegateTest, StartupStepsInOrderAndOnTime)
{
    struct Case {
        const char* name;
        // The launch count stored before this start-up, so 2 means that the third launch is being
        // tested.
        qint64 newsletterLaunchesBefore;
        bool subscribed;
        bool libraryCheck;
        // An invalid variant means that the key is absent from the settings.
        QVariant admin;
        bool firstLaunch;
        QStringList expected;
    };
    // The counts 0 to 3 show that the newsletter question comes at the third launch only, and not
    // to someone already subscribed. It shares its time with the library check, and the list fixes
    // which of the two comes first. The admin menu needs exactly the text "YES": neither "yes" nor
    // the flag true brings it.
    const Case cases[] = {
        {"first launch", 0, false, true, {}, true, {"guide@0", "news@3000", "library@5000"}},
        {"second launch", 1, false, true, {}, false, {"news@3000", "library@5000"}},
        {"library check off", 1, false, false, {}, false, {"news@3000"}},
        {"third launch", 2, false, true, {}, false, {"news@3000", "library@5000", "newsletter@5000"}},
        {"third launch, subscribed", 2, true, true, {}, false, {"news@3000", "library@5000"}},
        {"fourth launch", 3, false, true, {}, false, {"news@3000", "library@5000"}},
        {"admin", 1, false, false, QStringLiteral("YES"), false, {"admin@0", "news@3000"}},
        {"admin lower case", 1, false, false, QStringLiteral("yes"), false, {"news@3000"}},
        {"admin as a flag", 1, false, false, true, false, {"news@3000"}},
    };
    // This is the very store the delegates read, because makeDelegate() hands them the same
    // settings.
    UserDefaults& defaults = settings->store();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMKitUtils::resetRunStateForTesting();
        QMKitUtils::setLaunches(c.newsletterLaunchesBefore, QStringLiteral("SubscribeToNewsletter"), defaults);
        defaults.setValue(c.subscribed, QStringLiteral("SubscribedToNewsletter"));
        defaults.setValue(c.libraryCheck, QStringLiteral("LibraryCheckAtStartup"));
        // The rows share one store, so each row writes or removes every key it depends on;
        // otherwise a value from the row before would carry over.
        if (c.admin.isValid())
            defaults.setValue(c.admin, QStringLiteral("Admin"));
        else
            defaults.removeObjectForKey(QStringLiteral("Admin"));
        if (c.firstLaunch)
            defaults.removeObjectForKey(QStringLiteral("time1"));
        else
            defaults.setValue(QStringLiteral("1"), QStringLiteral("time1"));
        steps.clear();
        auto delegate = makeDelegate();
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        // Ten seconds reach well past the last expected step at 5000, so a step that came late or
        // twice would show up in the list.
        clock->advance(10000);
        EXPECT_EQ(steps, c.expected);
        // This holds for the first launch too, where the key was removed above: start-up itself
        // writes the mark that makes the next launch an ordinary one.
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("time1")), QStringLiteral("1"));
    }
}

// A library update killed before its records reached the disk left images
// without records and half-written downloads in the frame-graphics folder:
// the next start removes them, on a worker (not inside the start-up call),
// and leaves every image that has a record and every file the update did not
// list. A library update asked for meanwhile starts only once that is done.
TEST_F(AppDelegateTest, WhatAKilledLibraryUpdateLeftGoesAtTheNextStart)
{
    const QString frames = support + QStringLiteral("/Frames");
    QDir().mkpath(frames);
    {
        // The context is closed at the end of the block, so the delegate made later reads the
        // record for KEPT.png from the database file.
        ManagedObjectContext library(FramesModel(), ObjectStore::openSQLite(support + "/GMLibrary.db", FramesModel()));
        Frame::insertInManagedObjectContext(&library)->setName(QStringLiteral("Mine"));
        ASSERT_TRUE(FrameImage::insertFrameImageWithGUID(QStringLiteral("KEPT.png"), QStringLiteral("kept"), &library));
        ASSERT_TRUE(library.save());
    }
    auto write = [&](const QString& name) {
        QFile file(frames + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("picture");
    };
    write(QStringLiteral("KEPT.png"));
    write(QStringLiteral("ORPHAN-1.png"));
    write(QStringLiteral("ORPHAN-2.jpg"));
    write(QStringLiteral("EDITOR.png")); // not the update's
    // This file is not entered in the journal below, yet it is expected to go: its prefix is
    // enough to tell a half-finished download.
    write(DownloadedImagesJournal::kTemporaryPrefix + QStringLiteral("x1y2.png"));
    DownloadedImagesJournal journal(frames);
    // KEPT.png is listed as well, so being in the journal cannot be the reason for removal; what
    // saves the image is its record in the library.
    for (const char* guid : {"KEPT.png", "ORPHAN-1.png", "ORPHAN-2.jpg"})
        ASSERT_TRUE(journal.add(QString::fromLatin1(guid)));
    // Hidden files are listed too, because the journal's own file is one of them: it appears in
    // the final listing with this filter and is absent from the one without it.
    const QStringList before = QDir(frames).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    auto delegate = makeDelegate();
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(QDir(frames).entryList(QDir::Files | QDir::Hidden, QDir::Name), before) << "removed inside the start-up";
    std::optional<QStringList> whenAnUpdateMayStart;
    // The folder is listed inside the callback, at the moment an update would be let through.
    // Listing it after the wait would not show whether the removal had finished by then.
    delegate->stores().afterUpdateLeftoversRemoved(
        [&] { whenAnUpdateMayStart = QDir(frames).entryList(QDir::Files, QDir::Name); });
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return whenAnUpdateMayStart.has_value(); }, 20000));
    EXPECT_EQ(*whenAnUpdateMayStart, QStringList({"EDITOR.png", "KEPT.png"}));
    EXPECT_EQ(QDir(frames).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({DownloadedImagesJournal::kFileName, "EDITOR.png", "KEPT.png"}));
    EXPECT_EQ(journal.guids(), QStringList{"KEPT.png"}); // its record is there; the next update's save clears it
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
}

TEST_F(AppDelegateTest, AnalyticsSendNothingUnlessTurnedOn)
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // With the setting absent, launching leaves the build type null. The same delegate is then
    // launched a second time with the setting on, so the setting alone makes the difference.
    EXPECT_TRUE(QMRAnalytics::sharedAnalytics().buildType().isNull());
    settings->store().setValue(true, QStringLiteral("AnalyticsEnabled"));
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(QMRAnalytics::sharedAnalytics().buildType(), QStringLiteral("Direct"));
}

// The quit decision, one row per situation: a running library update, a
// library save that fails; the answers given; whether the application quits.
TEST_F(AppDelegateTest, QuitDecisions)
{
    struct Case {
        const char* name;
        bool updating;
        bool failingSave;
        // Button indexes, used up in the order the questions come. The two questions place their
        // buttons in opposite order: 0 means "Don't quit" for a running update but "Quit anyway"
        // for a failed save.
        QList<int> answers;
        AppDelegate::TerminateReply reply;
        int alerts;
        // Whether the library has nothing left to save afterwards. A cancelled quit leaves the
        // change pending, and so does a quit that goes ahead after a failed save.
        bool changesSaved;
    };
    using R = AppDelegate::TerminateReply;
    const Case cases[] = {
        {"nothing to ask", false, false, {}, R::TerminateNow, 0, true},
        {"update, don't quit", true, false, {0}, R::TerminateCancel, 1, false},
        {"update, quit anyway", true, false, {1}, R::TerminateNow, 1, true},
        {"failed save, don't quit", false, true, {1}, R::TerminateCancel, 1, false},
        {"failed save, quit anyway", false, true, {0}, R::TerminateNow, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without a data folder, so neither the library nor its pending changes
        // come from the row before.
        QDir(support).removeRecursively();
        auto delegate = makeDelegate();
        ScriptedAlertPresenter& alerts = scriptedAlerts();
        // The presenter is shared by all rows, so what it collected earlier would spoil the counts
        // below.
        alerts.alerts.clear();
        alerts.errors.clear();
        for (int answer : c.answers)
            alerts.scriptAnswer(answer);
        delegate->lifecycle().hooks().isLibraryUpdating = [&c] { return c.updating; };
        ManagedObjectContext* library = delegate->managedObjectContext();
        ASSERT_TRUE(library);
        Frame::insertInManagedObjectContext(library)->setName(QStringLiteral("Mine"));
        ManagedObjectContext* variations = delegate->variationsManagedObjectContext();
        Variation::insertInManagedObjectContext(variations);
        // The permission is taken away only after the library has been opened and changed, so that
        // opening succeeds and it is the save at quit that fails.
        if (c.failingSave)
            QFile::setPermissions(delegate->stores().libraryDatabasePath(), QFileDevice::ReadOwner);

        // The reply stays empty until the callback runs. Comparing it straight after the call,
        // with no event loop in between, also checks that the decision was given before the call
        // returned.
        std::optional<R> reply;
        delegate->applicationShouldTerminate(true, [&](R given) { reply = given; });
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(alerts.alerts.size(), c.alerts);
        if (c.updating) {
            EXPECT_EQ(alerts.alerts.first().title, QStringLiteral("Your frames library is currently updating. Quit anyway?"));
            EXPECT_EQ(alerts.alerts.first().buttons, (QStringList{QStringLiteral("Don't quit"), QStringLiteral("Quit anyway")}));
        }
        if (c.failingSave) {
            EXPECT_EQ(alerts.errors.size(), 1); // the save error first, then the question
            EXPECT_EQ(alerts.alerts.first().title, QStringLiteral("Could not save changes while quitting. Quit anyway?"));
            EXPECT_EQ(alerts.alerts.first().buttons, (QStringList{QStringLiteral("Quit anyway"), QStringLiteral("Don't quit")}));
        }
        EXPECT_EQ(!library->hasChanges(), c.changesSaved);
        EXPECT_TRUE(variations->hasChanges()); // never saved at quit
        QFile::setPermissions(delegate->stores().libraryDatabasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Without a library opened, nothing is saved and nothing asked.
    QDir(support).removeRecursively();
    auto fresh = makeDelegate();
    scriptedAlerts().alerts.clear();
    std::optional<R> reply;
    fresh->applicationShouldTerminate(true, [&](R given) { reply = given; });
    EXPECT_EQ(reply, R::TerminateNow);
    // Deciding to quit must not open the library merely to find that it has nothing to save.
    EXPECT_FALSE(fresh->stores().existingManagedObjectContext());
}

// Edits still pending in a field are committed before each opened store is
// saved: the templates go through the same commit as the library, also when
// the library was never opened. A commit that refuses keeps the application.
TEST_F(AppDelegateTest, QuitCommitsPendingEditsOfTheTemplates)
{
    struct Case {
        const char* name;
        bool openLibrary;
        bool commitAgrees;
        // One commit is expected for each store that was opened: 1 for the templates alone, 2
        // together with the library. A refusal at the first commit ends the quit, so that row
        // stays at 1.
        int commits;
        AppDelegate::TerminateReply reply;
    };
    using R = AppDelegate::TerminateReply;
    const Case cases[] = {
        {"templates only", false, true, 1, R::TerminateNow},
        {"library and templates", true, true, 2, R::TerminateNow},
        {"templates only, commit refuses", false, false, 1, R::TerminateCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(support).removeRecursively();
        scriptedAlerts().alerts.clear();
        auto delegate = makeDelegate();
        // Asking for the context is what opens the library; the other rows never ask, and the
        // check further down makes sure that quitting did not do so either.
        if (c.openLibrary)
            ASSERT_TRUE(delegate->managedObjectContext());
        ManagedObjectContext* templates = delegate->templatesManagedObjectContext();
        ASSERT_TRUE(templates);
        // The keyword typed into a field reaches the templates when its editing ends.
        int commits = 0;
        // The first commit inserts a tag, a change that did not exist when the quit was asked for.
        // It reaches the disk only if the commit comes before the templates are checked for
        // changes and saved. The return value is the field's consent.
        delegate->lifecycle().hooks().commitEditing = [&] {
            if (++commits == 1)
                Tag::insertInManagedObjectContext(templates)->setName(QStringLiteral("typed"));
            return c.commitAgrees;
        };
        std::optional<R> reply;
        delegate->applicationShouldTerminate(true, [&](R given) { reply = given; });
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(commits, c.commits);
        EXPECT_EQ(bool(delegate->stores().existingManagedObjectContext()), c.openLibrary);
        // After a quit that goes ahead the tag has been saved; after a refused commit it is still
        // pending in the templates, ready for the user to go on.
        EXPECT_EQ(templates->hasChanges(), c.reply == R::TerminateCancel);
        EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
    }
}

// Not interactive (a termination signal): nothing is asked; what can be saved is.
TEST_F(AppDelegateTest, NonInteractiveQuitAsksNothing)
{
    auto delegate = makeDelegate();
    // In an interactive quit a running update brings up a question, so this shows that the
    // question is skipped and not merely unneeded.
    delegate->lifecycle().hooks().isLibraryUpdating = [] { return true; };
    ManagedObjectContext* library = delegate->managedObjectContext();
    Frame::insertInManagedObjectContext(library)->setName(QStringLiteral("Mine"));
    std::optional<AppDelegate::TerminateReply> reply;
    delegate->applicationShouldTerminate(false, [&](AppDelegate::TerminateReply given) { reply = given; });
    EXPECT_EQ(reply, AppDelegate::TerminateReply::TerminateNow) << "answered at once";
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
    EXPECT_FALSE(library->hasChanges());
}

// Closing the last document window asks the quit decision first; refused,
// the window stays.
TEST_F(AppDelegateTest, LastWindowCloseGoesThroughTheQuitDecision)
{
    auto delegate = makeDelegate();
    delegate->applicationWillFinishLaunching();
    delegate->lifecycle().hooks().isLibraryUpdating = [] { return true; };
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* document = controller->openUntitledDocumentAndDisplay(true);
    ASSERT_TRUE(document);
    // Each close uses up one scripted answer, so the answer has to be set before the close that
    // asks for it.
    scriptedAlerts().scriptAnswer(0); // Don't quit
    document->window()->close();
    EXPECT_EQ(controller->documents().size(), 1);
    EXPECT_FALSE(delegate->lifecycle().isTerminating());

    scriptedAlerts().scriptAnswer(1); // Quit anyway
    // The spy is made after the refused close and therefore counts the second one alone.
    QSignalSpy last(controller, &GMDocumentController::lastDocumentClosed);
    document->window()->close();
    EXPECT_EQ(last.size(), 1);
    EXPECT_TRUE(controller->documents().isEmpty());
    EXPECT_TRUE(delegate->lifecycle().isTerminating());
}

// A termination signal with a library change still waiting out its delayed
// save: the change is on disk afterwards.
TEST_F(AppDelegateTest, TerminationSignalWritesThePendingLibraryChange)
{
    auto delegate = makeDelegate();
    delegate->applicationWillFinishLaunching();
    // The variable ends in an underscore because Qt defines the word "signals" as a macro.
    TerminationSignals* signals_ = TerminationSignals::install();
    ASSERT_TRUE(signals_);
    // The lifecycle is the receiver, so the connection ends with the delegate and a later signal
    // cannot reach a deleted object.
    QObject::connect(signals_, &TerminationSignals::terminationRequested, &delegate->lifecycle(),
                     &AppLifecycle::terminateFromSignal);
    ManagedObjectContext* library = delegate->managedObjectContext();
    Frame::insertInManagedObjectContext(library)->setName(QStringLiteral("Kept"));
    QCoreApplication::processEvents(); // the delayed save is scheduled (on a clock that never runs)
    ASSERT_TRUE(library->hasChanges());

    // The signal goes to the test process itself, so the handler must be installed by now: the
    // default action of SIGTERM would end the whole test run. The quit is then awaited in the
    // event loop.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return delegate->lifecycle().isTerminating(); }));
    delegate->applicationWillTerminate(); // what the end of the event loop runs

    // A second context on the same file sees only what was written to disk, not the objects the
    // first one still holds in memory.
    ManagedObjectContext reopened(FramesModel(),
                                  ObjectStore::openSQLite(delegate->stores().libraryDatabasePath(), FramesModel()));
    QStringList names;
    // A fetch that fails counts as an empty list, so the check below fails and prints the names
    // instead of the test reading a missing value.
    for (ManagedObject* frame : fetchObjectsOfEntityNamed(&reopened, QStringLiteral("Frame"), {}).value_or(QList<ManagedObject*>()))
        names << frame->valueForKey(QStringLiteral("name")).toString();
    EXPECT_TRUE(names.contains(QStringLiteral("Kept"))) << names.join(',').toStdString();
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
}

TEST_F(AppDelegateTest, StartupOpensTheUntitledDocumentOrTheGivenFiles)
{
    auto delegate = makeDelegate();
    delegate->applicationWillFinishLaunching();
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    const QString photo = TestFiles::newFolder() + QStringLiteral("/given.png");
    QImage image(50, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(photo));
    // One readable and one missing file in the same call: the missing one must neither stop the
    // other from opening nor get a window of its own.
    delegate->lifecycle().openInitialDocuments({photo, TestFiles::newFolder() + QStringLiteral("/missing.jpg")});
    ASSERT_EQ(controller->documents().size(), 1);
    EXPECT_FALSE(controller->documents().first()->isDefaultImage());
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1); // the missing file is reported, with why
    EXPECT_EQ(scriptedAlerts().alerts.first().title, QStringLiteral("Image could not be opened"));
    EXPECT_TRUE(scriptedAlerts().alerts.first().subject.endsWith(QStringLiteral("/missing.jpg")));
    EXPECT_EQ(scriptedAlerts().alerts.first().message,
              QStringLiteral("The file “missing.jpg” could not be opened: there is no such file."));
    controller->closeAllDocuments();
    // With no files given, an untitled document showing the default image opens instead.
    delegate->lifecycle().openInitialDocuments({});
    ASSERT_EQ(controller->documents().size(), 1);
    EXPECT_TRUE(controller->documents().first()->isDefaultImage());
}

// ---- Single instance ----

// Run in a child process: a second start handing its file to the first.
TEST(SingleInstanceHelper, SendTheFile)
{
    // The variable is set only by the test below when it starts this program again. In an ordinary
    // run it is empty and the test is skipped.
    const QString folder = qEnvironmentVariable("GILDMARK_SINGLE_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of SingleInstance.SecondProcessHandsItsFileToTheFirst";
    SingleInstance second(folder, qEnvironmentVariable("GILDMARK_SINGLE_SOCKETS"));
    EXPECT_FALSE(second.listen()); // the first holds the lock
    ASSERT_TRUE(second.sendToRunningInstance({QStringLiteral("relative/photo.jpg"), QStringLiteral("/abs/b.png")}));
}

TEST(SingleInstance, SecondProcessHandsItsFileToTheFirst)
{
    const QString folder = TestFiles::newFolder(QStringLiteral("single")) + QStringLiteral("/Gildmark3");
    const QString sockets = TestFiles::newFolder(QStringLiteral("sockets"));
    // The child is given the same two folders; they are all that ties the two instances together.
    SingleInstance first(folder, sockets);
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(first.lockFilePath()));
    // The spy must be in place before the child starts, or the files could arrive unnoticed.
    QSignalSpy received(&first, &SingleInstance::filesReceived);

    QProcess child;
    // A process environment replaces the inherited one entirely, so the two variables are added to
    // a copy of the present one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GILDMARK_SINGLE_FOLDER"), folder);
    environment.insert(QStringLiteral("GILDMARK_SINGLE_SOCKETS"), sockets);
    child.setProcessEnvironment(environment);
    // The child gets a working directory of its own, against which its relative path is to be
    // resolved.
    child.setWorkingDirectory(TestFiles::newFolder(QStringLiteral("cwd")));
    // The child is this same test program, narrowed by the filter to the sending test.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SingleInstanceHelper.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Waiting in the event loop, rather than blocking on the child, lets the first instance handle
    // events while the child talks to it.
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return child.state() == QProcess::NotRunning; }, 30000));
    // A skipped test also exits with 0, so this alone proves no handover; the signal counted next
    // does.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    ASSERT_EQ(received.size(), 1);
    const QStringList paths = received.first().first().toStringList();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_TRUE(paths[0].startsWith(QLatin1Char('/')) && paths[0].endsWith(QStringLiteral("/relative/photo.jpg")))
        << paths[0].toStdString(); // made absolute by the sender
    EXPECT_EQ(paths[1], QStringLiteral("/abs/b.png"));
}

TEST(SingleInstance, MessagesAreCheckedBeforeTheyAreUsed)
{
    // Decoding has three outcomes: no value for a message that is not ours, a value with complete
    // = false for one that is fine so far, and a value with complete = true once its end has
    // arrived.
    bool complete = false;
    const QByteArray message = SingleInstance::encodeMessage({QStringLiteral("/a/b.jpg"), QStringLiteral("/c d.png")});
    EXPECT_TRUE(message.startsWith("GILDMARK-OPEN 1\n")) << "plain names go as a running copy of any version reads them";
    auto paths = SingleInstance::decodeMessage(message, &complete);
    ASSERT_TRUE(paths);
    EXPECT_TRUE(complete);
    EXPECT_EQ(*paths, (QStringList{QStringLiteral("/a/b.jpg"), QStringLiteral("/c d.png")}));
    // Cutting off just the last byte is enough to make the message incomplete, since its end mark
    // is then missing.
    paths = SingleInstance::decodeMessage(message.left(message.size() - 1), &complete);
    EXPECT_TRUE(paths && !complete); // incomplete: wait for more
    paths = SingleInstance::decodeMessage(SingleInstance::encodeMessage({}), &complete);
    EXPECT_TRUE(paths && complete && paths->isEmpty()); // just "come to the front"
    EXPECT_FALSE(SingleInstance::decodeMessage("GET / HTTP/1.1\r\n\r\n", &complete)); // not ours
    // The first form of the message has a header line, one path per line and an empty line as its
    // end. The relative path is dropped without rejecting the rest.
    paths = SingleInstance::decodeMessage("GILDMARK-OPEN 1\nrelative.jpg\n/ok.jpg\n\n", &complete);
    EXPECT_EQ(*paths, QStringList{QStringLiteral("/ok.jpg")}); // only absolute paths

    // Any name the system allows arrives as it was sent, byte for byte.
    const QStringList odd{NativeFileNames::decode("/photos/Str\xE4nde.jpg"), QStringLiteral("/photos/two\nlines.jpg"),
                          QStringLiteral("/photos/plain.jpg")};
    const QByteArray oddMessage = SingleInstance::encodeMessage(odd);
    // Data may arrive in pieces of any size, so every shorter beginning, the empty one included,
    // must mean "wait for more": neither rejected nor taken as finished.
    for (qsizetype cut = 0; cut < oddMessage.size(); ++cut) {
        paths = SingleInstance::decodeMessage(oddMessage.left(cut), &complete);
        ASSERT_TRUE(paths && !complete) << cut;
    }
    paths = SingleInstance::decodeMessage(oddMessage, &complete);
    ASSERT_TRUE(paths && complete);
    EXPECT_EQ(*paths, odd);
    EXPECT_EQ(NativeFileNames::encode(paths->first()), QByteArray("/photos/Str\xE4nde.jpg"));
    // In the second form a zero byte ends each name and one more ends the message. The literal is
    // 28 bytes long, 16 for the header line and 12 for the name. The zero bytes are appended one
    // by one because a plain literal would be cut at its first zero.
    paths = SingleInstance::decodeMessage(QByteArray("GILDMARK-OPEN 2\nrelative.jpg", 28) + '\0' + "/ok.jpg" + '\0' + '\0', &complete);
    EXPECT_EQ(*paths, QStringList{QStringLiteral("/ok.jpg")});
}

// A termination signal during a save lets the picture be written first.
TEST_F(AppDelegateTest, TerminationSignalWaitsForARunningSave)
{
    auto delegate = makeDelegate();
    delegate->applicationWillFinishLaunching();
    const QString photo = TestFiles::newFolder() + QStringLiteral("/big.png");
    // A picture of 3.84 million pixels keeps the save busy long enough for the termination to
    // arrive while it is still running; the isSaving() check below confirms that.
    QImage image(2400, 1600, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    ASSERT_TRUE(image.save(photo));
    XSDocument* document = GMDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(photo), true);
    ASSERT_TRUE(document);
    const QString target = TestFiles::newFolder() + QStringLiteral("/framed.tiff");
    std::optional<bool> saved;
    document->saveToURL(QUrl::fromLocalFile(target), QSizeF(), 2, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(document->isSaving());
    delegate->lifecycle().terminateFromSignal();
    // The request is remembered but not yet carried out; termination begins only once the event
    // loop has seen the save through.
    EXPECT_FALSE(delegate->lifecycle().isTerminating());
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return delegate->lifecycle().isTerminating(); }, 30000));
    // The save's callback must have reported success by the time termination starts. A file that
    // merely exists could still be half written.
    EXPECT_EQ(saved, std::optional<bool>(true));
    EXPECT_TRUE(QFile::exists(target));
}

// A document's design report opens as the application opens addresses.
TEST_F(AppDelegateTest, DocumentsOpenTheirReportsAsTheApplicationOpensAddresses)
{
    QList<QUrl> opened;
    AppContext::Factories factories;
    // Takes the place of the system's way of opening addresses: it notes the address and returns
    // true, as if it had been opened.
    factories.openURL = [&opened](const QUrl& url) {
        opened.append(url);
        return true;
    };
    // Made by hand because makeDelegate() passes empty factories. The context is declared before
    // the delegate and so is destroyed after it.
    AppContext context(support, scriptedAlertsPointer(), std::move(factories));
    AppDelegate delegate(context);
    delegate.applicationWillFinishLaunching();
    XSDocument* document = delegate.context().documentController().openUntitledDocumentAndDisplay(false);
    ASSERT_TRUE(document);
    document->generateDesignReport();
    // The address arrives some time after the request, so the test waits for it; the count that
    // follows shows that it was opened once.
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !opened.isEmpty(); }, 30000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(QFile::exists(opened.first().toLocalFile()));
}

TEST(DocumentControllerFilters, OpenDialogOffersTheImagesTheEngineReadsAndPdf)
{
    const QStringList filters = GMDocumentController::openPanelNameFilters();
    ASSERT_EQ(filters.size(), 2);
    for (const char* pattern : {"*.jpg", "*.jpeg", "*.png", "*.tif", "*.tiff", "*.pdf"})
        EXPECT_TRUE(filters.first().contains(QLatin1String(pattern))) << pattern;
    EXPECT_EQ(filters.last(), QStringLiteral("All files (*)"));
}

// File › Open shows one dialog again and again. Qt's file dialog writes its
// settings to disk (synced under a lock file) when it is destroyed, which
// would hold up the main thread just as the chosen photo opens.
TEST(DocumentControllerOpenDialog, TheDialogIsShownAgainSoClosingItWritesNothing)
{
    const QString written =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QtProject.conf");
    // Removed beforehand, so that finding the file later means it was written during this test.
    QFile::remove(written);
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    // Searches the program's top-level windows for a visible file dialog, since the controller
    // does not hand its dialog out. A hidden one is passed over.
    const auto shownDialog = []() -> QFileDialog* {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    };
    controller->openDocument();
    // The guarded pointer turns null if the dialog is deleted, which is how the check after
    // closing can tell that it was only hidden.
    QPointer<QFileDialog> dialog = shownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->nameFilters() == GMDocumentController::openPanelNameFilters());
    static_cast<QDialog*>(dialog.data())->reject();
    // Deferred deletions are run explicitly because processEvents() alone may leave them waiting.
    // A dialog marked for deletion would be destroyed here and would write its settings before the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(written)) << "the dialog's settings were written as it closed";
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());

    controller->openDocument();
    // Same address as before: the second request shows the first dialog again. It is then closed
    // so that no visible dialog is left for later tests.
    EXPECT_EQ(shownDialog(), dialog.data());
    static_cast<QDialog*>(dialog.data())->reject();
}

// "Image could not be opened" says why, as the decoder found it, for a file
// given from outside (command line, desktop, a second start).
TEST(DocumentControllerOpenErrors, ImageCouldNotBeOpenedSaysWhy)
{
    const QString folder = TestFiles::newFolder(QStringLiteral("unreadable"));
    // Writes a file and returns its full path, so that a row of the table can create its own
    // input. It uses EXPECT because gtest's ASSERT macros work only in functions that return void.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // Noise compresses badly, so the picture data is long enough to be cut or damaged well
        // inside it.
        ASSERT_TRUE(TestImages::noise(200, 160).save(&buffer, "JPEG", 90));
    }
    // FF DA starts the scan header. The two bytes after it give the header's length, high byte
    // first and counting themselves, so a length of 12 puts the picture data at sos + 14.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype data = sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
    QByteArray damaged = jpeg;
    // Overwrites two bytes a third of the way into the picture data with a restart marker that
    // does not belong there. The header stays whole, and so do the last two bytes, which mark the
    // end of the image.
    damaged.replace(data + (jpeg.size() - 2 - data) / 3, 2, QByteArray("\xFF\xD3", 2));
    QByteArray huge = jpeg;
    // FF C0 starts the frame header. After the marker (2 bytes), the length (2) and the sample
    // depth (1), the height is at offset 5 and the width at offset 7.
    const qsizetype sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    for (int i : {5, 7}) { // height, then width: 60000
        // Each size takes two bytes, high byte first: 60000 is 234 × 256 + 96, so 234 and 96 are
        // written. Only the header claims this size; the data remains that of a 200 × 160 picture.
        huge[sof + i] = char(60000 >> 8);
        huge[sof + i + 1] = char(60000 & 0xFF);
    }
    struct Case {
        const char* name;
        QString path;
        const char* reason;
        bool foundLater = false; // the header reads: the window shows the photo until its decode fails
    };
    // The files are written while this table is built, before the controller is asked for any of
    // them. The file cut short keeps its header and half of the picture data, so it opens at
    // first, as the damaged one does.
    const Case cases[] = {
        {"no such file", folder + QStringLiteral("/gone.jpg"), "there is no such file"},
        {"empty", write(QStringLiteral("empty.jpg"), {}), "it is empty"},
        {"not a picture", write(QStringLiteral("notes.jpg"), "Dear diary"), "it is neither a picture nor a PDF document"},
        {"cut short", write(QStringLiteral("cut.jpg"), jpeg.left(data + (jpeg.size() - data) / 2)),
         "its picture data ends early", true},
        {"damaged", write(QStringLiteral("damaged.jpg"), damaged), "its picture data is damaged", true},
        {"too large for memory", write(QStringLiteral("huge.jpg"), huge),
         "its 60000 × 60000 pixels need more memory than a photo may take"},
    };
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    controller->setAlertPresenter(scriptedAlerts());
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    controller->setDocumentSettings(*settings, QMRAnalytics::sharedAnalytics());
    // The controller is shared by the whole process, so documents left open by earlier tests would
    // upset the counts below.
    controller->closeAllDocuments();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedAlerts().alerts.clear();
        controller->openFiles({c.path});
        // For these rows the window opens first and the alert follows when the decode fails, so it
        // has to be waited for. In the other rows the alert must be there as soon as openFiles()
        // returns.
        if (c.foundLater)
            ASSERT_TRUE(TestEventLoop::waitFor([] { return !scriptedAlerts().alerts.isEmpty(); }));
        ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
        const AlertPresenter::Alert& alert = scriptedAlerts().alerts.first();
        EXPECT_EQ(alert.title, QStringLiteral("Image could not be opened"));
        EXPECT_EQ(alert.subject, c.path);
        // Only the beginning is compared, so the message may go on after the reason.
        EXPECT_TRUE(alert.message.startsWith(QStringLiteral("The file “%1” could not be opened: %2")
                                                 .arg(QFileInfo(c.path).fileName(), QString::fromUtf8(c.reason))))
            << alert.message.toStdString();
        // The placeholder is still unfilled: the alert carries the pattern for a joint title, not
        // a finished count.
        EXPECT_EQ(alert.mergedTitle, QStringLiteral("%1 files could not be opened"));
        if (c.foundLater) {
            // Its window shows the start-up photo rather than leave the program without one.
            ASSERT_EQ(controller->documents().size(), 1);
            EXPECT_TRUE(controller->documents().first()->isDefaultImage());
            controller->closeAllDocuments();
        }
        // A file refused before its window opens must leave no document behind; for the others the
        // document was closed just above.
        EXPECT_TRUE(controller->documents().isEmpty());
    }
}
