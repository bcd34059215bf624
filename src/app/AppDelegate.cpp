#include "AppDelegate.h"

#include "AppStores.h"
#include "FrameLayers.h"
#include "FrameLibraryHooks.h"

namespace {
AppDelegate* g_shared = nullptr;
} // namespace

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(AppStores::defaultApplicationSupportFolder(), parent) {}

AppDelegate::AppDelegate(const QString& applicationSupportFolder, QObject* parent)
    : QObject(parent), m_stores(std::make_unique<AppStores>(applicationSupportFolder))
{
    g_shared = this;
    FrameLibraryHooks::setLibraryContextProvider([] { return g_shared ? g_shared->managedObjectContext() : nullptr; });
    FrameLibraryHooks::setFramesGraphicsFolderProvider(
        [] { return g_shared ? g_shared->framesGraphicsFolder() : QString(); });
    InstallFrameLayerHooks();
}

AppDelegate::~AppDelegate()
{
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

// ---- Application actions and the library update check ----

#include "AlertPresenter.h"
#include "AppActionHooks.h"
#include "BundleResources.h"
#include "LibraryUpdateWindowInterface.h"
#include "QMKitUtils.h"
#include "QMRAnalytics.h"
#include "SoftwareUpdater.h"
#include "ThreadHelpers.h"
#include "URLLoading.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>
#include <atomic>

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
            AlertPresenter::shared().runAlert(actionsTr("The library update is not available"),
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
            const std::optional<QStringList> counts = controller->checkUpdates(&error);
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
            AlertPresenter::shared().runAlert(
                actionsTr("Update Error"),
                actionsTr("The frame library could not be checked for updates.\nError: %1").arg(problem),
                {actionsTr("OK")});
    } else if (std::any_of(counts.begin(), counts.end(), [](const QString& c) { return c != QLatin1String("0"); })) {
        QString message = actionsTr("The Standard library has %1 updated items").arg(counts.value(0));
        if (counts.size() == 2)
            message += QLatin1Char('\n') + actionsTr("The Vantor library has %1 updated items").arg(counts.value(1));
        const int choice = AlertPresenter::shared().runAlert(actionsTr("Frame library has updates available"), message,
                                                             {actionsTr("Update library now"), actionsTr("Skip")},
                                                             AlertPresenter::Style::Informational);
        if (choice == 0)
            updateLibrary();
    } else if (fromMenu) {
        AlertPresenter::shared().runAlert(actionsTr("No updates available"),
                                          actionsTr("Frame library has no updates at this time.\nCheck again later."),
                                          {actionsTr("OK")}, AlertPresenter::Style::Informational);
    }
    emit libraryCheckFinished();
}

void AppDelegate::updateLibrary()
{
    LibraryUpdateWindowInterface* controller = libraryUpdateWindowController();
    if (!controller) {
        AlertPresenter::shared().runAlert(actionsTr("The library update is not available"),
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
        AlertPresenter::shared().runAlert(actionsTr("The frame editor is not available"),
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
        AlertPresenter::shared().runAlert(actionsTr("The manual could not be opened"),
                                          path.isEmpty() ? actionsTr("The manual is missing from this installation.")
                                                         : actionsTr("No application could open %1.").arg(path),
                                          {actionsTr("OK")});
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
        AlertPresenter::shared().runAlert(actionsTr("No address is set for this page"),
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
