#pragma once

#include <QColorDialog>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

#include "GMError.h"

class AppContext;
class AppDelegate;
class ManagedObjectContext;
class QMRAnalytics;
class QSessionManager;
class SaveScheduler;
class UserDefaults;

// The application's life cycle: it registers the user defaults, runs the
// start-up steps in their order and with their delays, and decides whether the
// application may quit: from the Quit action, from closing the last document
// window, at session logout and on a termination signal.
//
// The steps themselves (admin tools, library check, intro guide, newsletter,
// news, the questions of the quit) are the hooks, which the application
// delegate fills with its actions and services; an empty hook is skipped.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    AppLifecycle(AppContext& context, AppDelegate& application, QObject* parent = nullptr);
    ~AppLifecycle() override;

    // ---- Defaults ----
    // Every default registered at start-up: key and value (AppSettings'
    // table, which the context's settings register when they are made).
    static QVariantMap registeredDefaults();
    // Registers them on the given store.
    static void registerDefaults(UserDefaults& defaults);
    // The options every colour dialog of the program is opened with (the
    // colour panel shows opacity).
    static QColorDialog::ColorDialogOptions colorPanelOptions() { return QColorDialog::ShowAlphaChannel; }

    // ---- The steps ----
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
    // Before launching finishes: gives the document controller the document
    // window's maker and the context's opener of addresses, and connects the
    // quit paths (last window, session logout, the end of the event loop).
    void applicationWillFinishLaunching();
    // After launching: analytics, admin tools, then the timed steps.
    void applicationDidFinishLaunching();
    // Opens the files given at start, or the untitled document with the
    // start-up photo when there are none.
    void openInitialDocuments(const QStringList& paths);
    // Analytics events leave only when the user turned them on (the setting
    // "AnalyticsEnabled"); call again after that setting changes.
    static void applyAnalyticsConsent(bool enabled, QMRAnalytics& analytics);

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

    AppContext& m_context;
    AppDelegate& m_application;
    std::unique_ptr<SaveScheduler> m_scheduler;
    Hooks m_hooks;
    bool m_terminating = false;
    bool m_reviewing = false;
    bool m_quitAfterSave = false;
    bool m_willTerminateDone = false;
};
