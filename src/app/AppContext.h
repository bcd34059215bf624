#pragma once

#include "UserCard.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AdminTools;
class AlertPresenter;
class AppDelegate;
class AppSettings;
class AppStores;
class GMDocumentController;
class GuideTargets;
class LibraryUpdateWindowInterface;
class ManagedObject;
class QMRAnalytics;
class QWidget;
class XSDocument;

// What the application is built with: its stores, its documents' controller,
// the alert presenter, the analytics, the settings, and the makers of the
// windows and tools that live in layers above the application (document
// window, library update window, frame editor, admin tools). The program's
// main() makes one and hands it to the application delegate, which hands on
// what each part needs; a test makes its own with the makers it wants. A
// maker left empty means that part is not in this build: its action says so.
class AppContext {
public:
    struct Factories {
        // The window of a document in the application (a top-level widget, not
        // yet shown); it calls document.windowControllerDidLoadNib() once its
        // tree exists. Without one documents have no window.
        std::function<QWidget*(XSDocument& document, AppDelegate& application)> documentWindow;
        // The library update window, made once on first use.
        std::function<std::unique_ptr<LibraryUpdateWindowInterface>(AppDelegate& application)> libraryUpdateWindow;
        // The frame editor's window (a top-level widget the application keeps),
        // made once on first use; showInFrameEditor hands it a library record.
        std::function<QWidget*(AppDelegate& application)> frameEditorWindow;
        std::function<void(ManagedObject* record)> showInFrameEditor;
        // The hidden admin tools, made when admin mode is on.
        std::function<std::unique_ptr<AdminTools>(AppDelegate& application)> adminTools;
        // Before the stores are saved at quit: ends the editing in progress so
        // what was typed reaches its record; false refuses the quit.
        std::function<bool()> commitEditing;
        // At the end of the run, after the stores are saved (the frame editor).
        std::function<void()> cleanupBeforeTermination;
        // Opens an address with the desktop (QDesktopServices when empty).
        std::function<bool(const QUrl& url)> openURL;
        // What the machine knows about its user, which the newsletter form
        // starts from (the account's full name when empty).
        std::function<std::optional<UserCard>()> userCard;
    };

    // The stores live under `applicationSupportFolder`; every part of the
    // application shows its alerts through `alerts` (not null), which the
    // context keeps until after its stores have gone. `settings` are the
    // application's (main() makes them over the program's settings file, a
    // test over a file of its own); without them (tests, tools) the context
    // keeps settings of its own in "settings.ini" of its support folder.
    AppContext(const QString& applicationSupportFolder, std::shared_ptr<AlertPresenter> alerts,
               Factories factories = {}, std::shared_ptr<AppSettings> settings = nullptr);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    AppStores& stores() { return *m_stores; }
    // The application's documents: the program's one document controller
    // (GMDocumentController::sharedDocumentController(), which its documents
    // report to), handed from here to the parts that open, list and close them.
    GMDocumentController& documentController() const { return *m_documentController; }
    AlertPresenter& alerts() const;
    // The controls the application's guides may point at, registered by its
    // document windows.
    GuideTargets& guideTargets() const { return *m_guideTargets; }
    QMRAnalytics& analytics() const;
    AppSettings& settings() const { return *m_settings; }
    const Factories& factories() const { return m_factories; }

    bool openURL(const QUrl& url) const;

private:
    std::shared_ptr<AlertPresenter> m_alerts; // made first, gone last: every part shows alerts through it
    std::shared_ptr<AppSettings> m_settings;
    std::unique_ptr<AppStores> m_stores;
    GMDocumentController* m_documentController = nullptr;
    std::unique_ptr<GuideTargets> m_guideTargets;
    Factories m_factories;
};
