#include "AppDelegate.h"

#include "AlertPresenter.h"
#include "AppActionHooks.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "FrameLayers.h"
#include "FrameLibraryHooks.h"
#include "GMDocumentController.h"
#include "GMPreferencesController.h"
#include "GMSavePanelAccessoryViewController.h"
#include "GuideHUDPresenter.h"
#include "GuideSupport.h"
#include "LibraryUpdateWindowInterface.h"
#include "ManagedObjectContext.h"
#include "QMKitUtils.h"
#include "QMMASReviewWindowController.h"
#include "QMNewsletter.h"
#include "QMNewsletterSubscribeWindowController.h"
#include "QMRAnalytics.h"
#include "QMUpdora.h"
#include "SaveScheduler.h"
#include "SoftwareUpdater.h"
#include "ThreadHelpers.h"
#include "URLLoading.h"
#include "UserDefaults.h"
#include "WorkerGuard.h"
#include "XSDocument.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
AppDelegate* g_shared = nullptr;

// Keys of the start-up steps on the scheduler.
char kLibraryCheckKey;
char kNewsletterKey;
char kNewsKey;
} // namespace

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(AppStores::defaultApplicationSupportFolder(), parent) {}

AppDelegate::AppDelegate(const QString& applicationSupportFolder, QObject* parent)
    : QObject(parent), m_stores(std::make_unique<AppStores>(applicationSupportFolder)),
      m_scheduler(SaveScheduler::makeTimerScheduler())
{
    registerDefaults();
    registerServiceDefaults();
    g_shared = this;
    FrameLibraryHooks::setLibraryContextProvider([] { return g_shared ? g_shared->managedObjectContext() : nullptr; });
    FrameLibraryHooks::setFramesGraphicsFolderProvider(
        [] { return g_shared ? g_shared->framesGraphicsFolder() : QString(); });
    InstallFrameLayerHooks();
}

AppDelegate::~AppDelegate()
{
    m_scheduler.reset(); // no start-up step may fire into a delegate that is going away
    if (g_shared == this) {
        g_shared = nullptr;
        FrameLibraryHooks::setLibraryContextProvider({});
        FrameLibraryHooks::setFramesGraphicsFolderProvider({});
    }
}

AppDelegate* AppDelegate::shared()
{
    return g_shared;
}

QString AppDelegate::applicationSupportFolder() const
{
    return m_stores->applicationSupportFolder();
}

QString AppDelegate::framesGraphicsFolder() const
{
    return m_stores->framesGraphicsFolder();
}

ManagedObjectContext* AppDelegate::managedObjectContext()
{
    return m_stores->managedObjectContext();
}

ManagedObjectContext* AppDelegate::templatesManagedObjectContext()
{
    return m_stores->templatesManagedObjectContext();
}

ManagedObjectContext* AppDelegate::variationsManagedObjectContext()
{
    return m_stores->variationsManagedObjectContext();
}

QVariant AppDelegate::valueForLibraryMetadataKey(const QString& key)
{
    return m_stores->valueForLibraryMetadataKey(key);
}

void AppDelegate::setValue(const QVariant& value, const QString& forLibraryMetadataKey)
{
    m_stores->setValue(value, forLibraryMetadataKey);
}

void AppDelegate::saveAction()
{
    m_stores->saveAction();
}

void AppDelegate::resetLibraryUpdates()
{
    m_stores->resetLibraryUpdates();
}

// ---- Defaults ----

QVariantMap AppDelegate::registeredDefaults()
{
    return {
        {QStringLiteral("OutputImageQuality"), 90},
        {QStringLiteral("OutputImageSizeCombo"), 0},
        {QStringLiteral("OutputImageFormat"), 1},
        {QStringLiteral("ExportSizeModification"), 0},
        {QStringLiteral("ExportFilenameModification"), 0},
        {QStringLiteral("ExportFixHeight"), 600},
        {QStringLiteral("ExportFixWidth"), 800},
        {QStringLiteral("ExportFixHeight2"), 600},
        {QStringLiteral("ExportFixWidth2"), 800},
        {QStringLiteral("LibraryCheckAtStartup"), true},
        {QStringLiteral("AspectRatioMenuItemIndex"), 0},
        {QStringLiteral("SubscribedToNewsletter"), false},
        {QStringLiteral("ExportFilenamePrependText"), QStringLiteral("framed_")},
        {QStringLiteral("ExportFilenameAppendText"), QStringLiteral("_framed")},
    };
}

void AppDelegate::registerDefaults()
{
    static std::once_flag once;
    std::call_once(once, [] { registerDefaults(UserDefaults::standard()); });
}

void AppDelegate::registerDefaults(UserDefaults& defaults)
{
    defaults.registerDefaults(registeredDefaults());
}

// ---- Start-up ----

void AppDelegate::setScheduler(std::unique_ptr<SaveScheduler> scheduler)
{
    m_scheduler = std::move(scheduler);
}

void AppDelegate::scheduleAfterDelay(const void* key, int milliseconds, const std::function<void()>& hook)
{
    if (!m_scheduler)
        return;
    // The hook is looked up when the delay ends, so main() may still fill it.
    m_scheduler->schedule(key, std::chrono::milliseconds(milliseconds), [this, hook] {
        if (hook && !m_terminating)
            hook();
    });
}

void AppDelegate::applicationWillFinishLaunching()
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    // Closing the last document window quits, once the quit decision agrees.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->setQuitOnLastWindowClosed(false);
        connect(app, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitDataRequest,
                Qt::DirectConnection);
    }
    QPointer<AppDelegate> guard(this);
    controller->setLastDocumentCloseHandler([guard](std::function<void(bool)> decided) {
        if (!guard || guard->m_terminating) {
            decided(true);
            return;
        }
        guard->applicationShouldTerminate(
            true, [decided = std::move(decided)](TerminateReply reply) { decided(reply == TerminateReply::TerminateNow); });
    });
    connect(controller, &GMDocumentController::lastDocumentClosed, this, [this] {
        if (!m_terminating)
            finishTermination();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // The stores' delayed saves follow their contexts' changes (AppStores).
}

void AppDelegate::applyAnalyticsConsent()
{
    const bool enabled = UserDefaults::standard().boolForKey(QStringLiteral("AnalyticsEnabled"));
    QMRAnalytics::sharedAnalytics().setBuildType(enabled ? kQMRAnalyticsDirectBuildType : QString());
}

void AppDelegate::applicationDidFinishLaunching()
{
    UserDefaults& defaults = UserDefaults::standard();
    // 1. analytics, with the identifiers from the settings; nothing is sent
    //    unless the user turned analytics on.
    QMRAnalytics::configureFromUserDefaults();
    applyAnalyticsConsent();
    // 2. the colour panel shows opacity: colorPanelOptions().
    // 3. admin tools, only for the exact word "YES".
    if (defaults.objectForKey(QStringLiteral("Admin")).toString() == QLatin1String("YES") && m_hooks.createAdminMenu)
        m_hooks.createAdminMenu();
    // 4. the silent library check.
    if (defaults.boolForKey(QStringLiteral("LibraryCheckAtStartup")))
        scheduleAfterDelay(&kLibraryCheckKey, kLibraryCheckDelayMilliseconds,
                           [this] { if (m_hooks.checkForLibraryUpdates) m_hooks.checkForLibraryUpdates(); });
    // 5. the intro guide on the first launch.
    if (!defaults.hasWrittenValue(QStringLiteral("time1"))) {
        defaults.setValue(QStringLiteral("1"), QStringLiteral("time1"));
        if (m_hooks.showIntroGuide)
            m_hooks.showIntroGuide();
    }
    // 6. the newsletter offer on the third counted launch.
    if (QMKitUtils::launchesForFeature(QStringLiteral("SubscribeToNewsletter")) == 3
        && !defaults.boolForKey(QStringLiteral("SubscribedToNewsletter")))
        scheduleAfterDelay(&kNewsletterKey, kNewsletterDelayMilliseconds,
                           [this] { if (m_hooks.subscribeToNewsletter) m_hooks.subscribeToNewsletter(); });
    // 7. the news.
    scheduleAfterDelay(&kNewsKey, kNewsCheckDelayMilliseconds,
                       [this] { if (m_hooks.checkForNews) m_hooks.checkForNews(); });
}

void AppDelegate::openInitialDocuments(const QStringList& paths)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    if (!paths.isEmpty()) {
        controller->openFiles(paths);
        if (!controller->documents().isEmpty())
            return;
    }
    GMError error;
    if (!controller->openUntitledDocumentAndDisplay(true, &error)) {
        // Without a window there is nothing the user could do: the run ends
        // once the user has read why.
        QPointer<AppDelegate> guard(this);
        AlertPresenter::shared().presentError(error, [guard](int) {
            if (guard && GMDocumentController::sharedDocumentController()->documents().isEmpty())
                guard->finishTermination();
        });
    }
}

// ---- Quit ----

bool AppDelegate::saveContextForQuit(ManagedObjectContext* context, GMError* error)
{
    if (!context || !context->hasChanges())
        return true;
    if (context->save(error))
        return true;
    qWarning().noquote() << "Changes could not be saved while quitting:" << error->localizedDescription;
    return false;
}

void AppDelegate::applicationShouldTerminate(bool interactive, std::function<void(TerminateReply)> decided)
{
    if (!interactive) {
        // Nothing is asked: what can be saved is, failures go to the log.
        GMError error;
        saveContextForQuit(m_stores->existingManagedObjectContext(), &error);
        saveContextForQuit(m_stores->existingTemplatesManagedObjectContext(), &error);
        decided(TerminateReply::TerminateNow);
        return;
    }
    // The steps in order; each question continues in its answer. The
    // delegate may be gone by the time an answer comes.
    struct Steps : std::enable_shared_from_this<Steps> {
        QPointer<AppDelegate> delegate;
        std::function<void(TerminateReply)> decided;
        int next = 0;

        void finish(TerminateReply reply)
        {
            if (auto done = std::exchange(decided, nullptr))
                done(reply);
        }
        void run()
        {
            while (delegate) {
                switch (next++) {
                case 0: // 1. a running library update
                    if (delegate->m_hooks.isLibraryUpdating && delegate->m_hooks.isLibraryUpdating()) {
                        AlertPresenter::shared().show(
                            QStringLiteral("Your frames library is currently updating. Quit anyway?"), QString(),
                            {QStringLiteral("Don't quit"), QStringLiteral("Quit anyway")}, AlertPresenter::Style::Warning,
                            [self = shared_from_this()](int answer) {
                                if (answer == 1)
                                    self->run();
                                else
                                    self->finish(TerminateReply::TerminateCancel);
                            });
                        return;
                    }
                    break;
                case 1: // 2. the library, when it was opened
                    if (ManagedObjectContext* library = delegate->m_stores->existingManagedObjectContext()) {
                        if (delegate->m_hooks.commitEditing && !delegate->m_hooks.commitEditing()) {
                            finish(TerminateReply::TerminateCancel);
                            return;
                        }
                        if (!saveOrAsk(library))
                            return;
                    }
                    break;
                case 2: // 3. the templates, when they were opened, through the same
                        //    commit. The variations live only in this run and are never saved.
                    if (ManagedObjectContext* templates = delegate->m_stores->existingTemplatesManagedObjectContext()) {
                        if (delegate->m_hooks.commitEditing && !delegate->m_hooks.commitEditing()) {
                            finish(TerminateReply::TerminateCancel);
                            return;
                        }
                        if (!saveOrAsk(templates))
                            return;
                    }
                    break;
                default:
                    finish(TerminateReply::TerminateNow);
                    return;
                }
            }
            finish(TerminateReply::TerminateNow); // the delegate went: nothing is left to decide
        }
        // False when a question was asked; its answer goes on.
        bool saveOrAsk(ManagedObjectContext* context)
        {
            GMError error;
            if (delegate->saveContextForQuit(context, &error))
                return true;
            AlertPresenter::shared().presentError(error);
            AlertPresenter::shared().show(QStringLiteral("Could not save changes while quitting. Quit anyway?"),
                                          QStringLiteral("The changes that could not be saved will be lost."),
                                          {QStringLiteral("Quit anyway"), QStringLiteral("Don't quit")},
                                          AlertPresenter::Style::Warning, [self = shared_from_this()](int answer) {
                                              if (answer == 0)
                                                  self->run();
                                              else
                                                  self->finish(TerminateReply::TerminateCancel);
                                          });
            return false;
        }
    };
    auto steps = std::make_shared<Steps>();
    steps->delegate = this;
    steps->decided = std::move(decided);
    steps->run();
}

void AppDelegate::finishTermination()
{
    if (m_terminating)
        return;
    m_terminating = true;
    GMDocumentController::sharedDocumentController()->closeAllDocuments();
    // Quits once control is back in the event loop (not when this delegate
    // has gone meanwhile).
    QTimer::singleShot(0, this, [] { QCoreApplication::quit(); });
}

void AppDelegate::applicationWillTerminate()
{
    if (m_willTerminateDone)
        return;
    m_willTerminateDone = true;
    m_terminating = true;
    m_scheduler.reset();
    m_stores->flushPendingSaves();
    if (m_hooks.stopLibraryUpdating)
        m_hooks.stopLibraryUpdating();
    GMSavePanelAccessoryViewController::stopEstimates(2000);
    if (m_hooks.cleanupBeforeTermination)
        m_hooks.cleanupBeforeTermination();
}

void AppDelegate::terminate()
{
    if (m_terminating || m_reviewing)
        return;
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    if (controller->isSavingAny()) {
        AlertPresenter::shared().show(tr("A picture is still being saved."),
                                      tr("Quit again when the picture has been written."), {},
                                      AlertPresenter::Style::Informational);
        return;
    }
    m_reviewing = true;
    QPointer<AppDelegate> guard(this);
    controller->reviewUnsavedDocuments([guard](bool mayClose) {
        if (!guard)
            return;
        if (!mayClose) {
            guard->m_reviewing = false;
            return;
        }
        guard->applicationShouldTerminate(true, [guard](TerminateReply reply) {
            if (!guard)
                return;
            guard->m_reviewing = false;
            if (reply == TerminateReply::TerminateNow)
                guard->finishTermination();
        });
    });
}

void AppDelegate::terminateFromSignal()
{
    if (m_terminating)
        return;
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    if (controller->isSavingAny()) {
        // The picture being written is finished first; then the quit goes on.
        if (m_quitAfterSave)
            return;
        m_quitAfterSave = true;
        for (XSDocument* document : controller->documents()) {
            connect(document, &XSDocument::savingChanged, this, [this] {
                if (!GMDocumentController::sharedDocumentController()->isSavingAny())
                    terminateFromSignal();
            });
        }
        return;
    }
    // An alert or a question up is no reason to wait: the run ends now.
    applicationShouldTerminate(false, [](TerminateReply) {});
    finishTermination();
}

void AppDelegate::commitDataRequest(QSessionManager& manager)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    const bool interactive = manager.allowsInteraction();
    const bool wouldAsk = controller->isSavingAny() || controller->hasEditedDocuments() || m_reviewing
        || (m_hooks.isLibraryUpdating && m_hooks.isLibraryUpdating());
    if (interactive && wouldAsk) {
        // Nothing may be asked inside this call (the answer would need an
        // event loop of its own): the logout stops here, and the questions of
        // the Quit command come from the event loop. The user logs out again
        // once they are answered.
        manager.cancel();
        manager.release();
        if (controller->isSavingAny())
            AlertPresenter::shared().show(tr("A picture is still being saved."),
                                          tr("Log out again when the picture has been written."), {},
                                          AlertPresenter::Style::Informational);
        else
            QTimer::singleShot(0, this, &AppDelegate::terminate);
        return;
    }
    if (interactive)
        manager.release();
    applicationShouldTerminate(false, [](TerminateReply) {});
    // The session ends this process; what waits out a delay is written now.
    m_stores->flushPendingSaves();
}
// ---- Application actions and the library update check ----

namespace {

QString actionsTr(const char* text)
{
    return QCoreApplication::translate("AppDelegate", text);
}

const QString kFrameEditorAutosaveName = QStringLiteral("FramedEditorWindow");

// Keeps the frame editor's window frame under its autosave name.
class WindowFrameSaver : public QObject {
public:
    WindowFrameSaver(QWidget* window, QString key) : QObject(window), m_key(std::move(key))
    {
        const QByteArray saved = UserDefaults::standard().objectForKey(m_key).toByteArray();
        if (!saved.isEmpty())
            window->restoreGeometry(saved);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            if (auto* window = qobject_cast<QWidget*>(watched))
                UserDefaults::standard().setValue(window->saveGeometry(), m_key);
        return false;
    }

private:
    QString m_key;
};

} // namespace

// One library check: its thread reports through it, and the delegate waits
// for that thread before anything the thread uses goes away.
struct LibraryCheck {
    std::atomic<bool> abandoned{false};
    std::atomic<bool> threadDone{false};
};

struct AppDelegate::ApplicationActions {
    std::unique_ptr<LibraryUpdateWindowInterface> libraryUpdateWindowController;
    QPointer<QWidget> frameEditorWindowController;
    bool frameEditorMade = false;
    std::shared_ptr<LibraryCheck> check; // the one under way, if any
    std::atomic<bool> checkFromMenu{false};

    ~ApplicationActions()
    {
        // A run or check still going ends here, while the stores are whole.
        const std::shared_ptr<LibraryCheck> last = std::move(check);
        if (last)
            last->abandoned = true;
        if (libraryUpdateWindowController)
            libraryUpdateWindowController->stopForQuit();
        while (last && !last->threadDone.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        delete frameEditorWindowController.data();
    }
};

void AppDelegate::ApplicationActionsDeleter::operator()(ApplicationActions* actions) const
{
    delete actions;
}

AppDelegate::ApplicationActions& AppDelegate::applicationActions()
{
    if (!m_applicationActions)
        m_applicationActions.reset(new ApplicationActions);
    return *m_applicationActions;
}

LibraryUpdateWindowInterface* AppDelegate::libraryUpdateWindowController()
{
    ApplicationActions& actions = applicationActions();
    if (!actions.libraryUpdateWindowController)
        actions.libraryUpdateWindowController = AppActionHooks::makeLibraryUpdateWindow();
    return actions.libraryUpdateWindowController.get();
}

QWidget* AppDelegate::frameEditorWindowController()
{
    ApplicationActions& actions = applicationActions();
    if (!actions.frameEditorMade) {
        actions.frameEditorMade = true;
        if (QWidget* window = AppActionHooks::makeFrameEditorWindow()) {
            new WindowFrameSaver(window, kFrameEditorAutosaveName);
            actions.frameEditorWindowController = window;
        }
    }
    return actions.frameEditorWindowController;
}

bool AppDelegate::isCheckingForLibraryUpdates() const
{
    return m_applicationActions && m_applicationActions->check;
}

void AppDelegate::checkForLibraryUpdates(bool fromMenu)
{
    ApplicationActions& actions = applicationActions();
    if (actions.check) {
        if (fromMenu)
            actions.checkFromMenu = true; // the running check answers the menu
        return;
    }
    LibraryUpdateWindowInterface* controller = libraryUpdateWindowController();
    if (!controller) {
        if (fromMenu)
            AlertPresenter::shared().show(actionsTr("The library update is not available"),
                                          actionsTr("This build of Gildmark cannot update its frame library."),
                                          {actionsTr("OK")});
        emit libraryCheckFinished();
        return;
    }
    auto check = std::make_shared<LibraryCheck>();
    actions.check = check;
    actions.checkFromMenu = fromMenu;
    // The counts are asked on a thread of their own; the answer comes back
    // here. This object and the controller wait for that thread before they
    // go (ApplicationActions), so both outlive it.
    RunInBackground([this, controller, check]() {
        WithAutoreleasePool([this, controller, check]() {
            GMError error;
            std::optional<QStringList> counts;
            QString failure;
            // A check that fails (out of memory included) is answered as one
            // that could not be made.
            if (!WorkerGuard::run("The library check", [&] { counts = controller->checkUpdates(&error); }, &failure)) {
                counts.reset();
                error = GMError{GMError::kGildmarkDomain, 1, failure, {}};
            }
            const QString problem = error.localizedRecoverySuggestion.isEmpty()
                ? error.localizedDescription
                : error.localizedDescription + QLatin1Char('\n') + error.localizedRecoverySuggestion;
            if (!check->abandoned.load())
                QMetaObject::invokeMethod(
                    this,
                    [this, check, answered = counts.has_value(), list = counts.value_or(QStringList()), problem]() {
                        if (!check->abandoned.load())
                            finishLibraryCheck(answered, list, problem);
                    },
                    Qt::QueuedConnection);
        });
        check->threadDone = true;
    });
}

void AppDelegate::finishLibraryCheck(bool answered, const QStringList& counts, const QString& problem)
{
    ApplicationActions& actions = applicationActions();
    const bool fromMenu = actions.checkFromMenu.load();
    actions.check.reset();
    if (!answered) {
        // One error at most, and only for the user who asked.
        if (fromMenu)
            AlertPresenter::shared().show(
                actionsTr("Update Error"),
                actionsTr("The frame library could not be checked for updates.\nError: %1").arg(problem),
                {actionsTr("OK")});
    } else if (std::any_of(counts.begin(), counts.end(), [](const QString& c) { return c != QLatin1String("0"); })) {
        QString message = actionsTr("The Standard library has %1 updated items").arg(counts.value(0));
        if (counts.size() == 2)
            message += QLatin1Char('\n') + actionsTr("The Vantor library has %1 updated items").arg(counts.value(1));
        QPointer<AppDelegate> guard(this);
        auto offer = [guard, message] {
            if (!guard || guard->m_terminating)
                return;
            AlertPresenter::shared().show(actionsTr("Frame library has updates available"), message,
                                          {actionsTr("Update library now"), actionsTr("Skip")},
                                          AlertPresenter::Style::Informational, [guard](int choice) {
                                              if (choice == 0 && guard && !guard->m_terminating)
                                                  guard->updateLibrary();
                                          });
            emit guard->libraryCheckFinished();
        };
        // The intro guide of a first launch is read first: the offer follows
        // once it has closed.
        GuideHUDPresenter* guide = m_guideSupport ? m_guideSupport->guidePresenter() : nullptr;
        if (!fromMenu && guide && guide->isPresenting()) {
            connect(guide, &GuideHUDPresenter::finished, this, offer, Qt::SingleShotConnection);
            return;
        }
        offer();
        return;
    } else if (fromMenu) {
        AlertPresenter::shared().show(actionsTr("No updates available"),
                                      actionsTr("Frame library has no updates at this time.\nCheck again later."),
                                      {actionsTr("OK")}, AlertPresenter::Style::Informational);
    }
    emit libraryCheckFinished();
}

void AppDelegate::updateLibrary()
{
    LibraryUpdateWindowInterface* controller = libraryUpdateWindowController();
    if (!controller) {
        AlertPresenter::shared().show(actionsTr("The library update is not available"),
                                      actionsTr("This build of Gildmark cannot update its frame library."),
                                      {actionsTr("OK")});
        return;
    }
    controller->showWindow();
    controller->startUpdating();
}

bool AppDelegate::isUpdatingLibrary() const
{
    return m_applicationActions && m_applicationActions->libraryUpdateWindowController
        && m_applicationActions->libraryUpdateWindowController->isUpdating();
}

void AppDelegate::stopLibraryUpdateForQuit()
{
    if (m_applicationActions && m_applicationActions->libraryUpdateWindowController)
        m_applicationActions->libraryUpdateWindowController->stopForQuit();
}

void AppDelegate::openFramesEditor()
{
    QWidget* window = frameEditorWindowController();
    if (!window) {
        AlertPresenter::shared().show(actionsTr("The frame editor is not available"),
                                      actionsTr("This build of Gildmark has no frame editor."), {actionsTr("OK")});
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
    QMRAnalytics::trackEvent(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Frame Editor")}});
    window->setWindowTitle(actionsTr("Frame Editor"));
}

void AppDelegate::checkUpdates()
{
    SoftwareUpdater::sharedUpdater().checkForUpdates();
}

void AppDelegate::openManual()
{
    const QString path = BundleResources::pathForResource(QStringLiteral("Gildmark3_Manual.pdf"));
    if (path.isEmpty() || !AppActionHooks::openURL(QUrl::fromLocalFile(path))) {
        AlertPresenter::Alert alert;
        alert.title = actionsTr("The manual could not be opened");
        alert.message = path.isEmpty() ? actionsTr("The manual is missing from this installation.")
                                       : actionsTr("No application could open it.");
        alert.subject = path;
        AlertPresenter::shared().show(alert);
        return;
    }
    QMRAnalytics::trackEvent(QStringLiteral("Help"), {{QStringLiteral("Action"), QStringLiteral("Opened Manual")}});
}

QUrl AppDelegate::homepageURL()
{
    QUrl url(UserDefaults::standard().stringForKey(kHomepageURLKey).trimmed(), QUrl::StrictMode);
    if (!URLLoading::isHTTPURL(url))
        return {};
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("gm3"));
    query.addQueryItem(QStringLiteral("gm3"), QMKitUtils::shortVersionString());
    url.setQuery(query);
    return url;
}

bool AppDelegate::openPageFromSetting(const QString& key, const QString& event, const QString& action)
{
    QUrl url = key == kHomepageURLKey
        ? homepageURL()
        : QUrl(UserDefaults::standard().stringForKey(key).trimmed(), QUrl::StrictMode);
    const bool mail = key == kFeedbackURLKey && url.scheme() == QLatin1String("mailto") && !url.path().isEmpty();
    if (!URLLoading::isHTTPURL(url) && !mail) {
        AlertPresenter::shared().show(actionsTr("No address is set for this page"),
                                      actionsTr("Set the address (http or https) in the setting \"%1\".").arg(key),
                                      {actionsTr("OK")}, AlertPresenter::Style::Informational);
        return false;
    }
    QMRAnalytics::trackEvent(event, {{QStringLiteral("Action"), action}});
    return AppActionHooks::openURL(url);
}

void AppDelegate::gotoHomepageURL()
{
    openPageFromSetting(kHomepageURLKey, QStringLiteral("Marketing"), QStringLiteral("Opened Homepage"));
}

void AppDelegate::openProductSocialPage()
{
    openPageFromSetting(kProductSocialPageURLKey, QStringLiteral("Marketing"),
                        QStringLiteral("Opened Product Social Page"));
}

void AppDelegate::openMakerSocialPage()
{
    openPageFromSetting(kMakerSocialPageURLKey, QStringLiteral("Marketing"), QStringLiteral("Opened Maker Social Page"));
}

void AppDelegate::sendFeedback()
{
    openPageFromSetting(kFeedbackURLKey, QStringLiteral("Usage"), QStringLiteral("Showed Feedback dialog"));
}

// ---- Services: preferences, news, newsletter, intro guide, review window, admin tools ----

namespace {

AppDelegate::AdminToolsFactory& adminToolsFactory()
{
    static AppDelegate::AdminToolsFactory factory;
    return factory;
}

} // namespace

void AppDelegate::registerServiceDefaults()
{
    QMUpdora::registerDefaults();
    QMNewsletter::registerDefaults();
    QMMASReviewWindowController::registerDefaults();
}

void AppDelegate::setAdminToolsFactory(AdminToolsFactory factory)
{
    adminToolsFactory() = std::move(factory);
}

bool AppDelegate::isAdminModeOn()
{
    const QVariant value = UserDefaults::standard().objectForKey(QStringLiteral("Admin"));
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("YES");
}

bool AppDelegate::makeAdminToolsIfEnabled()
{
    if (!m_adminController && isAdminModeOn() && adminToolsFactory())
        m_adminController = adminToolsFactory()();
    return m_adminController != nullptr;
}

void AppDelegate::addAdminMenu(QMenuBar* menuBar)
{
    if (m_adminController && menuBar)
        m_adminController->createAdminMenu(menuBar);
}

void AppDelegate::showPreferences()
{
    QMRAnalytics::trackEvent(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Showed Preferences")}});
    GMPreferencesController::sharedPreferencesController()->showWindow();
}

GuideSupport* AppDelegate::guideSupport()
{
    if (!m_guideSupport)
        m_guideSupport = std::make_shared<GuideSupport>();
    return m_guideSupport.get();
}

void AppDelegate::showIntroGuide()
{
    QMRAnalytics::trackEvent(QStringLiteral("Help"), {{QStringLiteral("Action"), QStringLiteral("Intro guide")}});
    guideSupport()->startGuide(QStringLiteral("IntroGuide"));
}

void AppDelegate::subscribeToNewsletter()
{
    registerServiceDefaults();
    m_newsletterWindow = std::make_shared<QMNewsletterSubscribeWindowController>();
    m_newsletterWindow->setListId(UserDefaults::standard().stringForKey(QMNewsletter::kListIDKey).trimmed());
    m_newsletterWindow->setLargeTitleText(tr("Subscribe to Gildmark newsletter"));
    m_newsletterWindow->showWindow();
    QMRAnalytics::trackEvent(QStringLiteral("Marketing"),
                             {{QStringLiteral("Action"), QStringLiteral("Opened Newsletter Dialog")}});
}

void AppDelegate::showMASReviewDialog()
{
    QMRAnalytics::trackEvent(QStringLiteral("Marketing"),
                             {{QStringLiteral("Action"), QStringLiteral("Opened MAS Review Dialog")}});
    m_reviewWindow = std::make_shared<QMMASReviewWindowController>(QMMASReviewWindowController::reviewPageURL());
    m_reviewWindow->showWindow();
}

void AppDelegate::startNewsCheck(double delaySeconds)
{
    registerServiceDefaults();
    m_updora = std::make_shared<QMUpdora>(UserDefaults::standard().stringForKey(QMUpdora::kServerURLKey), QString(),
                                          QMUpdora::kChannelID);
    std::weak_ptr<QMUpdora> client = m_updora;
    RunAfterDelay([client] {
        if (const auto updora = client.lock())
            updora->checkForUpdates();
    }, delaySeconds);
}
