// The application's actions: the library check from the menu and at start-up,
// the update it offers, the frame editor, the manual and the web pages,
// wired as the program's start-up wires them.
#include "LibraryUpdateFixture.h"

#include "AnalyticsSink.h"
#include "AppSettings.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "FrameCollection.h"
#include "GuideHUDPresenter.h"
#include "GuideSupport.h"
#include "LibraryUpdateProtocol.h"
#include "NetworkAnalyticsSink.h"
#include "QMKitUtils.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "SoftwareUpdater.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWidget>

namespace Protocol = LibraryUpdateProtocol;

namespace {

// Keeps the tracked events in memory, in order, instead of sending them, so tests can compare
// names and properties.
struct RecordingSink : AnalyticsSink {
    QList<std::pair<QString, QVariantMap>> events;
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override { events.append({name, properties}); }
};

// Runs the app with factories that count the windows made and note the addresses opened. The
// analytics object is shared by the whole process, so it gets the recording sink in SetUp() and
// another one again in TearDown().
class ApplicationActionsTest : public LibraryUpdateFixture {
protected:
    void SetUp() override
    {
        LibraryUpdateFixture::SetUp();
        QMRAnalytics::sharedAnalytics().setBuildType(kQMRAnalyticsTestBuildType);
        QMRAnalytics::sharedAnalytics().setSink(sink);
    }
    void TearDown() override
    {
        app.reset(); // its windows and any check end first
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
        // A new sink takes the recorder's place, so later tests in this process do not write into
        // this test's list.
        QMRAnalytics::sharedAnalytics().setSink(std::make_shared<NetworkAnalyticsSink>());
        LibraryUpdateFixture::TearDown();
    }

    // The windows the actions open, as the program's start-up makes them, with
    // the update window pointed at the test's server (unless withoutServer).
    AppContext::Factories contextFactories() override
    {
        // The lambdas hold this fixture's pointer and write to its members. TearDown() resets the
        // app while those members still exist.
        AppContext::Factories factories;
        factories.libraryUpdateWindow = [this](AppDelegate& application) {
            ++windowsMade;
            auto made = std::make_unique<LibraryUpdateWindowController>(
                application.context().alerts(), &application.context().stores(), application.context().settings());
            made->setMoc(application.managedObjectContext());
            // Read when the window is made, not when the factory is set up, so a test can still
            // change it before its first check.
            if (!withoutServer) {
                made->setServiceURL(server->serviceURL());
                made->updateEngine()->setApplicationVersion(QStringLiteral("3.0"));
                // Resizes then cost the tests no time.
                made->setResizeAnimationDuration(0);
            }
            return made;
        };
        factories.frameEditorWindow = [this](AppDelegate&) {
            ++editorsMade;
            // An empty widget is enough, because the tests look only at its count, visibility,
            // title and saved frame.
            return new QWidget;
        };
        factories.openURL = [this](const QUrl& url) {
            // Noting the address and reporting success lets the app go on as if a browser had
            // opened.
            opened.append(url);
            return true;
        };
        return factories;
    }

    // Runs one check to its end. The wait sees only a signal sent after it begins, so the check
    // has to finish from the event loop and not inside checkForLibraryUpdates().
    void check(bool fromMenu)
    {
        QSignalSpy finished(&app->actions(), &AppActions::libraryCheckFinished);
        app->checkForLibraryUpdates(fromMenu);
        ASSERT_TRUE(finished.wait(10000));
    }

    bool withoutServer = false; // the update window has no library server set
    int windowsMade = 0;
    int editorsMade = 0;
    // In the order the app asked for them; nothing is really opened.
    QList<QUrl> opened;
    // Handed to the shared analytics object as well, while the tests read the events from here.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

} // namespace

TEST_F(ApplicationActionsTest, CheckTellsByCountsAndBySender)
{
    struct Case {
        const char* name;
        const char* counts; // null: the request fails
        bool fromMenu;
        QString title;      // of the one alert shown, empty for none
        QString message;
    };
    const QString updates = QStringLiteral("Frame library has updates available");
    // The reply holds two counts, Standard first and Vantor second. A check from the menu gives an
    // alert whatever the outcome, while one at start-up speaks only when a count is above 0: "0 0"
    // and a failed request stay silent there.
    const Case cases[] = {
        {"nothing new, from the menu", "0 0", true, QStringLiteral("No updates available"),
         QStringLiteral("Frame library has no updates at this time.\nCheck again later.")},
        {"nothing new, at start-up", "0 0", false, QString(), QString()},
        {"standard updates, from the menu", "3 0", true, updates,
         QStringLiteral("The Standard library has 3 updated items\nThe Vantor library has 0 updated items")},
        {"Vantor updates, at start-up", "0 2", false, updates,
         QStringLiteral("The Standard library has 0 updated items\nThe Vantor library has 2 updated items")},
        {"failed, from the menu", nullptr, true, QStringLiteral("Update Error"), QString()},
        {"failed, at start-up", nullptr, false, QString(), QString()},
    };
    app->setValue(QStringLiteral("YES"), Protocol::kVantorUpdatedKey); // one count request per check
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the counts below cover this case's alerts only.
        scriptedAlerts().reset();
        // The answer is an index into the alert's buttons; 1 keeps the update from starting, so
        // the next case begins with nothing running.
        scriptedAlerts().scriptAnswer(1); // "Skip"
        // Made anew per case, so that the 503 status of a failing case cannot carry over to
        // another.
        HTTPServer::Fault answer;
        if (c.counts)
            answer.body = QByteArray(c.counts);
        else
            answer.status = 503;
        server->http().setFault("/count_updates/*", answer);
        check(c.fromMenu);
        if (c.title.isEmpty()) {
            EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
            continue;
        }
        // Has to stop the test on failure, as alerts[0] is read next.
        ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
        EXPECT_EQ(scriptedAlerts().alerts[0].title, c.title);
        // The failure case leaves its message empty in the table, so only its title is compared.
        if (!c.message.isEmpty())
            EXPECT_EQ(scriptedAlerts().alerts[0].message, c.message);
        if (c.title == updates)
            EXPECT_EQ(scriptedAlerts().alerts[0].buttons, QStringList({"Update library now", "Skip"}));
    }
    // All six checks went through the same window.
    EXPECT_EQ(windowsMade, 1);
    EXPECT_FALSE(app->actions().isUpdatingLibrary());
}

TEST_F(ApplicationActionsTest, UpdateLibraryNowRunsAnUpdateInTheOneWindow)
{
    // One collection gives the check something to offer and the update one record to store.
    published->publish(false, Protocol::RecordKind::Collection, "20130101-000000",
                       PublishedLibrary::collection("C-1", "Woods"));
    scriptedAlerts().scriptAnswer(0); // "Update library now"
    QSignalSpy ended(&app->actions(), &AppActions::libraryUpdateEnded); // the browsers fetch again then
    check(false);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    // The check reports as finished once the offer is answered, while the update goes on, so it
    // must still be running here.
    EXPECT_TRUE(app->actions().isUpdatingLibrary());
    auto* window = dynamic_cast<LibraryUpdateWindowController*>(app->libraryUpdateWindowController());
    // The cast gives null for a controller of another type, so this is checked before the pointer
    // is used.
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->window()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !app->actions().isUpdatingLibrary(); }, 10000));
    // Awaited on its own, since the signal may come after the updating flag has dropped; exactly
    // one is expected.
    ASSERT_TRUE(QTest::qWaitFor([&ended]() { return ended.size() == 1; }, 5000));
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(records<FrameCollection>().size(), 1);
    // Checked again from the menu: nothing new.
    check(true);
    EXPECT_EQ(scriptedAlerts().alerts.last().title, QStringLiteral("No updates available"));
    EXPECT_EQ(windowsMade, 1);
}

TEST_F(ApplicationActionsTest, AMenuCheckDuringTheStartupCheckJoinsIt)
{
    HTTPServer::Fault slow;
    // Holds the reply back long enough for the second call to arrive while the first request is
    // still open.
    slow.delayMs = 150;
    slow.body = QByteArray("0 0");
    server->http().setFault("/count_updates/*", slow);
    // Keeps each check to a single count request, which the request count below depends on.
    app->setValue(QStringLiteral("YES"), Protocol::kVantorUpdatedKey);
    QSignalSpy finished(&app->actions(), &AppActions::libraryCheckFinished);
    app->checkForLibraryUpdates(false);
    app->checkForLibraryUpdates(true);
    ASSERT_TRUE(finished.wait(10000));
    // Longer than the server's delay of 150 ms, so a second check, had one been started, would
    // have had time to show up in the counts.
    QTest::qWait(200);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(requestsStartingWith("/count_updates/").size(), 1);
    // The start-up check alone would stay silent on "0 0". One alert shows that the joined check
    // answers as a menu check does.
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("No updates available"));
}

// On a first launch the intro guide is up when the start-up check answers:
// the offer waits until the guide has closed, then shows. A check from the
// menu answers at once, guide or not.
TEST_F(ApplicationActionsTest, TheStartupOfferFollowsTheIntroGuide)
{
    published->publish(false, Protocol::RecordKind::Collection, "20130101-000000",
                       PublishedLibrary::collection("C-1", "Woods"));
    app->showIntroGuide();
    GuideHUDPresenter* guide = app->guideSupport()->guidePresenter();
    ASSERT_TRUE(guide && guide->isPresenting());
    scriptedAlerts().scriptAnswer(1); // "Skip"
    QSignalSpy finished(&app->actions(), &AppActions::libraryCheckFinished);
    app->checkForLibraryUpdates(false);
    // Waits on the checking flag and not on the signal: the request ends behind the guide, but
    // libraryCheckFinished is held back along with the offer.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !app->actions().isCheckingForLibraryUpdates(); }, 10000));
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty()) << "nothing over the guide";
    EXPECT_TRUE(finished.isEmpty());

    // The offer has to appear before endPresentation() returns, because no events are processed
    // before the next check.
    guide->endPresentation();
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("Frame library has updates available"));
    EXPECT_EQ(finished.size(), 1);

    app->showIntroGuide();
    scriptedAlerts().scriptAnswer(1);
    // The guide is up again and is not closed here, so check() can only succeed if the menu's
    // answer does not wait for it.
    check(true);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 2);
    EXPECT_EQ(scriptedAlerts().alerts[1].title, QStringLiteral("Frame library has updates available"));
    EXPECT_FALSE(app->actions().isUpdatingLibrary());
}

TEST_F(ApplicationActionsTest, QuittingDuringACheckEndsIt)
{
    HTTPServer::Fault slow;
    // Far longer than the test runs, so the check is still open when the app quits.
    slow.delayMs = 20000;
    server->http().setFault("/count_updates/*", slow);
    app->checkForLibraryUpdates(true);
    // Waits until the request has reached the server, so that quitting interrupts a check that is
    // really under way.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !requestsStartingWith("/count_updates/").isEmpty(); }, 5000));
    EXPECT_TRUE(app->actions().isCheckingForLibraryUpdates());
    // Comes before the reset, so the app is destroyed with its check already told to stop.
    app->actions().stopLibraryUpdateForQuit();
    app.reset(); // no hang, no thread left running
    // Runs the event loop a little longer, to give anything still queued for the destroyed app a
    // chance to show itself.
    QTest::qWait(50);
}

TEST_F(ApplicationActionsTest, FrameEditorIsMadeOnceAndShownWithItsTitle)
{
    app->openFramesEditor();
    QWidget* editor = app->frameEditorWindowController();
    ASSERT_TRUE(editor);
    // The second call has to bring back the same widget and not ask the factory again.
    app->openFramesEditor();
    EXPECT_EQ(app->frameEditorWindowController(), editor);
    EXPECT_EQ(editorsMade, 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Frame Editor"));
    // Each opening is tracked, also the second one, which made no new window.
    ASSERT_EQ(sink->events.size(), 2);
    EXPECT_EQ(sink->events[0].first, QStringLiteral("Usage"));
    EXPECT_EQ(sink->events[0].second.value("Action"), QStringLiteral("Frame Editor"));
    // Its frame is kept under its autosave name.
    editor->setGeometry(120, 130, 640, 480);
    editor->close();
    // Read back after close(), so the frame has to be stored by then at the latest.
    EXPECT_FALSE(context->settings().windowFrame(QStringLiteral("FramedEditorWindow")).isEmpty());
}

TEST_F(ApplicationActionsTest, PagesOpenFromTheirSettingsWithTheirEvents)
{
    UserDefaults& store = context->settings().store();
    // This address already has a query, so the version has to be added as gm3 without losing the
    // ref item.
    store.setValue(QStringLiteral("https://gildmark.test/home?ref=menu"), AppActions::kHomepageURLKey);
    store.setValue(QStringLiteral("mailto:feedback@gildmark.test"), AppActions::kFeedbackURLKey);
    // Not opened because of its scheme; the user gets the same kind of alert count as for a page
    // with no address set.
    store.setValue(QStringLiteral("javascript:alert(1)"), AppActions::kMakerSocialPageURLKey);
    app->gotoHomepageURL();
    app->sendFeedback();
    app->openMakerSocialPage();  // not an address we open
    app->openProductSocialPage(); // not set
    // Of the four calls, only the homepage and the mail address get as far as openURL.
    ASSERT_EQ(opened.size(), 2);
    const QUrlQuery query(opened[0]);
    EXPECT_EQ(query.queryItemValue("gm3"), QMKitUtils::shortVersionString());
    EXPECT_EQ(query.queryItemValue("ref"), QStringLiteral("menu"));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("mailto:feedback@gildmark.test")));
    // Only pages that were opened are tracked; the two refused ones leave no event.
    ASSERT_EQ(sink->events.size(), 2);
    EXPECT_EQ(sink->events[0].first, QStringLiteral("Marketing"));
    EXPECT_EQ(sink->events[0].second.value("Action"), QStringLiteral("Opened Homepage"));
    EXPECT_EQ(sink->events[1].first, QStringLiteral("Usage"));
    EXPECT_EQ(sink->events[1].second.value("Action"), QStringLiteral("Showed Feedback dialog"));
    EXPECT_EQ(scriptedAlerts().alerts.size(), 2); // one per page without an address
}

TEST_F(ApplicationActionsTest, ManualOpensFromTheBundle)
{
    const QString folder = TestFiles::newFolder();
    // The new folder holds no manual yet, so the first call has to end in an alert and open
    // nothing.
    BundleResources::setDirectoryOverride(folder);
    app->openManual();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    // openManual() looks for this name in the bundle folder; the short content is enough, since
    // the file is never displayed here.
    QFile manual(folder + "/Gildmark3_Manual.pdf");
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.write("%PDF-1.4\n");
    manual.close();
    app->openManual();
    // The override is static state, so it is cleared right after the last call that needs it and
    // before the checks that follow.
    BundleResources::setDirectoryOverride(QString());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(manual.fileName()));
    // One event for two calls: the attempt without a file was not tracked.
    ASSERT_EQ(sink->events.size(), 1);
    EXPECT_EQ(sink->events[0].first, QStringLiteral("Help"));
    EXPECT_EQ(sink->events[0].second.value("Action"), QStringLiteral("Opened Manual"));
}

TEST_F(ApplicationActionsTest, WithoutALibraryServerTheMenuSaysHowToSetOne)
{
    withoutServer = true; // and the setting is empty
    // The start-up check still finishes and says nothing, while the same check from the menu
    // explains which setting to fill in.
    check(false);
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
    check(true);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_TRUE(scriptedAlerts().alerts[0].message.contains(QStringLiteral("No library server is set")));
    EXPECT_TRUE(scriptedAlerts().alerts[0].message.contains(QStringLiteral("LibraryServiceURL")));

    auto* window = dynamic_cast<LibraryUpdateWindowController*>(app->libraryUpdateWindowController());
    ASSERT_TRUE(window);
    // Listens to the window itself, as updateLibrary() starts an update directly, without a check
    // before it.
    QSignalSpy ended(window, &LibraryUpdateWindowController::updateFinished);
    app->updateLibrary();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(scriptedAlerts().alerts.last().title, QStringLiteral("No library server is set"));
    // An update that had no server to ask must not leave a date behind, or it would look as if one
    // had been done.
    EXPECT_FALSE(app->valueForLibraryMetadataKey(Protocol::kLastUpdateDateKey).isValid());
    EXPECT_TRUE(requests().isEmpty());
}
