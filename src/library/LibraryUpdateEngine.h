#pragma once

#include "FrameTypes.h"
#include "GMError.h"

#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class ManagedObjectContext;
class QThread;

// Brings the frame library up to date from the library server. One run goes on
// a thread of its own: the version check, the server configuration, then the
// standard and the Vantor catalogue, each in three steps (collections, sets,
// frames) with the frame images they need, and at the end the new last-update
// date in the library store's metadata. Requests are made one at a time on
// that thread, which waits in a local event loop; every store change, lookup
// and alert runs on the main thread while the update thread waits for it;
// status, progress and log go to the window controller without waiting. The
// main thread never waits for the update thread.
//
// Whatever the server sends is checked before it is used: names and GUIDs
// before they become paths or addresses, base URLs (http or https only), value
// types before they reach the store, image bytes (they must decode) before
// they are written, stamps (none more than a day ahead). Bodies and requests
// have size and time limits, kept as the bytes arrive. A refused record is
// logged and the run goes on; every item not stored gets one "Not updated" line
// with its reason, and an image or parent record that failed is not asked for
// again in the same run. A run with failed or refused items says so when it
// ends, and the stored last-update date never passes the oldest item that
// failed to arrive, so it is asked for again next time.
//
// Picture work (checking downloaded images, drawing frame icons) happens on the
// update thread; the main thread only looks records up and stores them, and
// saves them a few at a time. Images downloaded since the last save are listed
// in a journal, so an update that was killed leaves no image file without its
// record after the next one starts.
//
// The engine knows no window: it reports through its signals, which are
// emitted on whichever thread the report comes from (mostly the update
// thread); a listener connects with a direct connection and queues its own
// work, or with a queued one.
class LibraryUpdateEngine : public QObject {
    Q_OBJECT
public:
    // Limits of every request. The idle timeout is the time without a byte.
    struct Limits {
        qint64 textBytes = 1024 * 1024;        // records and short answers
        qint64 listBytes = 16 * 1024 * 1024;   // record lists
        qint64 imageBytes = 64 * 1024 * 1024;  // image files
        int idleTimeoutMs = 30'000;
        int textTotalMs = 60'000;
        int imageTotalMs = 300'000;
    };

    explicit LibraryUpdateEngine(QObject* parent = nullptr);
    // Ends a running run first (shutdown()).
    ~LibraryUpdateEngine() override;

    // Set once, right after creation.
    void setMoc(ManagedObjectContext* moc);
    ManagedObjectContext* moc() const;
    void setAppDelegate(AppDelegate* appDelegate);
    void setServiceURL(const QUrl& url);
    QUrl serviceURL() const;

    // Starts a run unless one is going. Main thread.
    void startUpdate();
    // Cancels the running run: the request being waited for ends at once,
    // every later step is skipped, nothing is written to the metadata. Main thread.
    void cancelUpdate();
    // A run is going (between startUpdate and the run's end).
    bool isRunning() const { return m_running.load(); }
    bool updateCancelled() const { return m_updateCancelled.load(); }
    // The items the last completed run could not store (failed or refused).
    int lastRunProblemCount() const { return m_lastRunProblems.load(); }

    // The pending counts, standard then Vantor, as decimal texts; nullopt with
    // *error when a request failed. Any thread; the calling thread waits in a
    // local event loop. Reports nothing itself (the caller decides whether to
    // show the error); the failure is logged.
    std::optional<QStringList> updatesPending(GMError* error = nullptr);

    // For quitting: cancels the run and the pending checks, and serves the main
    // thread's events until they have ended; afterwards no run or check starts.
    // Main thread. Called from inside a call the update thread waits for (an
    // alert it asked for), it only cancels: the run then ends when that call
    // returns.
    void shutdown();

    // Seams for tests and tools.
    void setLimits(const Limits& limits);
    Limits limits() const;
    // The installed version the server's answer is compared with.
    void setApplicationVersion(const QString& version);
    // What "I'll update Gildmark" runs on the main thread after the delay
    // (the application's software-update check by default).
    void setSoftwareUpdateAction(std::function<void()> action, double delaySeconds = 1.0);

    // "2013-05-07 14:03:09 +0000".
    static QString dateDescription(const QDateTime& date);
    // A record text as a dictionary; nullopt for anything but a property list
    // with a dictionary at its root.
    static std::optional<QVariantMap> dictionaryFromPropertyListString(const QString& text);
    // The date of a record file name (first 15 characters); nullopt when unreadable.
    static std::optional<QDateTime> dateFromFilename(const QString& name);

signals:
    // A line for the log, the current step, the progress text and bar.
    void logLine(const QString& line);
    void statusChanged(const QString& status);
    void progressTextChanged(const QString& text);
    void progressChanged(int maximum, int value);
    // The end of a run, on the main thread: completed (with the number of
    // items it could not store) or cancelled.
    void runEnded(int problemCount);
    void runCancelled();
    // The user chose to stop the update for a newer version of the program.
    void closeRequested();

private:
    struct Run;
    struct Canceller;
    enum class Outcome { Stored, Failed, Refused };
    enum class Step { Counts, NoStep };
    struct ItemResult {
        Outcome outcome;
        Step step;
        QString reason; // why it was not stored, for the log
    };
    enum class Kind { Collection, Set, Frame };

    void realStartUpdate();
    void removeImagesLeftBehind();
    void checkVersion();
    void loadServerConfiguration();
    QDateTime dateOfLastUpdate();
    void updateStandardLibrary();
    void updateVantorLibrary();
    void updateCatalogue(bool vantor);
    std::optional<QStringList> fetchItemsList(const QString& listPath);
    void fetchItems(Kind kind, const QStringList& names, bool vantor, bool nested);
    // Checks a listed record's name, downloads its text and hands it to the
    // routine of its kind. A record not stored comes back with the reason.
    ItemResult fetchItem(Kind kind, const QString& name, bool vantor);
    ItemResult fetchCollection(const QString& name, const QString& text);
    ItemResult fetchSet(const QString& name, const QString& text, bool vantor);
    ItemResult fetchFrame(const QString& name, const QString& text, bool vantor);
    // Whether the parent record (a set's collection, a frame's set) is in the
    // library, after downloading it when it was not (once a run); the child is
    // named in the log, and *reason says why the parent is missing.
    bool ensureParent(Kind kind, const QString& guid, const QString& childName, bool vantor, QString* reason);
    // Stores a checked record stamped with its file name's date, on the main
    // thread; a frame with the icon drawn beforehand. A refusal is logged.
    ItemResult storeRecord(Kind kind, const QVariantMap& dictionary, const QString& name,
                           const std::optional<QByteArray>& iconPNG = std::nullopt);
    // The frame's icon drawn and encoded as PNG on the calling thread from its
    // record and its pictures on disk; empty (logged) when it could not be drawn.
    QByteArray drawFrameIcon(const QVariantMap& dictionary, const QList<FrameTypes::AttributeDefinition>& definitions,
                         const QString& name);
    // An image named by a record, downloaded unless it is there (once a run:
    // a failed image is not asked for again); *reason when not Stored.
    Outcome fetchImageIfNeeded(const QString& guid, QString* reason);
    QPair<Outcome, QString> downloadImage(const QString& guid);
    std::optional<QString> pathForParent(Kind kind, const QString& guid, bool vantor);
    // Main thread; false when the library could not be saved.
    bool updateDateOfLastUpdate(const Run& run);
    // Checks the record file name and its stamp; Refused with a log line when bad.
    bool acceptRecordName(const QString& name, QString* reason);
    // Counts an item that was not stored and logs it with what is described.
    void noteProblem(Outcome outcome, const QString& name, const QString& description);
    static QString kindName(Kind kind);
    void saveInBatches();
    // The application delegate given (null before). Main thread.
    AppDelegate* appDelegate() const;

    // Requests on the calling thread, cancelled with the given canceller.
    std::optional<QByteArray> request(const QUrl& url, qint64 maxBytes, int totalMs, Canceller& canceller,
                                      GMError* error);
    // The run's requests: a failure is logged and (once per run) shown.
    // *why tells a failure in a few words.
    std::optional<QString> stringFromURL(const QUrl& url, qint64 maxBytes = 0, QString* why = nullptr);
    std::optional<QByteArray> dataFromURL(const QUrl& url, GMError* error);
    void reportFailure(const QUrl& url, const GMError& error);

    // Runs the block on the main thread and waits for it (directly when
    // called there); nothing runs after shutdown.
    void onMainThread(const std::function<void()>& block);
    void onMainThreadLater(std::function<void()> block);

    // The window controller's messages.
    void log(const QString& line);
    void setStatus(const QString& status);
    void setProgressText(const QString& text);
    void setProgress(int maximum, int value);

    bool running() const { return m_running.load(); }

    QPointer<ManagedObjectContext> m_moc;
    QPointer<AppDelegate> m_appDelegate;
    mutable QMutex m_mutex; // guards the service URL, the limits, the version and the checks
    QUrl m_serviceURL;
    Limits m_limits;
    QString m_applicationVersion;
    std::function<void()> m_softwareUpdateAction;
    double m_softwareUpdateDelay = 1.0;
    QString m_imagesFolder;

    QThread* m_thread = nullptr; // main thread only
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_updateCancelled{false};
    std::atomic<bool> m_shouldSetUpdatedVantorLibrary{false};
    std::atomic<bool> m_closed{false}; // after shutdown() nothing starts any more
    std::atomic<int> m_lastRunProblems{0};
    std::atomic<int> m_mainCallDepth{0}; // the main thread is running a call the update thread waits for
    std::unique_ptr<Run> m_run; // touched by the update thread while it runs
    QList<std::shared_ptr<Canceller>> m_checks;
};
