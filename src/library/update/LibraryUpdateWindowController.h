#pragma once

#include "LibraryUpdateProtocol.h"
#include "LibraryUpdateWindowInterface.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

class AlertPresenter;
class AppSettings;
class LibraryMetadataStore;
class LibraryUpdateEngine;
class ManagedObjectContext;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;

// The window of the library update: a status line, a progress label, a
// progress bar, a log that can be shown or hidden, and Cancel. It owns the one
// update engine, starts runs, relays the user's cancel and shows everything the
// engine reports through its signals. The engine reports from its own thread:
// every change to the window is queued to the main thread, so the engine never
// waits for it.
class LibraryUpdateWindowController : public QObject, public LibraryUpdateWindowInterface {
    Q_OBJECT
public:
    // The window's heights with the log hidden and shown (the log takes the difference).
    static constexpr int kCollapsedHeight = 146;
    static constexpr int kExpandedHeight = 396;
    static constexpr int kWidth = 480;
    // The setting that holds the library service's address.
    static inline const QString kServiceURLKey = LibraryUpdateProtocol::kServiceURLKey;

    // Its engine shows what it tells or asks the user through `alerts` and
    // reads and writes the library's metadata in `metadata`; the service's and
    // the version check's addresses come from `settings` (both outlive it).
    LibraryUpdateWindowController(AlertPresenter& alerts, LibraryMetadataStore* metadata, AppSettings& settings,
                                  QObject* parent = nullptr);
    ~LibraryUpdateWindowController() override;

    // The library context handed to the engine; set right after creation.
    void setMoc(ManagedObjectContext* moc);
    ManagedObjectContext* moc() const;
    // The service address; the setting kServiceURLKey unless set here.
    void setServiceURL(const QUrl& url);
    QUrl serviceURL() const;

    // The window, made on first use with the log hidden.
    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    void close();

    // LibraryUpdateWindowInterface
    std::optional<QStringList> checkUpdates(GMError* error) override; // any thread
    void showWindow() override;
    void startUpdating() override;
    bool isUpdating() const override { return m_isUpdating; }
    void stopForQuit() override;
    void setRunEndedHandler(std::function<void()> ended) override { m_runEnded = std::move(ended); }

    // Any thread: queued to the main thread, in the order they are called.
    void addLineToLog(const QString& line);
    void setStatus(const QString& status);
    void setProgressIndicatorText(const QString& text);
    void updateProgressIndicator(std::function<void(QProgressBar*)> block);

    // End of a run (main thread). A completed run that could not store every
    // item says how many it missed.
    void updateEnded(int problemCount = 0);
    void updateCancelled();

    // Actions.
    void showLogButtonPressed();
    void cancelButtonPressed();

    // The one engine, made on first use from whichever thread asks first.
    LibraryUpdateEngine* updateEngine();

    // Read-only views of the window for tests and screenshots.
    QString statusText() const;
    QString progressText() const;
    QString logText() const;
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QPushButton* showLogButton() const { return m_showLogButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // The log toggle's animation time (0: none).
    void setResizeAnimationDuration(int milliseconds) { m_animationMs = milliseconds; }
    // The clock of the log's time stamps (the current time unless replaced);
    // set before a run, since the engine's lines are stamped on its thread.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    // A run has ended (completed or cancelled).
    void updateFinished();

private:
    void setupUpdateEngine();
    void windowDidLoad();
    void resizeWindowBasedOnLogButton(bool animate);
    void onMain(std::function<void()> block);
    void runEnded(const QString& text);

    AlertPresenter& m_alerts;
    AppSettings& m_settings;
    QPointer<ManagedObjectContext> m_moc;
    LibraryMetadataStore* const m_metadata;
    QUrl m_serviceURL;
    std::once_flag m_engineOnce;
    std::unique_ptr<LibraryUpdateEngine> m_updateEngine;
    bool m_isUpdating = false;
    bool m_stopped = false; // by stopForQuit()

    QPointer<QWidget> m_window;
    QLabel* m_nowDoingLabel = nullptr;
    QLabel* m_progressIndicatorLabel = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_showLogButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPlainTextEdit* m_logTextView = nullptr;
    QPointer<QPropertyAnimation> m_animation;
    int m_animationMs = 200;
    std::function<QDateTime()> m_clock;
    std::function<void()> m_runEnded;
    // What was reported before the window was first loaded.
    QString m_pendingStatus;
    QString m_pendingProgressText;
    QStringList m_pendingLog;
};
