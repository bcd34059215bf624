#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <QColorDialog>

#include <functional>
#include <memory>

#include "GMError.h"

class AppStores;
class ManagedObjectContext;
class QSessionManager;
class SaveScheduler;
class UserDefaults;

// For the services block at the end of the class.
#include "AdminTools.h"
#include <functional>
class GuideSupport;
class QMenuBar;
class QMMASReviewWindowController;
class QMNewsletterSubscribeWindowController;
class QMUpdora;

// The application's delegate: the one object the rest of the program asks for
// the stores, the frame-graphics folder and the library metadata (the stores
// themselves are AppStores). It registers the user defaults, runs the start-up
// steps in their order and with their delays, and decides whether the
// application may quit: from the Quit action, from closing the last document
// window, at session logout and on a termination signal.
//
// Services that live elsewhere (admin tools, library update check, intro
// guide, newsletter, news) are reached through the hooks, which the program's
// main() fills; an empty hook is skipped.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The stores live under `applicationSupportFolder` (the user's data folder
    // by default). The newest delegate becomes the shared one and serves the
    // library records' lookups.
    explicit AppDelegate(QObject* parent = nullptr);
    AppDelegate(const QString& applicationSupportFolder, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* shared(); // null when there is none

    AppStores& stores() { return *m_stores; }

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

    // ---- Defaults ----
    // Every registered default: key and value.
    static QVariantMap registeredDefaults();
    // Registers them on the standard user defaults once per process (done by
    // the constructor), or on the given defaults.
    static void registerDefaults();
    static void registerDefaults(UserDefaults& defaults);
    // The options every colour dialog of the program is opened with (the
    // colour panel shows opacity).
    static QColorDialog::ColorDialogOptions colorPanelOptions() { return QColorDialog::ShowAlphaChannel; }

    // ---- Hooks to services of other parts of the program ----
    struct Hooks {
        // Start-up, in this order (each skipped when empty):
        std::function<void()> createAdminMenu;         // when "Admin" is exactly "YES"
        std::function<void()> checkForLibraryUpdates;  // 5 s after launch when "LibraryCheckAtStartup"; silent
        std::function<void()> showIntroGuide;          // at once on the first launch
        std::function<void()> subscribeToNewsletter;   // 5 s after the third counted launch, if not subscribed
        std::function<void()> checkForNews;            // 3 s after launch
        // Quit:
        std::function<bool()> isLibraryUpdating;       // a library update runs
        std::function<bool()> commitEditing;           // ends pending edits, asked for the library and for the
                                                       // templates, each when opened; false refuses the quit
        std::function<void()> stopLibraryUpdating;     // at the end of the run: stop the update thread
        std::function<void()> cleanupBeforeTermination; // at the end of the run: the frame editor
    };
    Hooks& hooks() { return m_hooks; }

    // The delays of the start-up steps run on this scheduler (tests install one
    // with their own clock).
    void setScheduler(std::unique_ptr<SaveScheduler> scheduler);
    static constexpr int kLibraryCheckDelayMilliseconds = 5000;
    static constexpr int kNewsletterDelayMilliseconds = 5000;
    static constexpr int kNewsCheckDelayMilliseconds = 3000;

    // ---- Start-up ----
    // Before launching finishes: makes the document controller and connects
    // the quit paths (last window, session logout, the end of the event loop).
    void applicationWillFinishLaunching();
    // After launching: analytics, admin tools, then the timed steps.
    void applicationDidFinishLaunching();
    // Opens the files given at start, or the untitled document with the
    // start-up photo when there are none.
    void openInitialDocuments(const QStringList& paths);
    // Analytics events leave only when the user turned them on (the setting
    // "AnalyticsEnabled"); call again after that setting changes.
    static void applyAnalyticsConsent();

    // ---- Quit ----
    enum class TerminateReply { TerminateNow, TerminateCancel };
    // The quit decision: a running library update, then the library and the
    // templates saved. Interactive, it asks, and the reply comes later, after
    // the answers; otherwise it saves what it can, logs failures and answers
    // TerminateNow at once.
    void applicationShouldTerminate(bool interactive, std::function<void(TerminateReply)> decided);
    // The end of the run (the event loop has stopped): saves that wait out
    // their delay are written, worker threads stop, the frame editor cleans up.
    // Never shows a dialog.
    void applicationWillTerminate();
    bool isTerminating() const { return m_terminating; }

public slots:
    // The Quit action: asks about unsaved documents, then the quit decision.
    void terminate();
    // A termination signal: the quit decision without questions, after a
    // running save has finished.
    void terminateFromSignal();
    // Session logout.
    void commitDataRequest(QSessionManager& manager);

private:
    void finishTermination();
    void scheduleAfterDelay(const void* key, int milliseconds, const std::function<void()>& hook);
    // Saves the context when it has changes; false (logged) when that fails.
    bool saveContextForQuit(ManagedObjectContext* context, GMError* error);

    std::unique_ptr<AppStores> m_stores;
    std::unique_ptr<SaveScheduler> m_scheduler;
    Hooks m_hooks;
    bool m_terminating = false;
    bool m_reviewing = false;
    bool m_quitAfterSave = false;
    bool m_willTerminateDone = false;

    // ---- Application actions and the library update check ----
    // The windows these actions open come through AppActionHooks, which the
    // program's start-up fills. Main thread.
public:
    // Made once on first use (null while no factory is registered) and kept.
    class LibraryUpdateWindowInterface* libraryUpdateWindowController();
    class QWidget* frameEditorWindowController();

    // Asks the library server for pending updates on a thread of its own and
    // offers an update when there are any. From the menu (fromMenu) it also
    // says when there are none and shows one error when the check fails; the
    // check at start-up never shows an error. A check already under way is
    // not repeated (a menu check joins it).
    void checkForLibraryUpdates(bool fromMenu);
    bool isCheckingForLibraryUpdates() const;
    // Shows the library update window and starts a run.
    void updateLibrary();
    void openFramesEditor();
    void sendFeedback();
    void checkUpdates(); // the application's own version
    void openManual();
    void gotoHomepageURL();
    void openProductSocialPage();
    void openMakerSocialPage();

    // For quitting: whether a library update runs, and ending it (and any
    // check) before the stores go away.
    bool isUpdatingLibrary() const;
    void stopLibraryUpdateForQuit();

    // Settings that hold the addresses the actions open (empty: not set).
    static inline const QString kHomepageURLKey = QStringLiteral("HomepageURL");
    static inline const QString kProductSocialPageURLKey = QStringLiteral("ProductSocialPageURL");
    static inline const QString kMakerSocialPageURLKey = QStringLiteral("MakerSocialPageURL");
    static inline const QString kFeedbackURLKey = QStringLiteral("FeedbackURL");
    // The address of a page setting with "gm3" set to the short version (homepage).
    static class QUrl homepageURL();

signals:
    // A library check has ended and shown what it had to show.
    void libraryCheckFinished();

private:
    struct ApplicationActions;
    struct ApplicationActionsDeleter {
        void operator()(ApplicationActions* actions) const;
    };
    ApplicationActions& applicationActions();
    // On the main thread when a check ends: the counts, or the reason it failed.
    void finishLibraryCheck(bool answered, const QStringList& counts, const QString& problem);
    bool openPageFromSetting(const QString& key, const QString& event, const QString& action);
    std::unique_ptr<ApplicationActions, ApplicationActionsDeleter> m_applicationActions;

    // ---- Services: preferences, news, newsletter, intro guide, review window, admin tools ----
public:
    // Usage event "Usage", then the shared preferences window.
    void showPreferences();

    // Registers the defaults of the network services ("NewsServiceURL",
    // "NewsletterSubscribeURL", "NewsletterListID", "ReviewPageURL").
    static void registerServiceDefaults();

    // The admin tools live in the library layer; main.cpp registers their maker.
    using AdminToolsFactory = std::function<std::unique_ptr<AdminTools>()>;
    static void setAdminToolsFactory(AdminToolsFactory factory);
    // True when the user default "Admin" holds exactly the string "YES".
    static bool isAdminModeOn();
    // Makes the admin tools once when admin mode is on; answers whether they exist.
    bool makeAdminToolsIfEnabled();
    AdminTools* adminController() const { return m_adminController.get(); }
    // Appends the "Admin" menu to a window's menu bar when the admin tools exist.
    void addAdminMenu(QMenuBar* menuBar);

    // Usage event "Help", then the guide "IntroGuide".
    void showIntroGuide();
    GuideSupport* guideSupport();

    // Usage event "Marketing", then a new sign-up window (replacing any earlier one) in front.
    void subscribeToNewsletter();
    QMNewsletterSubscribeWindowController* newsletterWindowController() const { return m_newsletterWindow.get(); }

    // Usage event "Marketing", then a new review window (replacing any earlier one).
    void showMASReviewDialog();
    QMMASReviewWindowController* reviewWindowController() const { return m_reviewWindow.get(); }

    // Makes the news client (address "NewsServiceURL", channel 2) and checks after the delay.
    void startNewsCheck(double delaySeconds = 3.0);
    QMUpdora* updora() const { return m_updora.get(); }

private:
    // Shared pointers, so the services' types need not be complete here.
    std::shared_ptr<AdminTools> m_adminController;
    std::shared_ptr<GuideSupport> m_guideSupport;
    std::shared_ptr<QMNewsletterSubscribeWindowController> m_newsletterWindow;
    std::shared_ptr<QMMASReviewWindowController> m_reviewWindow;
    std::shared_ptr<QMUpdora> m_updora;
    // ---- end of the services block ----
};

