/*
 * Carries out the user's actions on the frame library, the frame editor, the manual and the pages
 * named in the settings. A library check asks for counts on a background thread, returns by a
 * queued call to finishLibraryCheck, and may lead through an alert to updateLibrary. Both windows
 * are made on first use from the context's factories and kept. A set m_check marks a check in
 * progress, and the destructor waits for its thread. Work put off behind an alert, the guide or
 * the cleanup tests a QPointer and the terminating state before it goes on.
 */
#include "AppActions.h"

#include "AlertPresenter.h"
#include "AppContext.h"
#include "AppSettings.h"
#include "AppDelegate.h"
#include "AppServices.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "GuideHUDPresenter.h"
#include "GuideSupport.h"
#include "LibraryUpdateWindowInterface.h"
#include "ManagedObject.h"
#include "QMKitUtils.h"
#include "QMRAnalytics.h"
#include "SoftwareUpdater.h"
#include "ThreadHelpers.h"
#include "URLLoading.h"
#include "UserDefaults.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// The lookup uses the "AppDelegate" context, so translations of these texts must be filed under
// that name or the source text is shown.
QString actionsTr(const char* text)
{
    return QCoreApplication::translate("AppDelegate", text);
}

const QString kFrameEditorAutosaveName = QStringLiteral("FramedEditorWindow");

// Keeps the frame editor's window frame under its autosave name.
class WindowFrameSaver : public QObject {
public:
    // The window is the parent, so the saver goes with it and needs no other owner. The settings
    // are held by reference and must outlive the window.
    WindowFrameSaver(QWidget* window, AppSettings& settings, QString key)
        : QObject(window), m_settings(settings), m_key(std::move(key))
    {
        const QByteArray saved = m_settings.windowFrame(m_key);
        if (!saved.isEmpty())
            window->restoreGeometry(saved);
        // Installed after the restore, so only later hiding or closing writes the frame back.
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            if (auto* window = qobject_cast<QWidget*>(watched))
                m_settings.setWindowFrame(m_key, window->saveGeometry());
        // False lets the event go on to the window; true would swallow the hide or close.
        return false;
    }

private:
    AppSettings& m_settings;
    QString m_key;
};

} // namespace

// One library check: its thread reports through it, and the actions wait
// for that thread before anything the thread uses goes away.
struct LibraryCheck {
    // Set by the destructor, read by the worker before it posts its answer and again by the posted
    // call.
    std::atomic<bool> abandoned{false};
    // Set as the worker's last step; from then on it touches neither the actions nor the
    // controller.
    std::atomic<bool> threadDone{false};
};

AppActions::AppActions(AppContext& context, AppDelegate& application, QObject* parent)
    : QObject(parent), m_context(context), m_application(application)
{
}

AppActions::~AppActions()
{
    const std::shared_ptr<LibraryCheck> last = std::move(m_check);
    // Set before events are processed below, so an answer already queued is delivered there but
    // does nothing.
    if (last)
        last->abandoned = true;
    if (m_libraryUpdateWindowController)
        m_libraryUpdateWindowController->stopForQuit();
    // The worker holds plain pointers to this object and the controller, so neither may go before
    // it is done. Events keep running in turns of up to 20 ms during the wait.
    while (last && !last->threadDone.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The pointer is null if the window was never made or is already gone, and deleting null does
    // nothing.
    delete m_frameEditorWindowController.data();
}

LibraryUpdateWindowInterface* AppActions::libraryUpdateWindowController()
{
    // A factory that answered null is asked again on the next call, unlike the frame editor's,
    // which is asked once.
    if (!m_libraryUpdateWindowController && m_context.factories().libraryUpdateWindow) {
        m_libraryUpdateWindowController = m_context.factories().libraryUpdateWindow(m_application);
        if (m_libraryUpdateWindowController) {
            QPointer<AppActions> guard(this);
            m_libraryUpdateWindowController->setRunEndedHandler([guard] {
                if (guard)
                    emit guard->libraryUpdateEnded();
            });
        }
    }
    return m_libraryUpdateWindowController.get();
}

QWidget* AppActions::frameEditorWindowController()
{
    if (!m_frameEditorMade) {
        // Set before the factory runs, so a null answer or a window destroyed later is not
        // followed by a second attempt.
        m_frameEditorMade = true;
        QWidget* window =
            m_context.factories().frameEditorWindow ? m_context.factories().frameEditorWindow(m_application) : nullptr;
        if (window) {
            new WindowFrameSaver(window, m_context.settings(), kFrameEditorAutosaveName);
            m_frameEditorWindowController = window;
        }
    }
    return m_frameEditorWindowController;
}

void AppActions::checkForLibraryUpdates(bool fromMenu)
{
    // One check at a time. A menu request during a silent check only raises the flag, so the user
    // still hears about a failure or an absence of updates.
    if (m_check) {
        if (fromMenu)
            m_checkFromMenu = true; // the running check answers the menu
        return;
    }
    // Fetched here, before the thread starts, so the worker never creates the controller.
    LibraryUpdateWindowInterface* controller = libraryUpdateWindowController();
    if (!controller) {
        if (fromMenu)
            m_context.alerts().show(actionsTr("The library update is not available"),
                                    actionsTr("This build of Gildmark cannot update its frame library."),
                                    {actionsTr("OK")});
        emit libraryCheckFinished();
        return;
    }
    auto check = std::make_shared<LibraryCheck>();
    m_check = check;
    m_checkFromMenu = fromMenu;
    // The counts are asked on a thread of their own; the answer comes back
    // here. This object and the controller wait for that thread before they
    // go (the destructor), so both outlive it.
    RunInBackground([this, controller, check]() {
        WithAutoreleasePool([this, controller, check]() {
            GMError error;
            std::optional<QStringList> counts;
            QString failure;
            // A check that fails (out of memory included) is answered as one
            // that could not be made.
            if (!WorkerGuard::run("The library check", [&] { counts = controller->checkUpdates(&error); }, &failure)) {
                // Without a value the check counts as unanswered, which finishLibraryCheck keeps
                // apart from an answered empty list.
                counts.reset();
                error = GMError{GMError::kGildmarkDomain, 1, failure, {}};
            }
            const QString problem = error.localizedRecoverySuggestion.isEmpty()
                ? error.localizedDescription
                : error.localizedDescription + QLatin1Char('\n') + error.localizedRecoverySuggestion;
            // Tested twice: here to post nothing to an object being destroyed, and in the posted
            // call for an answer queued before destruction began.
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

void AppActions::finishLibraryCheck(bool answered, const QStringList& counts, const QString& problem)
{
    // Read only now, so it includes a menu request made while the counts were being fetched.
    // Clearing m_check next lets a new check start even while an alert is open.
    const bool fromMenu = m_checkFromMenu.load();
    m_check.reset();
    if (!answered) {
        // One error at most, and only for the user who asked.
        if (fromMenu)
            m_context.alerts().show(
                actionsTr("Update Error"),
                actionsTr("The frame library could not be checked for updates.\nError: %1").arg(problem),
                {actionsTr("OK")});
    } else if (std::any_of(counts.begin(), counts.end(), [](const QString& c) { return c != QLatin1String("0"); })) {
        // One count other than "0" is enough for the offer: "3" and "0" give a line for each
        // library, the second saying 0. An empty list, or "0" and "0", falls to the branch for no
        // updates.
        QString message = actionsTr("The Standard library has %1 updated items").arg(counts.value(0));
        if (counts.size() == 2)
            message += QLatin1Char('\n') + actionsTr("The Vantor library has %1 updated items").arg(counts.value(1));
        // The offer may run long after this method returns, so it holds a guarded pointer instead
        // of relying on this.
        QPointer<AppActions> guard(this);
        auto offer = [guard, message] {
            if (!guard || guard->m_application.lifecycle().isTerminating())
                return;
            guard->m_context.alerts().show(actionsTr("Frame library has updates available"), message,
                                           {actionsTr("Update library now"), actionsTr("Skip")},
                                           AlertPresenter::Style::Informational, [guard](int choice) {
                                               // The choice is the button's index: 0 updates, 1
                                               // skips. Termination is tested again because
                                               // quitting may have begun while the alert was open.
                                               if (choice == 0 && guard && !guard->m_application.lifecycle().isTerminating())
                                                   guard->updateLibrary();
                                           });
            emit guard->libraryCheckFinished();
        };
        // The intro guide of a first launch is read first: the offer follows
        // once it has closed.
        GuideSupport* guideSupport = m_application.services().existingGuideSupport();
        GuideHUDPresenter* guide = guideSupport ? guideSupport->guidePresenter() : nullptr;
        // A check from the menu does not wait for the guide. Otherwise the single-shot connection
        // makes the offer once, and libraryCheckFinished is held back until then.
        if (!fromMenu && guide && guide->isPresenting()) {
            connect(guide, &GuideHUDPresenter::finished, this, offer, Qt::SingleShotConnection);
            return;
        }
        offer();
        return;
    } else if (fromMenu) {
        m_context.alerts().show(actionsTr("No updates available"),
                                actionsTr("Frame library has no updates at this time.\nCheck again later."),
                                {actionsTr("OK")}, AlertPresenter::Style::Informational);
    }
    // Reached after a failure or when nothing is new; the offer emits the signal itself.
    emit libraryCheckFinished();
}

void AppActions::updateLibrary()
{
    LibraryUpdateWindowInterface* controller = libraryUpdateWindowController();
    if (!controller) {
        m_context.alerts().show(actionsTr("The library update is not available"),
                                actionsTr("This build of Gildmark cannot update its frame library."),
                                {actionsTr("OK")});
        return;
    }
    controller->showWindow();
    // Not while the leftovers of an earlier, interrupted update are removed.
    QPointer<AppActions> guard(this);
    // The update may start later than this call. The controller belongs to this object, so the
    // guard covers it too.
    m_application.stores().afterUpdateLeftoversRemoved([guard, controller] {
        if (guard && !guard->m_application.lifecycle().isTerminating())
            controller->startUpdating();
    });
}

bool AppActions::isUpdatingLibrary() const
{
    // Asks only an existing controller; a mere question does not create the window.
    return m_libraryUpdateWindowController && m_libraryUpdateWindowController->isUpdating();
}

void AppActions::stopLibraryUpdateForQuit()
{
    if (m_libraryUpdateWindowController)
        m_libraryUpdateWindowController->stopForQuit();
}

void AppActions::openFramesEditor()
{
    QWidget* window = frameEditorWindowController();
    if (!window) {
        m_context.alerts().show(actionsTr("The frame editor is not available"),
                                actionsTr("This build of Gildmark has no frame editor."), {actionsTr("OK")});
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
    m_context.analytics().track(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Frame Editor")}});
    window->setWindowTitle(actionsTr("Frame Editor"));
}

void AppActions::showInFrameEditor(ManagedObject* record)
{
    openFramesEditor();
    // The editor takes the record once it has opened.
    QTimer::singleShot(0, this, [this, record] {
        // The record must still exist when the timer fires; one marked deleted by then is left
        // out.
        if (m_context.factories().showInFrameEditor && !record->isDeleted())
            m_context.factories().showInFrameEditor(record);
    });
}

void AppActions::checkUpdates()
{
    SoftwareUpdater::sharedUpdater().checkForUpdates(m_context.alerts(),
                                                      m_context.settings().softwareUpdateFeedURL());
}

void AppActions::openManual()
{
    const QString path = BundleResources::pathForResource(QStringLiteral("Gildmark3_Manual.pdf"));
    // An empty path ends the test at once, so nothing is opened; the alert then tells a missing
    // manual from one no application would open.
    if (path.isEmpty() || !m_context.openURL(QUrl::fromLocalFile(path))) {
        AlertPresenter::Alert alert;
        alert.title = actionsTr("The manual could not be opened");
        alert.message = path.isEmpty() ? actionsTr("The manual is missing from this installation.")
                                       : actionsTr("No application could open it.");
        alert.subject = path;
        m_context.alerts().show(alert);
        return;
    }
    m_context.analytics().track(QStringLiteral("Help"), {{QStringLiteral("Action"), QStringLiteral("Opened Manual")}});
}

QUrl AppActions::homepageURL(const QString& address)
{
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!URLLoading::isHTTPURL(url))
        return {};
    QUrlQuery query(url);
    // Old gm3 items go first so that the address carries exactly one: a query of gm3=1&x=2 becomes
    // x=2 followed by gm3 with the current version.
    query.removeAllQueryItems(QStringLiteral("gm3"));
    query.addQueryItem(QStringLiteral("gm3"), QMKitUtils::shortVersionString());
    url.setQuery(query);
    return url;
}

bool AppActions::openPageFromSetting(const QString& key, const QString& event, const QString& action)
{
    const QString address = m_context.settings().store().stringForKey(key);
    QUrl url = key == kHomepageURLKey ? homepageURL(address) : QUrl(address.trimmed(), QUrl::StrictMode);
    // Only the feedback setting may hold a mail address, and it needs a recipient: "mailto:" alone
    // has an empty path and is refused.
    const bool mail = key == kFeedbackURLKey && url.scheme() == QLatin1String("mailto") && !url.path().isEmpty();
    if (!URLLoading::isHTTPURL(url) && !mail) {
        m_context.alerts().show(actionsTr("No address is set for this page"),
                                actionsTr("Set the address (http or https) in the setting \"%1\".").arg(key),
                                {actionsTr("OK")}, AlertPresenter::Style::Informational);
        return false;
    }
    // Tracked before opening, so the event counts the request even if the desktop then fails;
    // openManual tracks only a success.
    m_context.analytics().track(event, {{QStringLiteral("Action"), action}});
    return m_context.openURL(url);
}

void AppActions::gotoHomepageURL()
{
    openPageFromSetting(kHomepageURLKey, QStringLiteral("Marketing"), QStringLiteral("Opened Homepage"));
}

void AppActions::openProductSocialPage()
{
    openPageFromSetting(kProductSocialPageURLKey, QStringLiteral("Marketing"),
                        QStringLiteral("Opened Product Social Page"));
}

void AppActions::openMakerSocialPage()
{
    openPageFromSetting(kMakerSocialPageURLKey, QStringLiteral("Marketing"), QStringLiteral("Opened Maker Social Page"));
}

void AppActions::sendFeedback()
{
    openPageFromSetting(kFeedbackURLKey, QStringLiteral("Usage"), QStringLiteral("Showed Feedback dialog"));
}

