#pragma once

#include "AppActions.h"
#include "AppLifecycle.h"
#include "AppServices.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class AdminTools;
class AlertPresenter;
class AppContext;
class AppStores;
class GuideSupport;
class LibraryUpdateWindowInterface;
class ManagedObjectContext;
class QMUpdora;
class QWidget;
class UserDefaults;

// The application's delegate: the object the windows and tools are handed to
// ask for the stores, the frame-graphics folder and the library metadata, and
// for the application's actions. It is built from the application's context
// (the stores and the makers of the windows above the application) and hands
// its work to three parts:
// - the life cycle: the user defaults, the start-up steps and the quit decision;
// - the actions: the menus' application actions and the library update check;
// - the services: preferences, news, newsletter, intro guide, review, admin tools.
// The life cycle's steps are wired to the actions and the services here.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The application built from the context, which outlives it.
    explicit AppDelegate(AppContext& context, QObject* parent = nullptr);
    // An application with a context of its own: its stores under
    // `applicationSupportFolder`, its alerts shown through `alerts`, no
    // windows above the application.
    AppDelegate(const QString& applicationSupportFolder, std::shared_ptr<AlertPresenter> alerts,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    // Its parts, for the composition root and tests; every other caller is
    // handed the part it needs.
    AppContext& context() { return m_context; }
    AppStores& stores();
    AppLifecycle& lifecycle() { return *m_lifecycle; }
    AppActions& actions() { return *m_actions; }
    AppServices& services() { return *m_services; }

    QString applicationSupportFolder() const;
    QString framesGraphicsFolder() const;
    ManagedObjectContext* managedObjectContext();
    ManagedObjectContext* templatesManagedObjectContext();
    ManagedObjectContext* variationsManagedObjectContext();
    QVariant valueForLibraryMetadataKey(const QString& key);
    void setValue(const QVariant& value, const QString& forLibraryMetadataKey);

    // Menu actions.
    void saveAction();
    void resetLibraryUpdates();

    // ---- Defaults (the life cycle) ----
    static QVariantMap registeredDefaults() { return AppLifecycle::registeredDefaults(); }
    static void registerDefaults(UserDefaults& defaults) { AppLifecycle::registerDefaults(defaults); }

    // ---- Start-up ----
    void applicationWillFinishLaunching() { m_lifecycle->applicationWillFinishLaunching(); }
    void applicationDidFinishLaunching() { m_lifecycle->applicationDidFinishLaunching(); }

    // ---- Quit ----
    using TerminateReply = AppLifecycle::TerminateReply;
    void applicationShouldTerminate(bool interactive, std::function<void(TerminateReply)> decided);
    void applicationWillTerminate() { m_lifecycle->applicationWillTerminate(); }

public slots:
    // The Quit action: asks about unsaved documents, then the quit decision.
    void terminate();

public:
    // ---- Application actions and the library update check ----
    LibraryUpdateWindowInterface* libraryUpdateWindowController() { return m_actions->libraryUpdateWindowController(); }
    QWidget* frameEditorWindowController() { return m_actions->frameEditorWindowController(); }
    void checkForLibraryUpdates(bool fromMenu) { m_actions->checkForLibraryUpdates(fromMenu); }
    void updateLibrary() { m_actions->updateLibrary(); }
    void openFramesEditor() { m_actions->openFramesEditor(); }
    void sendFeedback() { m_actions->sendFeedback(); }
    void checkUpdates() { m_actions->checkUpdates(); }
    void openManual() { m_actions->openManual(); }
    void gotoHomepageURL() { m_actions->gotoHomepageURL(); }
    void openProductSocialPage() { m_actions->openProductSocialPage(); }
    void openMakerSocialPage() { m_actions->openMakerSocialPage(); }

    // ---- Services ----
    void showPreferences() { m_services->showPreferences(); }
    AdminTools* adminController() const { return m_services->adminController(); }
    void showIntroGuide() { m_services->showIntroGuide(); }
    GuideSupport* guideSupport() { return m_services->guideSupport(); }
    void subscribeToNewsletter() { m_services->subscribeToNewsletter(); }
    void showMASReviewDialog() { m_services->showMASReviewDialog(); }
    QMUpdora* updora() const { return m_services->updora(); }

private:
    void wireSteps();

    std::unique_ptr<AppContext> m_ownContext;
    AppContext& m_context;
    // Made in this order and gone in the reverse one: the services first, then
    // the actions (which end a running update while the stores are whole).
    std::unique_ptr<AppLifecycle> m_lifecycle;
    std::unique_ptr<AppActions> m_actions;
    std::unique_ptr<AppServices> m_services;
};
