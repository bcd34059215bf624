#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>

class AppContext;
class AppDelegate;
class LibraryUpdateWindowInterface;
class ManagedObject;
class QWidget;
struct LibraryCheck;

// The application's actions: the library update check and the update it
// offers, the frame editor, the manual, the web pages and the application's
// own version check. The windows they open come from the makers of the
// application's context. Main thread.
class AppActions : public QObject {
    Q_OBJECT
public:
    AppActions(AppContext& context, AppDelegate& application, QObject* parent = nullptr);
    // A run or check still going ends here, while the stores are whole.
    ~AppActions() override;

    // Made once on first use (null while the context has no maker) and kept.
    LibraryUpdateWindowInterface* libraryUpdateWindowController();
    QWidget* frameEditorWindowController();

    // Asks the library server for pending updates on a thread of its own and
    // offers an update when there are any. From the menu (fromMenu) it also
    // says when there are none and shows one error when the check fails; the
    // check at start-up never shows an error. A check already under way is
    // not repeated (a menu check joins it).
    void checkForLibraryUpdates(bool fromMenu);
    bool isCheckingForLibraryUpdates() const { return m_check != nullptr; }
    // Shows the library update window and starts a run.
    void updateLibrary();
    void openFramesEditor();
    // Opens the frame editor and shows the library record in it.
    void showInFrameEditor(ManagedObject* record);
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
    // The homepage at `address` (the setting kHomepageURLKey) with this
    // version in its query ("gm3"); empty unless http or https.
    static QUrl homepageURL(const QString& address);

signals:
    // A library check has ended and shown what it had to show.
    void libraryCheckFinished();
    // A library update has ended, completed or cancelled.
    void libraryUpdateEnded();

private:
    // On the main thread when a check ends: the counts, or the reason it failed.
    void finishLibraryCheck(bool answered, const QStringList& counts, const QString& problem);
    bool openPageFromSetting(const QString& key, const QString& event, const QString& action);

    AppContext& m_context;
    AppDelegate& m_application;
    std::unique_ptr<LibraryUpdateWindowInterface> m_libraryUpdateWindowController;
    QPointer<QWidget> m_frameEditorWindowController;
    bool m_frameEditorMade = false;
    std::shared_ptr<LibraryCheck> m_check; // the one under way, if any
    std::atomic<bool> m_checkFromMenu{false};
};
