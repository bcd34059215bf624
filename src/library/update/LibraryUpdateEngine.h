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

class AlertPresenter;
class LibraryMetadataStore;
class LibraryUpdateHandOff;
class ManagedObjectContext;
class QThread;
template <class T>
class LibraryUpdateTask;

// Brings the frame library up to date from the library server. One run: the
// version check, the server configuration, then the standard and the Vantor
// catalogue, each in three steps (collections, sets, frames) with the frame
// images they need, and at the end the new last-update date in the library
// store's metadata.
//
// A run is a chain of steps (coroutines) on the engine's update thread, which
// only serves its own event loop: requests are made there one at a time and
// their replies arrive as signals; checking downloaded pictures and drawing and
// encoding frame icons are pool tasks; records are applied on the main thread
// in batches (a few records, a time budget per turn) and saved a few at a time.
// No thread ever waits for another and no event loop is entered for a wait: a
// step that needs another thread's work hands it over and is resumed when the
// answer comes. The main thread only looks records up and stores them.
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
// failed to arrive, so it is asked for again next time. Images downloaded
// since the last save are listed in a journal, so an update that was killed
// leaves no image file without its record after the next one starts.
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

    // What the user is told or asked during a run is shown through `alerts`;
    // the library's last-update date and Vantor mark are read from and
    // written to `metadata` (none: every run starts from the distant past and
    // stores neither), which outlives the engine.
    LibraryUpdateEngine(AlertPresenter& alerts, LibraryMetadataStore* metadata, QObject* parent = nullptr);
    // Ends a running run first (shutdown()).
    ~LibraryUpdateEngine() override;

    // Set once, right after creation.
    void setMoc(ManagedObjectContext* moc);
    ManagedObjectContext* moc() const;
    void setServiceURL(const QUrl& url);
    QUrl serviceURL() const;

    // Starts a run unless one is going. Main thread.
    void startUpdate();
    // Cancels the running run at whatever step it is: the request, pool task
    // or main-thread call being waited for ends at once, every later step is
    // skipped, nothing is written to the metadata. Main thread.
    void cancelUpdate();
    // A run is going (between startUpdate and the run's end).
    bool isRunning() const { return m_running.load(); }
    bool updateCancelled() const { return m_updateCancelled.load(); }
    // The items the last completed run could not store (failed or refused).
    int lastRunProblemCount() const { return m_lastRunProblems.load(); }

    // The pending counts, standard then Vantor, as decimal texts; nullopt with
    // *error when a request failed. Any thread; the requests are made on the
    // update thread while the calling thread waits for the answer (on the main
    // thread, e.g. in a test, that wait blocks it). Reports nothing itself (the
    // caller decides whether to show the error); the failure is logged.
    std::optional<QStringList> updatesPending(GMError* error = nullptr);

    // For quitting: cancels the run and the pending checks and waits for the
    // update thread to end (every wait of a cancelled step ends at once, so
    // that takes a moment); afterwards no run or check starts. Main thread.
    // Called from inside a main-thread call of the run, it only cancels: the
    // run then ends when that call returns.
    void shutdown();

    // Seams for tests and tools.
    void setLimits(const Limits& limits);
    Limits limits() const;
    // The installed version the server's answer is compared with.
    void setApplicationVersion(const QString& version);
    // What "I'll update Gildmark" runs on the main thread after the delay
    // (nothing until set: the update window sets the application's
    // software-update check).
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

    struct Record; // a checked record waiting to be stored
    template <class T>
    using Task = LibraryUpdateTask<T>;

    Task<void> realStartUpdate();
    Task<void> removeImagesLeftBehind();
    Task<void> checkVersion();
    Task<void> loadServerConfiguration();
    Task<QDateTime> dateOfLastUpdate();
    Task<void> updateStandardLibrary();
    Task<void> updateVantorLibrary();
    Task<void> updateCatalogue(bool vantor);
    Task<std::optional<QStringList>> fetchItemsList(QString listPath);
    Task<void> fetchItems(Kind kind, QStringList names, bool vantor, bool nested);
    // Checks a listed record's name, downloads its text and hands it to the
    // routine of its kind. A record ready to be stored comes back Stored with
    // the record; one not stored with the reason.
    Task<ItemResult> fetchItem(Kind kind, QString name, bool vantor, Record* record);
    Task<ItemResult> fetchCollection(QString name, QString text, Record* record);
    Task<ItemResult> fetchSet(QString name, QString text, bool vantor, Record* record);
    Task<ItemResult> fetchFrame(QString name, QString text, bool vantor, Record* record);
    // Whether the parent record (a set's collection, a frame's set) is in the
    // library, after downloading it when it was not (once a run); the child is
    // named in the log, and *reason says why the parent is missing.
    Task<bool> ensureParent(Kind kind, QString guid, QString childName, bool vantor, QString* reason);
    // Stores checked records stamped with their file names' dates on the main
    // thread, a few per turn of its event loop, and saves the library every
    // few records; each record's outcome (a refusal is logged).
    Task<QList<ItemResult>> storeRecords(QList<Record> records);
    // The frame's icon drawn and encoded as PNG in a pool task from its record
    // and its pictures on disk; empty (logged) when it could not be drawn.
    Task<QByteArray> drawFrameIcon(QVariantMap dictionary, QList<FrameTypes::AttributeDefinition> definitions,
                                   QString name);
    // An image named by a record, downloaded unless it is there (once a run:
    // a failed image is not asked for again); *reason when not Stored.
    Task<Outcome> fetchImageIfNeeded(QString guid, QString* reason);
    Task<QPair<Outcome, QString>> downloadImage(QString guid);
    Task<std::optional<QString>> pathForParent(Kind kind, QString guid, bool vantor);
    // Main thread; false when the library could not be saved.
    bool updateDateOfLastUpdate(const Run& run);
    // Checks the record file name and its stamp; Refused with a log line when bad.
    bool acceptRecordName(const QString& name, QString* reason);
    // Counts an item that was not stored and logs it with what is described.
    void noteProblem(Outcome outcome, const QString& name, const QString& description);
    static QString kindName(Kind kind);
    Task<void> saveInBatches(int stored);

    // A request made on the update thread, cancelled with the given canceller.
    Task<std::optional<QByteArray>> request(QUrl url, qint64 maxBytes, int totalMs, Canceller& canceller,
                                            GMError* error);
    // The run's requests: a failure is logged and (once per run) shown.
    // *why tells a failure in a few words.
    Task<std::optional<QString>> stringFromURL(QUrl url, qint64 maxBytes = 0, QString* why = nullptr);
    Task<std::optional<QByteArray>> dataFromURL(QUrl url, GMError* error);
    void reportFailure(const QUrl& url, const GMError& error);

    // Runs the block on the main thread in a later turn of its event loop and
    // resumes the step once it has run; false when it did not run (the run or
    // check was stopped first). What the block throws comes back to the step.
    Task<bool> onMainThread(Canceller& canceller, std::function<void()> block);
    void onMainThreadLater(std::function<void()> block);
    // Runs the work in a pool task and resumes the step with its answer;
    // nullopt when the work failed or the run was stopped meanwhile.
    template <class T>
    Task<std::optional<T>> inPool(Canceller& canceller, const char* what, std::function<T()> work);
    // The update thread, started on first use (none once shut down); its
    // context object resumes steps there.
    QObject* updateContext();
    // Starts a step on the update thread; `ended` runs there when it has ended.
    // False (nothing started) once the engine is shut down.
    bool launch(std::function<Task<void>()> step, std::function<void()> ended);
    // On the update thread: ends it once the engine is shut down and no step is left.
    void endThreadIfIdle();

    // The window controller's messages.
    void log(const QString& line);
    void setStatus(const QString& status);
    void setProgressText(const QString& text);
    void setProgress(int maximum, int value);

    bool running() const { return m_running.load(); }

    QPointer<ManagedObjectContext> m_moc;
    LibraryMetadataStore* const m_metadata;
    mutable QMutex m_mutex; // guards the service URL, the limits, the version and the checks
    QUrl m_serviceURL;
    Limits m_limits;
    QString m_applicationVersion;
    std::function<void()> m_softwareUpdateAction;
    double m_softwareUpdateDelay = 1.0;
    QString m_imagesFolder;

    QThread* m_thread = nullptr;    // made on first use, under m_mutex
    QObject* m_context = nullptr;   // lives on m_thread
    std::atomic<int> m_steps{0};    // steps started on the update thread and not ended
    std::atomic<bool> m_runInFlight{false}; // the run's steps have not all ended yet
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_updateCancelled{false};
    std::atomic<bool> m_shouldSetUpdatedVantorLibrary{false};
    std::atomic<bool> m_closed{false}; // after shutdown() nothing starts any more
    std::atomic<int> m_lastRunProblems{0};
    std::atomic<int> m_mainCallDepth{0}; // the main thread is running a call a step waits for
    std::unique_ptr<Run> m_run; // touched by the update thread while it runs; replaced on the main thread
    QList<std::shared_ptr<Canceller>> m_checks;
    AlertPresenter& m_alerts;
};
