// The application's small services: the intro guide, the review window and the
// start-up steps and menu actions the application delegate offers for them.
#include "AnalyticsSink.h"
#include "AppContext.h"
#include "AppSettings.h"
#include "AppDelegate.h"
#include "BundleResources.h"
#include "GMPreferencesController.h"
#include "Guide.h"
#include "GuideHUDPresenter.h"
#include "GuideSupport.h"
#include "GuideTargets.h"
#include "LoopbackHTTPServer.h"
#include "NetworkAnalyticsSink.h"
#include "PropertyList.h"
#include "QMKitUtils.h"
#include "QMMASReviewWindowController.h"
#include "QMNewsletter.h"
#include "QMNewsletterSubscribeWindowController.h"
#include "QMRAnalytics.h"
#include "QMUpdora.h"
#include "QMUpdoraWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "TestFiles.h"
#include "URLRecorder.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPdfDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps events in memory in the order they were sent, so the fixture's actions() can list them;
// nothing leaves the process.
struct RecordingSink : AnalyticsSink {
    QList<QPair<QString, QVariantMap>> events;
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override { events.append({name, properties}); }
};

// The names the document window registers for the guide.
const QStringList kWindowTargets = {
    QStringLiteral("designCanvas"),        QStringLiteral("libraryPanel"),       QStringLiteral("templatesPanel"),
    QStringLiteral("variationsPanel"),     QStringLiteral("layersPalette"),      QStringLiteral("designSettingsPanel"),
    QStringLiteral("layerSettingsPanel"),  QStringLiteral("overlaysPanel"),      QStringLiteral("bottomBar"),
};

// Gives every test its own resource folder and settings file. Run state, analytics and the
// resource override belong to the process, so SetUp sets them afresh and TearDown puts the last
// two back.
class AppServicesTest : public testing::Test {
protected:
    void SetUp() override
    {
        QMKitUtils::resetRunStateForTesting();
        QMRAnalytics::sharedAnalytics().setSink(sink);
        QMRAnalytics::sharedAnalytics().setBuildType(kQMRAnalyticsDirectBuildType);
        // The bundle's guide and window pictures, and the test's own resources beside them.
        QFile::copy(TestFiles::sourceDir() + QStringLiteral("/resources/IntroGuide.plist"),
                    resources + QStringLiteral("/IntroGuide.plist"));
        // The real directory is asked for before the override is set below; in the other order the
        // pictures would be looked for in the test's own folder.
        const QDir bundle(BundleResources::directory());
        for (const QString& picture : bundle.entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::copy(bundle.filePath(picture), resources + QLatin1Char('/') + picture);
        // From here on a guide is found by name in the test's folder, which is how a test can add
        // a broken one of its own.
        BundleResources::setDirectoryOverride(resources);
    }
    void TearDown() override
    {
        BundleResources::setDirectoryOverride({});
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
        // A new sink replaces the recording one, so events sent after this test no longer reach
        // its list.
        QMRAnalytics::sharedAnalytics().setSink(std::make_shared<NetworkAnalyticsSink>());
    }
    // Picks the events of one name and lists their "Action" property in sending order. Repeats are
    // kept, and an event without the property would show up as an empty string.
    QStringList actions(const QString& event) const
    {
        QStringList list;
        for (const auto& [name, properties] : sink->events)
            if (name == event)
                list.append(properties.value(QStringLiteral("Action")).toString());
        return list;
    }

    QString resources = TestFiles::newFolder(QStringLiteral("resources"));
    // Shared with the analytics object: the fixture keeps its own reference to read the events
    // back.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Each case's own settings, handed to its context.
    std::shared_ptr<AppSettings> settings =
        std::make_shared<AppSettings>(TestFiles::newFolder() + QStringLiteral("/settings.ini"));
    // Bound to the store inside settings, so it has to stay declared after it: members are
    // initialised in declaration order.
    UserDefaults& store = settings->store();
};

// Counts constructions in an int that belongs to the test, and adds exactly one menu, so both the
// making and the use of the tools can be counted.
class CountingAdminTools : public AdminTools {
public:
    explicit CountingAdminTools(int* made) { ++*made; }
    void createAdminMenu(QMenuBar* menuBar) override { menuBar->addMenu(QStringLiteral("Admin")); }
};

} // namespace

// A step names its control by a plain string, so a misspelt name breaks no build: it would only
// show as a step without an anchor. Comparing with the registered names finds it here.
TEST_F(AppServicesTest, TheIntroGuideParsesAndNamesOnlyControlsTheWindowRegisters)
{
    QString error;
    const auto guide = Guide::fromFile(TestFiles::sourceDir() + QStringLiteral("/resources/IntroGuide.plist"), &error);
    ASSERT_TRUE(guide) << error.toStdString();
    EXPECT_GE(guide->steps.size(), 5);
    EXPECT_TRUE(guide->steps.first().target.isEmpty()) << "the welcome needs no window";
    for (const Guide::Step& step : guide->steps) {
        EXPECT_FALSE(step.title.isEmpty());
        EXPECT_FALSE(step.text.isEmpty());
        // An empty target is allowed and means a step that points at no control.
        if (!step.target.isEmpty())
            EXPECT_TRUE(kWindowTargets.contains(step.target)) << step.target.toStdString();
    }
}

TEST_F(AppServicesTest, StartingAGuideAgainReplacesTheRunningOne)
{
    // Declared before the targets and the guide support and so destroyed after them; the canvas, a
    // child of this window, outlives the guide that points at it.
    QWidget window;
    auto* canvas = new QLabel(QStringLiteral("canvas"), &window);
    window.resize(300, 200);
    window.show();
    GuideTargets targets;
    targets.registerControl(QStringLiteral("designCanvas"), canvas);

    GuideSupport support(targets);
    ASSERT_TRUE(support.startGuide(QStringLiteral("IntroGuide")));
    GuideHUDPresenter* first = support.guidePresenter();
    ASSERT_TRUE(first);
    // Attached while the first presenter is alive. After the restart only the spy is asked, never
    // the old pointer, since the presenter may be gone by then.
    QSignalSpy firstEnded(first, &GuideHUDPresenter::finished);
    EXPECT_TRUE(first->isPresenting());
    // Step 0 is the welcome without a target. The first next() reaches a step on the registered
    // canvas, the second a step whose control was not registered in this test.
    first->next();
    EXPECT_EQ(first->currentAnchor(), canvas);
    first->next();
    EXPECT_EQ(first->currentAnchor(), nullptr) << "a control nobody registered gives a step without an anchor";

    ASSERT_TRUE(support.startGuide(QStringLiteral("IntroGuide")));
    EXPECT_EQ(firstEnded.count(), 1);
    EXPECT_NE(support.guidePresenter(), nullptr);
    EXPECT_TRUE(support.guidePresenter()->isPresenting());
    // The first guide had moved on to step 2; the new one starts again at 0 and does not take over
    // the position.
    EXPECT_EQ(support.guidePresenter()->currentStepIndex(), 0);

    // A guide that cannot be read leaves the running one alone.
    GuideHUDPresenter* second = support.guidePresenter();
    EXPECT_FALSE(support.startGuide(QStringLiteral("NoSuchGuide")));
    QFile broken(resources + QStringLiteral("/Broken.plist"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file opens and is well-formed XML, but Steps holds a string where steps are needed. This
    // fails later than the missing file above, while the contents are being interpreted.
    broken.write("<plist><dict><key>Steps</key><string>x</string></dict></plist>");
    // Closed first, so that the buffered bytes are on disk when the guide is read.
    broken.close();
    EXPECT_FALSE(support.startGuide(QStringLiteral("Broken")));
    // The same pointer as before both failures: a guide has to be read successfully before the
    // running one is given up.
    EXPECT_EQ(support.guidePresenter(), second);
    EXPECT_TRUE(second->isPresenting());
}

TEST_F(AppServicesTest, ReviewWindowRatesOrRemindsLater)
{
    // Collects the addresses handed to the desktop instead of opening them. It serves both review
    // windows below, so its list covers the whole test.
    URLRecorder desktop;
    QMMASReviewWindowController review(*settings, QStringLiteral("https://example.com/gildmark/review"));
    EXPECT_EQ(review.windowTitle(), QStringLiteral("Please review %1").arg(QMKitUtils::applicationName()));
    EXPECT_TRUE(review.windowTitle().contains(QMKitUtils::applicationName()));
    review.showWindow();
    EXPECT_TRUE(review.isVisible());
    // One click does two things: it closes the window and opens the address.
    QTest::mouseClick(review.rateButton(), Qt::LeftButton);
    EXPECT_FALSE(review.isVisible());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/gildmark/review"))});

    // Without a block: the review feature counts as seen on 7 launches; the next run asks at 8.
    review.showWindow();
    review.remindLater();
    EXPECT_FALSE(review.isVisible());
    EXPECT_EQ(store.integerForKey(QStringLiteral("Launches-App Store Review 2")), 7);
    // The stored 7 is checked first; this call then answers 7 + 1 = 8, so the launch that asks is
    // counted in.
    EXPECT_EQ(QMKitUtils::launchesForFeature(QStringLiteral("App Store Review 2"), store), 8);

    // With a block: only the block.
    store.setValue(2, QStringLiteral("Launches-App Store Review 2"));
    int reminded = 0;
    review.setRemindLaterActionBlock([&] { ++reminded; });
    QTest::mouseClick(review.remindLaterButton(), Qt::LeftButton);
    EXPECT_EQ(reminded, 1);
    // The 2 written above tells the two paths apart: had the button also run the default action,
    // the key would hold 7 again.
    EXPECT_EQ(store.integerForKey(QStringLiteral("Launches-App Store Review 2")), 2);

    // Only web addresses are opened.
    QMMASReviewWindowController bad(*settings, QStringLiteral("file:///etc/passwd"));
    // The list still has the one address from the first window, so the file address was dropped
    // without being opened.
    bad.rateApp();
    EXPECT_EQ(desktop.opened.size(), 1);
}

// The small windows close with Escape and with the Close key, whichever of
// their controls has the keyboard.
TEST_F(AppServicesTest, EscapeAndTheCloseKeyCloseTheSmallWindows)
{
    // Couples a name for the failure trace with a function that builds a window, shows it and
    // hands over its ownership.
    struct Shown {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> show;
    };
    const Shown windows[] = {
        {"newsletter", [this] {
             auto window = std::make_unique<QMNewsletterSubscribeWindowController>(*settings, scriptedAlerts());
             window->showWindow();
             // The move turns the pointer into one to the base class; QWidget's virtual destructor
             // lets the loop below delete every kind of window the same way.
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"review", [this] {
             auto window =
                 std::make_unique<QMMASReviewWindowController>(*settings, QStringLiteral("https://example.com/review"));
             window->showWindow();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"news", [] {
             auto window = std::make_unique<QMUpdoraWindowController>();
             // The news window takes no settings; its content is handed over before it is shown.
             window->displayHTML(QStringLiteral("<p>News</p>"));
             window->showWindow();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"preferences", [this] {
             auto window = std::make_unique<GMPreferencesController>(*settings);
             window->showWindow();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
    };
    // On macOS Qt reports the Command key as ControlModifier, so the second row stands for the
    // usual close key there too.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const Shown& shown : windows) {
        // The key closes the window, so each pairing gets a new one: four windows with two keys
        // make eight rounds.
        for (const auto& key : keys) {
            SCOPED_TRACE(std::string(shown.name) + " " + key.name);
            std::unique_ptr<QWidget> window = shown.show();
            // The focus widget asked for next is only settled once the window is active. A window
            // that never becomes active ends the test here.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            // The key goes to the control with the focus, where a text field could swallow it. A
            // window in which nothing has the focus gets the key itself.
            QWidget* target = window->focusWidget() ? window->focusWidget() : window.get();
            QTest::keyClick(target, key.key, key.modifiers);
            // The window is still asked after closing, so these windows must not delete themselves
            // on close; the unique_ptr does that at the end of the round.
            EXPECT_FALSE(window->isVisible());
        }
    }
}

TEST_F(AppServicesTest, AdminToolsExistOnlyWhenAdminIsExactlyYES)
{
    // An invalid value stands for a missing key. The rows that come close, such as other case, a
    // trailing space, a true or a 1, must all count as off.
    const struct {
        QVariant value;
        bool made;
    } cases[] = {{QVariant(), false}, {QStringLiteral("yes"), false}, {QStringLiteral("YES "), false},
                 {QStringLiteral("NO"), false},  {true, false},  {1, false}, {QStringLiteral("YES"), true}};
    int made = 0;
    AppContext::Factories factories;
    factories.adminTools = [&made](AppDelegate&) { return std::make_unique<CountingAdminTools>(&made); };
    for (const auto& c : cases) {
        // All rounds share one store, so the row without a value has to remove the key rather than
        // leave it as it is.
        if (c.value.isValid())
            store.setValue(c.value, QStringLiteral("Admin"));
        else
            store.removeObjectForKey(QStringLiteral("Admin"));
        AppContext context(TestFiles::newFolder(QStringLiteral("support")), scriptedAlertsPointer(), factories,
                           settings);
        AppDelegate delegate(context);
        made = 0;
        EXPECT_EQ(delegate.services().makeAdminToolsIfEnabled(), c.made) << c.value.toString().toStdString();
        // The second call gives the same answer but must not make the tools again: for "YES" the
        // counter stays at 1.
        EXPECT_EQ(delegate.services().makeAdminToolsIfEnabled(), c.made);
        EXPECT_EQ(made, c.made ? 1 : 0) << "made once";
        QMenuBar bar;
        // Called in every round: without tools it must leave the bar empty, with them it adds the
        // single "Admin" menu.
        delegate.services().addAdminMenu(&bar);
        EXPECT_EQ(bar.actions().size(), c.made ? 1 : 0);
    }
    // Admin mode without a maker in the context makes nothing.
    AppContext context(TestFiles::newFolder(QStringLiteral("support")), scriptedAlertsPointer(), {}, settings);
    AppDelegate delegate(context);
    // The last row left Admin at "YES", so only the missing factory explains the refusal.
    EXPECT_FALSE(delegate.services().makeAdminToolsIfEnabled());
}

TEST_F(AppServicesTest, TheNewsletterWindowComesWithTheConfiguredListAndHeading)
{
    AppContext::Factories factories;
    // The form starts from the user the context knows.
    factories.userCard = [] { return std::optional(UserCard{QStringLiteral("Maren"), QStringLiteral("Ostby"), {}}); };
    AppContext context(TestFiles::newFolder(QStringLiteral("support")), scriptedAlertsPointer(), factories, settings);
    AppDelegate delegate(context);
    delegate.subscribeToNewsletter();
    auto* window = delegate.services().newsletterWindowController();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // Nothing has been stored yet, so the heading and the list are the defaults.
    EXPECT_EQ(window->largeTitle()->text(), QStringLiteral("Subscribe to Gildmark newsletter"));
    EXPECT_EQ(window->listId(), QStringLiteral("3f9a2c41d7"));
    EXPECT_EQ(window->firstName()->text(), QStringLiteral("Maren"));
    EXPECT_EQ(window->lastName()->text(), QStringLiteral("Ostby"));
    // The blanks around the value are cut off before it is used as the list.
    store.setValue(QStringLiteral(" 0a1b2c3d4e "), QStringLiteral("NewsletterListID"));
    delegate.subscribeToNewsletter();
    // The controller is fetched again because the second call replaces the window; the earlier
    // pointer must not be used any more.
    EXPECT_EQ(delegate.services().newsletterWindowController()->listId(), QStringLiteral("0a1b2c3d4e"));
}

TEST_F(AppServicesTest, MenuActionsSendTheirEventsAndReplaceTheirWindows)
{
    AppContext context(TestFiles::newFolder(QStringLiteral("support")), scriptedAlertsPointer(), {}, settings);
    AppDelegate delegate(context);
    delegate.showIntroGuide();
    ASSERT_TRUE(delegate.guideSupport()->guidePresenter());
    EXPECT_TRUE(delegate.guideSupport()->guidePresenter()->isPresenting());

    delegate.showMASReviewDialog();
    QMMASReviewWindowController* firstReview = delegate.services().reviewWindowController();
    ASSERT_TRUE(firstReview);
    EXPECT_EQ(firstReview->appURL(), QStringLiteral("https://www.gildmark.app/review"));
    // A QPointer turns null when its object is destroyed, which a plain pointer could not show.
    QPointer<QMMASReviewWindowController> watched(firstReview);
    delegate.showMASReviewDialog();
    EXPECT_TRUE(watched.isNull()) << "the earlier window is replaced";

    delegate.subscribeToNewsletter();
    QPointer<QMNewsletterSubscribeWindowController> newsletter(delegate.services().newsletterWindowController());
    delegate.subscribeToNewsletter();
    EXPECT_TRUE(newsletter.isNull());

    delegate.showPreferences();
    EXPECT_TRUE(delegate.services().preferencesController()->isVisible());
    delegate.services().preferencesController()->closePreferences();

    EXPECT_EQ(actions(QStringLiteral("Help")), QStringList{QStringLiteral("Intro guide")});
    EXPECT_EQ(actions(QStringLiteral("Usage")), QStringList{QStringLiteral("Showed Preferences")});
    // Every call sends its event, also when it replaces an open window: two reviews and then two
    // newsletters give four entries in that order.
    EXPECT_EQ(actions(QStringLiteral("Marketing")),
              (QStringList{QStringLiteral("Opened MAS Review Dialog"), QStringLiteral("Opened MAS Review Dialog"),
                           QStringLiteral("Opened Newsletter Dialog"), QStringLiteral("Opened Newsletter Dialog")}));
}

TEST_F(AppServicesTest, TheNewsCheckAsksTheConfiguredServiceAfterItsDelay)
{
    LoopbackHTTPServer server;
    server.responseBody = "[]";
    store.setValue(server.url(QStringLiteral("/news/")).toString(), QStringLiteral("NewsServiceURL"));
    AppContext context(TestFiles::newFolder(QStringLiteral("support")), scriptedAlertsPointer(), {}, settings);
    AppDelegate delegate(context);
    // Starts only the delay. No event loop runs between this call and the check that no request
    // has arrived.
    delegate.services().startNewsCheck(0.05);
    ASSERT_TRUE(delegate.updora());
    EXPECT_EQ(delegate.updora()->channelID(), 2);
    EXPECT_TRUE(delegate.updora()->apiKey().isEmpty());
    // Connected before the event loop runs, so the end of the check cannot be missed however
    // quickly the server answers.
    QSignalSpy checked(delegate.updora(), &QMUpdora::checkFinished);
    EXPECT_TRUE(server.requests.isEmpty()) << "not before its delay";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 5000));
    // The path of the configured address, /news/, is kept and extended; the 2 in it is the channel
    // checked above.
    EXPECT_EQ(server.requests[0].path, QByteArray("/news/channels/2/updates/since/0"));
    // The check ends with the answer. (A test that ended while the answer
    // arrives would abort the request, and Qt tears an aborted request down on
    // its network thread's event loop, which stops with the program:
    // LeakSanitizer reports what it leaves.)
    EXPECT_TRUE(checked.wait(5000) || !checked.isEmpty());

    // Without a written address the services' defaults answer, all https.
    store.removeObjectForKey(QStringLiteral("NewsServiceURL"));
    EXPECT_TRUE(settings->newsServiceURL().startsWith(QStringLiteral("https://")));
    // The newsletter and review addresses were never written in this test, so they show their
    // defaults without a removal.
    EXPECT_TRUE(settings->newsletterSubscribeURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(settings->reviewPageURL().startsWith(QStringLiteral("https://")));
}

// Uses no fixture, and so no resource override: the manual is looked for in the real resource
// folder.
TEST(ManualTest, TheManualIsTypesetIntoTheBundle)
{
    const QString path = BundleResources::pathForResource(QStringLiteral("Gildmark3_Manual.pdf"));
    ASSERT_FALSE(path.isEmpty()) << "the build typesets the manual into the resource folder";
    QPdfDocument manual;
    ASSERT_EQ(manual.load(path), QPdfDocument::Error::None);
    EXPECT_GE(manual.pageCount(), 3);
    // Page numbers start at 0, so this is the first page. The title there and the one in the
    // metadata are separate and can go wrong separately.
    EXPECT_TRUE(manual.getAllText(0).text().contains(QStringLiteral("Gildmark 3 User Manual")));
    EXPECT_EQ(manual.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Gildmark 3 User Manual"));
}
