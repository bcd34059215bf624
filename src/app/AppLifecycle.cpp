#include "AppLifecycle.h"

#include "AlertPresenter.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "AppSettings.h"
#include "AppStores.h"
#include "GMDocumentController.h"
#include "GMSavePanelAccessoryViewController.h"
#include "ManagedObjectContext.h"
#include "QMKitUtils.h"
#include "QMRAnalytics.h"
#include "SaveScheduler.h"
#include "UserDefaults.h"
#include "XSDocument.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

namespace {

// Keys of the start-up steps on the scheduler.
char kLibraryCheckKey;
char kNewsletterKey;
char kNewsKey;

} // namespace

AppLifecycle::AppLifecycle(AppContext& context, AppDelegate& application, QObject* parent)
    : QObject(parent), m_context(context), m_application(application),
      m_scheduler(SaveScheduler::makeTimerScheduler())
{
    // The documents show their alerts through the application's presenter.
    context.documentController().setAlertPresenter(context.alerts());
    context.documentController().setDocumentSettings(context.settings(), context.analytics());
}

AppLifecycle::~AppLifecycle()
{
    m_scheduler.reset(); // no start-up step may fire into a life cycle that is going away
}

// ---- Defaults ----

QVariantMap AppLifecycle::registeredDefaults()
{
    return AppSettings::startupDefaults();
}

void AppLifecycle::registerDefaults(UserDefaults& defaults)
{
    defaults.registerDefaults(registeredDefaults());
}

// ---- Start-up ----

void AppLifecycle::setScheduler(std::unique_ptr<SaveScheduler> scheduler)
{
    m_scheduler = std::move(scheduler);
}

void AppLifecycle::scheduleAfterDelay(const void* key, int milliseconds, const std::function<void()>& hook)
{
    if (!m_scheduler)
        return;
    // The hook is looked up when the delay ends, so a test may still replace it.
    m_scheduler->schedule(key, std::chrono::milliseconds(milliseconds), [this, hook] {
        if (hook && !m_terminating)
            hook();
    });
}

void AppLifecycle::applicationWillFinishLaunching()
{
    GMDocumentController* controller = &m_context.documentController();
    // Documents open in the window the application is built with.
    if (const auto& makeWindow = m_context.factories().documentWindow) {
        QPointer<AppDelegate> application(&m_application);
        controller->setWindowFactory([makeWindow, application](XSDocument& document) -> QWidget* {
            return application ? makeWindow(document, *application) : nullptr;
        });
    }
    // Closing the last document window quits, once the quit decision agrees.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->setQuitOnLastWindowClosed(false);
        connect(app, &QGuiApplication::commitDataRequest, this, &AppLifecycle::commitDataRequest,
                Qt::DirectConnection);
    }
    QPointer<AppLifecycle> guard(this);
    // Documents open their design reports as the application opens addresses.
    controller->setURLOpener([guard](const QUrl& url) { return guard && guard->m_context.openURL(url); });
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
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppLifecycle::applicationWillTerminate);
    // The stores' delayed saves follow their contexts' changes (AppStores).
}

void AppLifecycle::applyAnalyticsConsent(bool enabled, QMRAnalytics& analytics)
{
    analytics.setBuildType(enabled ? kQMRAnalyticsDirectBuildType : QString());
}

void AppLifecycle::applicationDidFinishLaunching()
{
    AppSettings& settings = m_context.settings();
    // 1. analytics, with the identifiers from the settings; nothing is sent
    //    unless the user turned analytics on.
    m_context.analytics().configureWithVendorId(settings.analyticsVendorID(), settings.analyticsProductID(),
                                                settings.analyticsAPIKey());
    applyAnalyticsConsent(settings.analyticsEnabled(), m_context.analytics());
    // 2. the colour panel shows opacity: colorPanelOptions().
    // 3. admin tools, only for the exact word "YES".
    if (settings.store().objectForKey(QStringLiteral("Admin")).toString() == QLatin1String("YES")
        && m_hooks.createAdminMenu)
        m_hooks.createAdminMenu();
    // 4. the silent library check.
    if (settings.libraryCheckAtStartup())
        scheduleAfterDelay(&kLibraryCheckKey, kLibraryCheckDelayMilliseconds,
                           [this] { if (m_hooks.checkForLibraryUpdates) m_hooks.checkForLibraryUpdates(); });
    // 5. the intro guide on the first launch.
    if (!settings.hasLaunchedBefore()) {
        settings.setLaunchedBefore();
        if (m_hooks.showIntroGuide)
            m_hooks.showIntroGuide();
    }
    // 6. the newsletter offer on the third counted launch.
    if (QMKitUtils::launchesForFeature(QStringLiteral("SubscribeToNewsletter"), settings.store()) == 3
        && !settings.subscribedToNewsletter())
        scheduleAfterDelay(&kNewsletterKey, kNewsletterDelayMilliseconds,
                           [this] { if (m_hooks.subscribeToNewsletter) m_hooks.subscribeToNewsletter(); });
    // 7. the news.
    scheduleAfterDelay(&kNewsKey, kNewsCheckDelayMilliseconds,
                       [this] { if (m_hooks.checkForNews) m_hooks.checkForNews(); });
    // What a library update killed in the middle left goes (on a worker); an
    // update starts only once that is done.
    m_context.stores().removeUpdateLeftovers();
}

void AppLifecycle::openInitialDocuments(const QStringList& paths)
{
    GMDocumentController* controller = &m_context.documentController();
    if (!paths.isEmpty()) {
        controller->openFiles(paths);
        if (!controller->documents().isEmpty())
            return;
    }
    GMError error;
    if (!controller->openUntitledDocumentAndDisplay(true, &error)) {
        // Without a window there is nothing the user could do: the run ends
        // once the user has read why.
        QPointer<AppLifecycle> guard(this);
        m_context.alerts().presentError(error, [guard](int) {
            if (guard && guard->m_context.documentController().documents().isEmpty())
                guard->finishTermination();
        });
    }
}

// ---- Quit ----

bool AppLifecycle::saveContextForQuit(ManagedObjectContext* context, GMError* error)
{
    if (!context || !context->hasChanges())
        return true;
    if (context->save(error))
        return true;
    qWarning().noquote() << "Changes could not be saved while quitting:" << error->localizedDescription;
    return false;
}

void AppLifecycle::applicationShouldTerminate(bool interactive, std::function<void(TerminateReply)> decided)
{
    if (!interactive) {
        // Nothing is asked: what can be saved is, failures go to the log.
        GMError error;
        saveContextForQuit(m_context.stores().existingManagedObjectContext(), &error);
        saveContextForQuit(m_context.stores().existingTemplatesManagedObjectContext(), &error);
        decided(TerminateReply::TerminateNow);
        return;
    }
    // The steps in order; each question continues in its answer. The
    // life cycle may be gone by the time an answer comes.
    struct Steps : std::enable_shared_from_this<Steps> {
        QPointer<AppLifecycle> lifecycle;
        std::function<void(TerminateReply)> decided;
        int next = 0;

        void finish(TerminateReply reply)
        {
            if (auto done = std::exchange(decided, nullptr))
                done(reply);
        }
        void run()
        {
            while (lifecycle) {
                switch (next++) {
                case 0: // 1. a running library update
                    if (lifecycle->m_hooks.isLibraryUpdating && lifecycle->m_hooks.isLibraryUpdating()) {
                        lifecycle->m_context.alerts().show(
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
                    if (!commitAndSave(lifecycle->m_context.stores().existingManagedObjectContext()))
                        return;
                    break;
                case 2: // 3. the templates, when they were opened, through the same
                        //    commit. The variations live only in this run and are never saved.
                    if (!commitAndSave(lifecycle->m_context.stores().existingTemplatesManagedObjectContext()))
                        return;
                    break;
                default:
                    finish(TerminateReply::TerminateNow);
                    return;
                }
            }
            finish(TerminateReply::TerminateNow); // the life cycle went: nothing is left to decide
        }
        // Commits the edits in progress and saves the store, when it was
        // opened. False when the quit stops here: cancelled by the commit, or
        // a question was asked and its answer goes on.
        bool commitAndSave(ManagedObjectContext* context)
        {
            if (!context)
                return true;
            if (lifecycle->m_hooks.commitEditing && !lifecycle->m_hooks.commitEditing()) {
                finish(TerminateReply::TerminateCancel);
                return false;
            }
            return saveOrAsk(context);
        }
        // False when a question was asked; its answer goes on.
        bool saveOrAsk(ManagedObjectContext* context)
        {
            GMError error;
            if (lifecycle->saveContextForQuit(context, &error))
                return true;
            lifecycle->m_context.alerts().presentError(error);
            lifecycle->m_context.alerts().show(QStringLiteral("Could not save changes while quitting. Quit anyway?"),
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
    steps->lifecycle = this;
    steps->decided = std::move(decided);
    steps->run();
}

void AppLifecycle::finishTermination()
{
    if (m_terminating)
        return;
    m_terminating = true;
    m_context.documentController().closeAllDocuments();
    // Quits once control is back in the event loop (not when this life cycle
    // has gone meanwhile).
    QTimer::singleShot(0, this, [] { QCoreApplication::quit(); });
}

void AppLifecycle::applicationWillTerminate()
{
    if (m_willTerminateDone)
        return;
    m_willTerminateDone = true;
    m_terminating = true;
    m_scheduler.reset();
    m_context.stores().flushPendingSaves();
    if (m_hooks.stopLibraryUpdating)
        m_hooks.stopLibraryUpdating();
    GMSavePanelAccessoryViewController::stopEstimates(2000);
    if (m_hooks.cleanupBeforeTermination)
        m_hooks.cleanupBeforeTermination();
}

void AppLifecycle::terminate()
{
    if (m_terminating || m_reviewing)
        return;
    GMDocumentController* controller = &m_context.documentController();
    if (controller->isSavingAny()) {
        m_context.alerts().show(tr("A picture is still being saved."),
                                tr("Quit again when the picture has been written."), {},
                                AlertPresenter::Style::Informational);
        return;
    }
    m_reviewing = true;
    QPointer<AppLifecycle> guard(this);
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

void AppLifecycle::terminateFromSignal()
{
    if (m_terminating)
        return;
    GMDocumentController* controller = &m_context.documentController();
    if (controller->isSavingAny()) {
        // The picture being written is finished first; then the quit goes on.
        if (m_quitAfterSave)
            return;
        m_quitAfterSave = true;
        for (XSDocument* document : controller->documents()) {
            connect(document, &XSDocument::savingChanged, this, [this] {
                if (!m_context.documentController().isSavingAny())
                    terminateFromSignal();
            });
        }
        return;
    }
    // An alert or a question up is no reason to wait: the run ends now.
    applicationShouldTerminate(false, [](TerminateReply) {});
    finishTermination();
}

void AppLifecycle::commitDataRequest(QSessionManager& manager)
{
    GMDocumentController* controller = &m_context.documentController();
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
            m_context.alerts().show(tr("A picture is still being saved."),
                                    tr("Log out again when the picture has been written."), {},
                                    AlertPresenter::Style::Informational);
        else
            QTimer::singleShot(0, this, &AppLifecycle::terminate);
        return;
    }
    if (interactive)
        manager.release();
    applicationShouldTerminate(false, [](TerminateReply) {});
    // The session ends this process; what waits out a delay is written now.
    m_context.stores().flushPendingSaves();
}
