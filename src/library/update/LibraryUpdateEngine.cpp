/*
 * Brings the frame library up to date from a server, in a chain of coroutine steps on one update
 * thread that post their work on the library and its metadata to the main thread. A run checks the
 * version, reads three base addresses, then goes through the collections, sets and frames of the
 * standard catalogue and after it the Vantor one. Each record is downloaded and checked, its
 * images and missing parent are fetched first, and it is stored in a batch. The steps share one
 * Run, whose Canceller ends their waits. Items that fail hold back the stored date.
 * updatesPending() is a separate check that blocks its caller.
 */
#include "LibraryUpdateEngine.h"

#include "AlertPresenter.h"
#include "DictionaryLibraryFrame.h"
#include "DistantPast.h"
#include "DownloadedImagesJournal.h"
#include "FrameDictionaryReaders.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameTypes.h"
#include "LibraryMetadataStore.h"
#include "GuidCheck.h"
#include "LibraryUpdateHandOff.h"
#include "LibraryUpdateProtocol.h"
#include "LibraryUpdateTask.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "QMConnectionWrapper.h"
#include "QMImage.h"
#include "QMKitUtils.h"
#include "URLLoading.h"
#include "UndoManager.h"
#include "VersionNumbers.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QTimer>

namespace Protocol = LibraryUpdateProtocol;

namespace {

// A stamp more than this far ahead of the clock is refused: it would stop
// every later update.
constexpr qint64 kFutureToleranceSeconds = 24 * 60 * 60;

// Records stored between two saves of the library during a run, and the
// records a batch holds before it is stored.
constexpr int kSaveBatch = 8;

// The main thread's time for storing records in one turn of its event loop;
// the rest of a batch waits for the next turn.
constexpr qint64 kStoreTurnNs = 20'000'000;

// Compares the stored type itself. QVariant would convert a number or a date to text on request,
// and such a value must not pass as a string here.
bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// A key missing from a record gives an invalid QVariant, which fails the type test, so callers
// need no separate check for absence. GUIDs go through this test because they become file names in
// the images folder and parts of request paths.
bool isSafeGuidValue(const QVariant& value)
{
    return isString(value) && IsSafeGUID(value.toString());
}

// Gives a value for the four integer types only. A double, a boolean or text such as "3" gives
// nullopt instead of being converted, and nullopt compares unequal to every number, so
// fetchFrame() can compare the result directly with an attribute kind.
std::optional<qint64> integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// A free function has no tr() of its own, so the class name is given as the translation context.
// The text serves both the alert of a run and the error of updatesPending().
QString noServiceTitle()
{
    return QCoreApplication::translate("LibraryUpdateEngine", "No library server is set");
}

QString noServiceMessage()
{
    return QCoreApplication::translate("LibraryUpdateEngine",
                                       "Set the address of a library server (http or https) in the setting \"%1\".")
        .arg(LibraryUpdateProtocol::kServiceURLKey);
}

// Is false as well while there is no application object. updatesPending() uses it to choose
// between reading the metadata directly and posting the read.
bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

// Ends every wait of a run or a check at once: each hand-off it made is
// abandoned, and later ones start abandoned.
struct LibraryUpdateEngine::Canceller {
    // Guards handOffs, and makes the test of cancelled and the append in handOff() one step as
    // seen from cancel().
    QMutex mutex;
    QObject* context = nullptr; // where the waiting steps are resumed
    // Atomic because request() and stringFromURL() read it without taking the mutex. It goes from
    // false to true once and is not reset; the next run gets a new Canceller.
    std::atomic<bool> cancelled{false};
    // Weak, so the list does not keep a finished wait alive. The waiting step and the callbacks
    // that answer it own the hand-off.
    QList<std::weak_ptr<LibraryUpdateHandOff>> handOffs;

    // The flag is tested under the mutex that cancel() takes. A new hand-off is therefore either
    // in the list when cancel() empties it, or sees the flag and is returned already abandoned.
    // Without the lock, a wait could slip in between and not be ended.
    std::shared_ptr<LibraryUpdateHandOff> handOff()
    {
        auto made = std::make_shared<LibraryUpdateHandOff>(context);
        QMutexLocker lock(&mutex);
        if (cancelled.load()) {
            made->abandon();
            return made;
        }
        // Drops the entries of finished waits. A run makes at least one hand-off for each request
        // and main-thread call, so the list would otherwise grow for as long as the run lasts.
        handOffs.removeIf([](const std::weak_ptr<LibraryUpdateHandOff>& h) { return h.expired(); });
        handOffs.append(made);
        return made;
    }

    // The list is moved out under the lock and the hand-offs are abandoned after it is released,
    // so code woken by an abandon can call handOff() again without blocking on the mutex. A second
    // call finds an empty list and does nothing more.
    void cancel()
    {
        QList<std::weak_ptr<LibraryUpdateHandOff>> waiting;
        {
            QMutexLocker lock(&mutex);
            cancelled = true;
            waiting = std::exchange(handOffs, {});
        }
        for (const auto& weak : waiting)
            if (const auto handOff = weak.lock())
                handOff->abandon();
    }
};

// A checked record, ready to be stored on the main thread.
struct LibraryUpdateEngine::Record {
    // A Record is filled by the fetch function of its kind only when every check passed. One whose
    // item ended with another outcome keeps its defaults and is not put in a batch.
    Kind kind = Kind::Collection;
    QVariantMap dictionary;
    // The record's file name on the server. storeRecords() reads the item's date from it, so it
    // must have passed acceptRecordName().
    QString name;
    std::optional<QByteArray> iconPNG; // frames: drawn beforehand
};

// The state of one run, touched only by the update thread while it runs.
struct LibraryUpdateEngine::Run {
    QUrl serviceURL;
    QUrl graphicsBase;
    QUrl standardBase;
    QUrl vantorBase;
    QDateTime lastUpdatedDate;   // the "since" date of the catalogue being fetched
    QDateTime previousDate;      // the stored date the run started from
    bool vantorFirstRun = false; // the Vantor catalogue is fetched since the distant past
    bool inVantorPhase = false;
    // The oldest stamp of an item that did not arrive; the stored date stays before it.
    std::optional<QDateTime> oldestFailure;
    // Set when something failed during the first Vantor run. The mark that the catalogue was
    // fetched is then not written, and the next run asks for all of it again.
    bool vantorFailed = false;
    // Counts refused and failed items alike; it is the number given with runEnded().
    int problems = 0;
    bool alertShown = false;
    Limits limits;
    // The exception to the one-thread rule of this struct: cancelUpdate() and shutdown() call it
    // from outside the update thread, which its own mutex allows.
    Canceller canceller;
    // The outer fetch's progress, restored after a nested fetch.
    int progressMaximum = 0;
    int progressValue = 0;
    // Carries over from one list to the next and into nested fetches, so short lists add up to a
    // save too.
    int storedSinceSave = 0;
    // Frame types' attribute definitions looked up in this run.
    QHash<QString, QList<FrameTypes::AttributeDefinition>> definitions;
    // Images and parent records that failed or were refused in this run, with
    // the reason: they are not asked for again.
    QHash<QString, QPair<Outcome, QString>> imageProblems;
    QHash<QString, QString> missingParents; // collection or set GUID -> reason
    // The images downloaded since the library was last saved.
    DownloadedImagesJournal journal{QString()};
};

LibraryUpdateEngine::LibraryUpdateEngine(AlertPresenter& alerts, LibraryMetadataStore* metadata, QObject* parent)
    : QObject(parent), m_metadata(metadata), m_applicationVersion(QMKitUtils::shortVersionString()), m_alerts(alerts)
{
}

LibraryUpdateEngine::~LibraryUpdateEngine()
{
    // The steps use members of the engine, so they must have finished before any member goes.
    shutdown();
    if (m_thread) {
        m_thread->wait(); // ended by shutdown() unless it was called from inside a step's call
        // An object that belongs to another thread may be deleted from here only once that thread
        // has ended, hence after the wait. Neither object has a parent that would delete it.
        delete m_context;
        delete m_thread;
    }
}

// Takes no lock. The engine reads m_moc only in code that runs on the main thread, so it must be
// set there too.
void LibraryUpdateEngine::setMoc(ManagedObjectContext* moc)
{
    m_moc = moc;
}

ManagedObjectContext* LibraryUpdateEngine::moc() const
{
    return m_moc;
}

// A run copies the address when it starts, so a new one takes effect with the next run or check.
void LibraryUpdateEngine::setServiceURL(const QUrl& url)
{
    QMutexLocker lock(&m_mutex);
    m_serviceURL = url;
}

QUrl LibraryUpdateEngine::serviceURL() const
{
    QMutexLocker lock(&m_mutex);
    return m_serviceURL;
}

// A run works with the copy made at its start, with one exception: request() reads the idle
// timeout afresh for every connection, so a change of that value reaches a run already going.
void LibraryUpdateEngine::setLimits(const Limits& limits)
{
    QMutexLocker lock(&m_mutex);
    m_limits = limits;
}

LibraryUpdateEngine::Limits LibraryUpdateEngine::limits() const
{
    QMutexLocker lock(&m_mutex);
    return m_limits;
}

// Locked because checkVersion() reads the string on the update thread.
void LibraryUpdateEngine::setApplicationVersion(const QString& version)
{
    QMutexLocker lock(&m_mutex);
    m_applicationVersion = version;
}

// Needs no lock as long as it is called on the main thread, where the block posted by
// checkVersion() reads both values. An empty action means that nothing is started after the window
// closes.
void LibraryUpdateEngine::setSoftwareUpdateAction(std::function<void()> action, double delaySeconds)
{
    m_softwareUpdateAction = std::move(action);
    m_softwareUpdateDelay = delaySeconds;
}

// Writes the moment in UTC whatever zone the date carries. For example, 5 March 2024 14:07:09 in a
// zone two hours ahead gives "2024-03-05 12:07:09 +0000".
QString LibraryUpdateEngine::dateDescription(const QDateTime& date)
{
    const QDateTime utc = date.toTimeZone(QTimeZone::utc());
    return QStringLiteral("%1-%2-%3 %4 +0000")
        .arg(utc.date().year(), 4, 10, QLatin1Char('0'))
        .arg(utc.date().month(), 2, 10, QLatin1Char('0'))
        .arg(utc.date().day(), 2, 10, QLatin1Char('0'))
        .arg(utc.time().toString(QStringLiteral("HH:mm:ss")));
}

// A property list that parses but whose root is an array or a plain value counts as unreadable,
// the same as broken text, because the callers look up keys in the result.
std::optional<QVariantMap> LibraryUpdateEngine::dictionaryFromPropertyListString(const QString& text)
{
    const auto value = PropertyList::fromData(text.toUtf8());
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

std::optional<QDateTime> LibraryUpdateEngine::dateFromFilename(const QString& name)
{
    return Protocol::dateFromFilename(name);
}

// ---- Threads ----

QObject* LibraryUpdateEngine::updateContext()
{
    // Makes the thread at the first use. The lock keeps two callers, such as a run and a check
    // from another thread, from each making one. After shutdown() no new thread is made, so the
    // result is null if there was none before.
    QMutexLocker lock(&m_mutex);
    if (!m_thread && !m_closed.load()) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("Library update"));
        m_context = new QObject;
        // Calls queued to this object run on the thread it lives on, which is how steps get to the
        // update thread. It is made without a parent because an object with one cannot be moved to
        // another thread.
        m_context->moveToThread(m_thread);
        m_thread->start();
    }
    return m_context;
}

// Queues a coroutine to start on the update thread and returns at once. False means that the
// engine is closed and neither function will be called. Otherwise ended is called once the step is
// over, also when it threw, and callers use it to clear their flags or wake a waiting thread.
bool LibraryUpdateEngine::launch(std::function<Task<void>()> step, std::function<void()> ended)
{
    QObject* context = updateContext();
    {
        // Once the engine is shut down no step starts: its thread ends when the last one has.
        QMutexLocker lock(&m_mutex);
        if (m_closed.load() || !context)
            return false;
        // Counted before the step is posted, under the lock that guards the test of m_closed.
        // endThreadIfIdle() therefore cannot find zero steps and stop the thread while one is on
        // its way.
        ++m_steps;
    }
    QMetaObject::invokeMethod(
        context,
        [this, step = std::move(step), ended = std::move(ended)]() {
            Task<void>::start(step(), [this, ended](std::exception_ptr failure) {
                if (failure) {
                    QString why;
                    // The stored exception is thrown again inside the guard so that its text ends
                    // up in why for the log.
                    WorkerGuard::run("The library update", [&failure] { std::rethrow_exception(failure); }, &why);
                    log(tr("ERROR: the update stopped: %1").arg(why));
                }
                if (ended)
                    WorkerGuard::run("The library update", ended);
                {
                    // The step is counted out only after ended has returned. If it were done
                    // earlier, a shutdown could end the thread and let the destructor go on while
                    // ended still used the engine.
                    QMutexLocker lock(&m_mutex);
                    --m_steps;
                }
                endThreadIfIdle();
            });
        },
        Qt::QueuedConnection);
    return true;
}

// Must run on the update thread, since it quits the thread it is called on. It is called after
// each step and once by shutdown(). Whichever call first finds the engine closed and no step left
// ends the event loop.
void LibraryUpdateEngine::endThreadIfIdle()
{
    QMutexLocker lock(&m_mutex);
    if (m_closed.load() && m_steps.load() == 0)
        QThread::currentThread()->quit();
}

// Runs a block on the main thread while the calling step is suspended, so the block may capture
// the step's locals by reference. The result is true when the block ran and false when the wait
// was cancelled first. An exception in the block is thrown again in the step.
LibraryUpdateTask<bool> LibraryUpdateEngine::onMainThread(Canceller& canceller, std::function<void()> block)
{
    const auto handOff = canceller.handOff();
    // The block reaches into the waiting step, which stays suspended until
    // the block has run (or was abandoned before it started, and then never runs).
    QMetaObject::invokeMethod(
        this,
        [this, handOff, block = std::move(block)]() {
            if (!handOff->begin())
                return;
            // Tells shutdown() that it is being called from inside a block, for example by a slot
            // of a signal the block emits. Waiting for the update thread there would not end,
            // because a step on that thread waits for this block.
            ++m_mainCallDepth;
            // What the block throws goes back to the step: none escapes into the
            // main thread's event loop.
            std::exception_ptr failure;
            try {
                block();
            } catch (...) {
                failure = std::current_exception();
            }
            --m_mainCallDepth;
            // The exception pointer is the answer itself: null after a normal end, so the step
            // needs to look at only one value.
            handOff->resolve(failure);
        },
        Qt::QueuedConnection);
    const bool ran = co_await *handOff;
    if (!ran)
        co_return false;
    if (const auto failure = handOff->take<std::exception_ptr>())
        std::rethrow_exception(failure);
    co_return true;
}

// Posts a block without waiting for it. The step may be long finished when the block runs, so
// blocks must capture by value, apart from objects that outlive the engine's queue. Cancelling a
// run does not take the block back; Qt drops it if the engine is destroyed first.
void LibraryUpdateEngine::onMainThreadLater(std::function<void()> block)
{
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

template <class T>
LibraryUpdateTask<std::optional<T>> LibraryUpdateEngine::inPool(Canceller& canceller, const char* what,
                                                                std::function<T()> work)
{
    // Runs work on a pool thread while the step is suspended. The result is nullopt when the run
    // was cancelled or the work threw. After a cancel the work may still be running with nobody
    // waiting for its result, so it must own copies of everything it uses.
    const auto handOff = canceller.handOff();
    // A wait that was abandoned at once means the run is already cancelled, so the pool is not
    // given work whose result would be thrown away.
    if (!handOff->isDone())
        WorkerGuard::start(
            what, [handOff, work = std::move(work)]() { handOff->resolve(std::optional<T>(work())); },
            [handOff](const QString&) { handOff->resolve(std::optional<T>()); });
    const bool answered = co_await *handOff;
    if (!answered)
        co_return std::nullopt;
    // The type asked for must be exactly the one both callbacks above resolve with, an optional of
    // T, which is why the work's result is wrapped there explicitly.
    co_return handOff->take<std::optional<T>>();
}

// Emitted on whichever thread calls, the update thread or the main one. Receivers that live on
// another thread get the line through a queued connection when the default connection type is
// used.
void LibraryUpdateEngine::log(const QString& line)
{
    emit logLine(line);
}

void LibraryUpdateEngine::setStatus(const QString& status)
{
    emit statusChanged(status);
}

void LibraryUpdateEngine::setProgressText(const QString& text)
{
    emit progressTextChanged(text);
}

void LibraryUpdateEngine::setProgress(int maximum, int value)
{
    emit progressChanged(maximum, value);
}

// ---- Run ----

void LibraryUpdateEngine::startUpdate()
{
    // A start while a run is going is ignored, not queued.
    if (m_running.load() || m_closed.load())
        return;
    // The steps of the last run still use m_run, and replacing it below would destroy it under
    // them. The flag falls only when the step has fully ended, so the start is tried again every
    // 10 ms until then.
    if (m_runInFlight.load()) {
        // The last run is ending (its cancelled steps finish in a moment): start after it.
        QTimer::singleShot(10, this, &LibraryUpdateEngine::startUpdate);
        return;
    }
    auto run = std::make_unique<Run>();
    run->serviceURL = serviceURL();
    run->limits = limits();
    run->canceller.context = updateContext();
    m_run = std::move(run);
    // The flags are set before the launch because the step may begin on the update thread before
    // launch() has returned.
    m_running = true;
    m_runInFlight = true;
    m_updateCancelled = false;
    m_shouldSetUpdatedVantorLibrary = false;
    const bool launched = launch([this]() { return realStartUpdate(); },
           [this]() {
               // realStartUpdate() clears this flag itself on each of its normal ends. If it is
               // still set here, an exception got out of that function.
               if (m_running.load()) {
                   // A run that failed (out of memory included) ends as a cancelled one, with the reason in the log.
                   m_running = false;
                   onMainThreadLater([this]() { emit runCancelled(); });
               }
               // Comes last, since from here on startUpdate() may replace m_run.
               m_runInFlight = false;
           });
    // The engine was closed before the step could be posted. The ended function will not be called
    // then, so the flags are taken back here, and no signal tells of the run.
    if (!launched) {
        m_running = false;
        m_runInFlight = false;
    }
}

// Returns without waiting for the steps to finish; runCancelled() is emitted later, when the run
// has wound down. The flags are set before the waits are ended, because the steps that wake up
// look at them to decide whether to go on. Records stored so far stay in the library.
void LibraryUpdateEngine::cancelUpdate()
{
    if (!m_running.load() || !m_run)
        return;
    m_updateCancelled = true;
    m_running = false;
    m_run->canceller.cancel();
}

void LibraryUpdateEngine::shutdown()
{
    {
        // Closed under the lock that launch() and updateContext() take, so neither can start
        // something after this block. The cancelling must come after it, or a step launched in
        // between would be missed.
        QMutexLocker lock(&m_mutex);
        m_closed = true;
    }
    if (m_running.load())
        cancelUpdate();
    else if (m_run && m_runInFlight.load())
        m_run->canceller.cancel(); // a run ending: whatever it still waits for is not coming
    {
        // Releases threads that wait in updatesPending(). Such a check belongs to no run, so
        // cancelUpdate() does not reach it.
        QMutexLocker lock(&m_mutex);
        for (const auto& check : m_checks)
            check->cancel();
    }
    if (m_mainCallDepth.load() > 0) {
        // Called from inside a main-thread call a step waits for: that step
        // goes on when this returns, sees the run cancelled and ends.
        return;
    }
    QObject* context = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        context = m_thread ? m_context : nullptr;
    }
    if (!context)
        return;
    // Every wait of the cancelled steps has ended and none waits for this
    // thread: they finish on the update thread at once, which then ends.
    QMetaObject::invokeMethod(context, [this]() { endThreadIfIdle(); }, Qt::QueuedConnection);
    // The posted call above ends the loop if no step is left; otherwise the last step to finish
    // does. A second shutdown, such as the one from the destructor, finds the thread ended, and
    // the wait returns at once.
    m_thread->wait();
}

// Takes one run from start to end. A stop makes the remaining stages return early, and the code
// after the try block then decides between two ends: a cancelled run emits runCancelled() and
// leaves the date alone, while any other run stores the date and emits runEnded().
LibraryUpdateTask<void> LibraryUpdateEngine::realStartUpdate()
{
    Run& run = *m_run;
    setStatus(tr("Initializing"));
    try {
        // The folder is found on the main thread because it comes from the library context. It is
        // kept in a member for the downloads and pool tasks, which cannot ask the context
        // themselves.
        co_await onMainThread(run.canceller, [this]() { m_imagesFolder = FrameImage::imagesFolder(m_moc); });
        run.journal = DownloadedImagesJournal(m_imagesFolder);
        // Must come before the first download of this run. At this point the journal holds only
        // the entries of earlier runs, so no image of the present one can be taken for a leftover.
        co_await removeImagesLeftBehind();
        if (!URLLoading::isHTTPURL(run.serviceURL)) {
            log(tr("ERROR: no library server is set"));
            onMainThreadLater(
                [alerts = &m_alerts]() { alerts->show(noServiceTitle(), noServiceMessage(), {tr("OK")}); });
            // Without a server the run ends as a cancelled one, so the stored date is not touched.
            m_updateCancelled = true;
            m_running = false;
        }
        if (running())
            co_await checkVersion();
        if (running())
            co_await loadServerConfiguration();
        if (running()) {
            // A valid previousDate also tells the handler below that the run got as far as
            // fetching. The two dates start equal, but updateVantorLibrary() may set
            // lastUpdatedDate back, while previousDate stays as the lower bound for the date
            // stored at the end.
            const QDateTime date = co_await dateOfLastUpdate();
            run.lastUpdatedDate = run.previousDate = date;
        }
        co_await updateStandardLibrary();
        co_await updateVantorLibrary();
    } catch (...) {
        // Out of memory, say: the run ends as one that could not fetch
        // everything, so the stored date stays where it was.
        QString what = tr("an unexpected failure");
        try {
            throw;
        } catch (const std::exception& e) {
            what = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        log(tr("ERROR: the update stopped: %1").arg(what));
        // Treats the failure as an item dated one second after the start date.
        // updateDateOfLastUpdate() steps one second back from the oldest failure, so with a start
        // date of 10:00:00 it gets 10:00:01 and stores 10:00:00 again, even though newer records
        // may have been stored.
        if (run.previousDate.isValid()) {
            ++run.problems;
            const QDateTime since = run.previousDate.addSecs(1);
            run.oldestFailure = run.oldestFailure ? std::min(*run.oldestFailure, since) : since;
            run.vantorFailed = true;
        } else {
            m_updateCancelled = true; // nothing was fetched yet
        }
        m_running = false;
    }
    // Read before m_running is cleared, because from then on cancelUpdate() returns without doing
    // anything. Only shutdown() can still end the wait for the final save.
    const bool cancelled = m_updateCancelled.load();
    m_running = false;
    if (cancelled) {
        onMainThreadLater([this]() { emit runCancelled(); });
        co_return;
    }
    m_lastRunProblems = run.problems;
    bool saved = false;
    co_await onMainThread(run.canceller, [this, &run, &saved]() {
        // An exception is caught here so that runEnded() is emitted even when the save threw;
        // saved then stays false.
        try {
            saved = updateDateOfLastUpdate(run);
        } catch (...) {
            log(tr("ERROR: the library could not be saved"));
        }
        emit runEnded(run.problems);
    });
    // The journal is emptied only when the records are known to be on disk. Otherwise its entries
    // stay, and the next run can remove the files whose records were lost.
    if (saved)
        run.journal.clear();
}

// Asks the library which of the journal's images have records and lets the journal delete the
// others. With an empty journal the question is skipped, but the journal is still called, so that
// half-written downloads are cleared away.
LibraryUpdateTask<void> LibraryUpdateEngine::removeImagesLeftBehind()
{
    // Images an earlier update downloaded but whose records never reached the
    // disk (the program was killed before the save), and its half-written downloads.
    const QStringList guids = m_run->journal.guids();
    QSet<QString> withRecords;
    if (!guids.isEmpty()) {
        const bool looked = co_await onMainThread(m_run->canceller, [&]() {
            if (!m_moc)
                return;
            const QSet<QString> listed(guids.begin(), guids.end());
            for (ManagedObject* object : fetchObjectsOfEntityNamed(m_moc, FrameImage::entityName(), {})
                                             .value_or(QList<ManagedObject*>{})) {
                const QString guid = static_cast<FrameImage*>(object)->guid();
                if (listed.contains(guid))
                    withRecords.insert(guid);
            }
        });
        if (!looked)
            co_return; // stopped: nothing is removed without knowing
    }
    // The journal calls back for the GUIDs that have records. The set was collected beforehand
    // because this call is made on the update thread, where the library must not be read.
    const QStringList removed = m_run->journal.removeLeftovers([&withRecords](const QStringList&) { return withRecords; });
    if (!removed.isEmpty())
        log(tr("Removed %1 image files an interrupted update left without their records").arg(removed.size()));
}

// Asks the server for the newest version and, when the installed one is older, lets the user
// choose whether the run goes on. A request that fails or an unusable answer does not stop the
// run; the question is simply left out.
LibraryUpdateTask<void> LibraryUpdateEngine::checkVersion()
{
    Run& run = *m_run;
    setProgressText(tr("Checking Gildmark version"));
    QString installed;
    {
        // The copy is made in a block of its own so that the lock is released before the first
        // co_await. A mutex held across a suspension would block other threads for the length of a
        // download.
        QMutexLocker lock(&m_mutex);
        installed = m_applicationVersion;
    }
    const auto answer = co_await stringFromURL(Protocol::resolve(run.serviceURL, Protocol::checkVersionPath(installed)));
    if (!answer || !running())
        co_return;
    const QString newest = answer->trimmed();
    // The whole answer must match, from the first to the last character: 1 to 32 letters, digits,
    // dots, plus or minus signs. "2.4.1-beta" passes, while a web page sent in place of a version
    // does not and so cannot end up in the alert.
    static const QRegularExpression versionPattern(QStringLiteral("\\A[0-9A-Za-z.+-]{1,32}\\z"));
    if (!versionPattern.match(newest).hasMatch()) {
        log(tr("ERROR: the server's version answer is not a version"));
        co_return;
    }
    if (CompareVersionStrings(installed, newest) >= 0)
        co_return;
    // The question is asked from the main thread's event loop; the run goes on
    // with the answer, or ends when it is stopped meanwhile.
    const auto answered = run.canceller.handOff();
    // Everything is captured by value. When the run is stopped while the question is up, the step
    // ends and its locals go, but the alert may still call back later; it then answers a hand-off
    // nobody waits for.
    onMainThreadLater([alerts = &m_alerts, answered, newest, installed]() {
        alerts->show(
            tr("Newer Gildmark is available"),
            tr("A newer version of Gildmark (%1) is available.\nYour version is %2. It's advisable you first update "
               "your version to the latest, before updating the library")
                .arg(newest, installed),
            {tr("I'll update Gildmark"), tr("Continue with updating library"), tr("Stop updating library")},
            AlertPresenter::Style::Informational, [answered](int index) { answered->resolve(index); });
    });
    const bool chosen = co_await *answered;
    if (!chosen || !running())
        co_return; // stopped while the question was up
    // The number is the position of the button in the list above: 0 updates the program, 1 goes on
    // with the library, 2 stops. Anything but 1 ends the run, and only 0 also starts the software
    // update action.
    const int choice = answered->take<int>();
    if (choice == 1)
        co_return;
    // Stopped as a cancelled run, and the window closes.
    m_updateCancelled = true;
    // The flags are set directly instead of through cancelUpdate(), since the step itself is
    // running here and no wait has to be ended.
    m_running = false;
    onMainThreadLater([this, update = choice == 0]() {
        emit closeRequested();
        // The delay is kept in seconds and turned into whole milliseconds, so 0.5 becomes 500. It
        // gives the window, asked to close just before, time to go.
        if (update && m_softwareUpdateAction)
            QTimer::singleShot(std::chrono::milliseconds(qint64(m_softwareUpdateDelay * 1000)), this,
                               m_softwareUpdateAction);
    });
}

// Asks the service for three base addresses in turn and writes each into the Run. A request that
// fails or an address that is refused leaves that base empty and does not stop the others.
LibraryUpdateTask<void> LibraryUpdateEngine::loadServerConfiguration()
{
    Run& run = *m_run;
    struct Step {
        const char* label;
        QString path;
        // Points into the Run, which outlives this step.
        QUrl* base;
    };
    const Step steps[] = {{"Step 1", Protocol::kStandardLibraryURLPath, &run.standardBase},
                          {"Step 2", Protocol::kGraphicsBaseURLPath, &run.graphicsBase},
                          {"Step 3", Protocol::kVantorLibraryURLPath, &run.vantorBase}};
    for (const Step& step : steps) {
        if (!running())
            co_return;
        setProgressText(tr(step.label));
        const auto answer = co_await stringFromURL(Protocol::resolve(run.serviceURL, step.path));
        if (!answer)
            continue;
        if (const auto url = Protocol::parseBaseURL(answer->trimmed(), run.serviceURL))
            *step.base = *url;
        else
            log(tr("ERROR: refused the base address \"%1\": only http and https addresses are used")
                    .arg(answer->trimmed().left(200)));
    }
    log(tr("Retrieved server configuration"));
}

// A date that is missing, not stored as a date or not valid gives the distant past, so that the
// run lists everything. The same comes back when the wait was cancelled; the steps that follow
// then see that the run has stopped.
LibraryUpdateTask<QDateTime> LibraryUpdateEngine::dateOfLastUpdate()
{
    QVariant value;
    co_await onMainThread(m_run->canceller, [&]() {
        if (m_metadata)
            value = m_metadata->valueForLibraryMetadataKey(Protocol::kLastUpdateDateKey);
    });
    const QDateTime date = value.toDateTime();
    co_return value.typeId() == QMetaType::QDateTime && date.isValid() ? date.toTimeZone(QTimeZone::utc())
                                                                       : DistantPast();
}

LibraryUpdateTask<void> LibraryUpdateEngine::updateStandardLibrary()
{
    if (!running())
        co_return;
    // noteProblem() reads this flag to decide how a failure is remembered.
    m_run->inVantorPhase = false;
    log(tr("Fetching standard library updates since %1").arg(dateDescription(m_run->lastUpdatedDate)));
    co_await updateCatalogue(false);
}

LibraryUpdateTask<void> LibraryUpdateEngine::updateVantorLibrary()
{
    if (!running())
        co_return;
    Run& run = *m_run;
    bool vantorUpdated = false;
    co_await onMainThread(run.canceller, [&]() {
        // Only the presence of the mark counts, not its value.
        vantorUpdated = m_metadata && m_metadata->valueForLibraryMetadataKey(Protocol::kVantorUpdatedKey).isValid();
    });
    if (!vantorUpdated) {
        // Records of this catalogue may be older than the date reached with the standard one, so a
        // first fetch cannot start from that date. previousDate is left alone, and the date stored
        // at the end does not fall back because of this.
        run.lastUpdatedDate = DistantPast();
        run.vantorFirstRun = true;
    }
    run.inVantorPhase = true;
    log(tr("Fetching Vantor library updates since %1").arg(dateDescription(run.lastUpdatedDate)));
    co_await updateCatalogue(true);
    // Set after the catalogue was gone through, whether or not everything arrived.
    // updateDateOfLastUpdate() still withholds the mark when vantorFailed is set, and a cancelled
    // run does not get that far.
    m_shouldSetUpdatedVantorLibrary = true;
}

// Goes through the three lists of one catalogue. Collections come before sets and sets before
// frames, so that a parent is normally in the library before its children ask for it;
// ensureParent() handles the rest.
LibraryUpdateTask<void> LibraryUpdateEngine::updateCatalogue(bool vantor)
{
    Run& run = *m_run;
    struct StepTexts {
        Kind kind;
        Protocol::RecordKind recordKind;
        const char* status;
        const char* noList;
        const char* count;
        const char* listName;
    };
    const StepTexts standard[] = {
        {Kind::Collection, Protocol::RecordKind::Collection, "Updating standard collections",
         "Couldn't download list of collections to update", "Number of collections to update: %1", "collections"},
        {Kind::Set, Protocol::RecordKind::Set, "Updating standard sets", "Couldn't download list of sets to update",
         "Number of sets to update: %1", "sets"},
        {Kind::Frame, Protocol::RecordKind::Frame, "Updating standard frames",
         "Couldn't download list of frames to update", "Number of frames to update: %1", "frames"}};
    const StepTexts vantorTexts[] = {
        {Kind::Collection, Protocol::RecordKind::Collection, "Updating Vantor collections",
         "Couldn't download list of Vantor collections to update", "Number of Vantor collections to update: %1",
         "Vantor collections"},
        {Kind::Set, Protocol::RecordKind::Set, "Updating Vantor sets",
         "Couldn't download list of Vantor sets to update", "Number of Vantor sets to update: %1", "Vantor sets"},
        {Kind::Frame, Protocol::RecordKind::Frame, "Updating Vantor frames",
         "Couldn't download list of Vantor frames to update", "Number of Vantor frames to update: %1",
         "Vantor frames"}};
    const auto catalogue = vantor ? Protocol::Catalogue::Vantor : Protocol::Catalogue::Standard;
    // Both arrays must have the same length. With different lengths the conditional would give a
    // plain pointer, over which this loop cannot run.
    for (const StepTexts& step : vantor ? vantorTexts : standard) {
        if (!running())
            co_return;
        setStatus(tr(step.status));
        const auto list = co_await fetchItemsList(
            Protocol::listPath(catalogue, step.recordKind, Protocol::stampForDate(run.lastUpdatedDate)));
        // No list and an empty list are different cases. An empty one is a normal answer and goes
        // on to fetchItems(), which shows a full bar; a missing one counts as a problem.
        if (!list) {
            log(tr(step.noList));
            // Nothing of this list arrived: the stored date stays at the since
            // date (as if an item one second later had failed).
            noteProblem(Outcome::Failed, Protocol::stampForDate(run.lastUpdatedDate.addSecs(1)),
                        tr("the %1 since %2: their list did not arrive")
                            .arg(tr(step.listName), dateDescription(run.lastUpdatedDate)));
            // The next kinds are still tried: a frame can be updated although the list of sets did
            // not arrive.
            continue;
        }
        log(tr(step.count).arg(list->size()));
        if (!running())
            co_return;
        if (step.kind == Kind::Collection)
            setProgressText(tr("Updating %1 collections").arg(list->size()));
        co_await fetchItems(step.kind, *list, vantor, false);
    }
}

// The path is taken by value, as are most parameters of the coroutines here, so that it lives in
// the coroutine's own frame across suspensions. Lists have a size limit of their own, separate
// from that of single records.
LibraryUpdateTask<std::optional<QStringList>> LibraryUpdateEngine::fetchItemsList(QString listPath)
{
    const auto answer = co_await stringFromURL(Protocol::resolve(m_run->serviceURL, listPath), m_run->limits.listBytes);
    if (!answer)
        co_return std::nullopt;
    co_return Protocol::parseList(*answer);
}

// Downloads the named records one after another and stores them in batches. With nested set it is
// called by ensureParent() for one missing parent, while an outer fetchItems() is suspended in the
// middle of its list. Nesting can go two deep: a frame fetches its set, which fetches its
// collection. Each call has a batch of its own.
LibraryUpdateTask<void> LibraryUpdateEngine::fetchItems(Kind kind, QStringList names, bool vantor, bool nested)
{
    Run& run = *m_run;
    const int n = int(names.size());
    const int savedMaximum = run.progressMaximum;
    const int savedValue = run.progressValue;
    // An empty list shows a full bar (a maximum of 0 would make it a busy bar).
    run.progressMaximum = std::max(n, 1);
    run.progressValue = n == 0 ? 1 : 0;
    setProgress(run.progressMaximum, run.progressValue);
    const char* unit = kind == Kind::Collection ? "collections" : kind == Kind::Set ? "sets" : "frames";
    // Records ready to be stored wait in a batch, stored together at the batch
    // size and at the end of the list (before anything looks for them).
    QList<Record> batch;
    auto note = [&](const QString& name, const ItemResult& result) {
        noteProblem(result.outcome, name, tr("the %1 %2: %3").arg(kindName(kind), name.left(200), result.reason));
        // A collection or set that could not be had is not asked for
        // again by the sets or frames that name it.
        if (kind != Kind::Frame)
            run.missingParents.insert(Protocol::guidOfRecordFileName(name), result.reason);
    };
    auto storeBatch = [&]() -> LibraryUpdateTask<void> {
        // Empties the batch before the first suspension, so records are handed over once.
        const QList<Record> records = std::exchange(batch, {});
        const QList<ItemResult> results = co_await storeRecords(records);
        int stored = 0;
        // storeRecords() gives one result for each record in the same order, so the index also
        // finds the name.
        for (qsizetype i = 0; i < results.size(); ++i) {
            if (results[i].outcome == Outcome::Stored)
                ++stored;
            else
                note(records[i].name, results[i]);
        }
        co_await saveInBatches(stored);
    };
    int counter = 0;
    for (const QString& name : names) {
        if (!running())
            break;
        Record record;
        const ItemResult result = co_await fetchItem(kind, name, vantor, &record);
        // Asked again because a stop during the download makes the item come back as failed. It
        // must not be noted as a problem of the server or the record.
        if (!running())
            break;
        if (result.outcome != Outcome::Stored)
            note(name, result);
        else
            batch.append(std::move(record));
        if (batch.size() >= kSaveBatch)
            co_await storeBatch();
        // Items that ended with NoStep do not move the bar. With three names of which one has no
        // parent GUID, the bar ends at 2 of 3.
        if (result.step == Step::NoStep)
            continue;
        ++counter;
        run.progressValue = counter;
        setProgress(n, counter);
        setProgressText(tr("Updated %1 of %2 %3").arg(counter).arg(n).arg(tr(unit)));
    }
    // Stores the records left over when the list is not a multiple of the batch size. For a nested
    // fetch of one parent this is the only store, and the caller's second look-up depends on it.
    if (!batch.isEmpty() && running())
        co_await storeBatch();
    if (nested) {
        // Back to the outer fetch's bar.
        run.progressMaximum = savedMaximum;
        run.progressValue = savedValue;
        setProgress(savedMaximum, savedValue);
    }
}

LibraryUpdateTask<void> LibraryUpdateEngine::saveInBatches(int stored)
{
    // A library context holding thousands of new records takes seconds to save
    // at once (every frame's icon is compressed then), and the save runs on the
    // main thread: stored records are saved a few at a time instead, which
    // also keeps them when the program ends before the run does.
    m_run->storedSinceSave += stored;
    // With 5 records stored before and 4 now, the sum is 9, so the library is saved and the count
    // starts again at 0. A remainder below 8 is saved at the end of the run by
    // updateDateOfLastUpdate().
    if (m_run->storedSinceSave < kSaveBatch)
        co_return;
    // Reset before the save is tried. After a failed save the next attempt thus comes with the
    // next 8 stored records, not with every batch.
    m_run->storedSinceSave = 0;
    bool saved = false;
    co_await onMainThread(m_run->canceller, [this, &saved]() {
        GMError error;
        // A library without unsaved changes counts as saved, so the journal can be cleared in that
        // case too.
        saved = m_moc && (!m_moc->hasChanges() || m_moc->save(&error));
        if (m_moc && !saved)
            log(tr("ERROR: the library could not be saved: %1").arg(error.localizedDescription));
    });
    // Every image noted so far has its record on disk now.
    if (saved)
        m_run->journal.clear();
}

// Counts and logs an item that was not updated and, if asking again could help, remembers it so
// that the next run lists it again. The name is that of the record or, for a list that did not
// arrive, a bare stamp; only its date is used.
void LibraryUpdateEngine::noteProblem(Outcome outcome, const QString& name, const QString& description)
{
    Run& run = *m_run;
    ++run.problems;
    // One line for every item counted, so the count at the end is explained.
    log(tr("Not updated: %1").arg(description));
    if (outcome != Outcome::Failed)
        return; // refused content does not come back by asking again
    // In a first Vantor run the stamps can lie years back. Holding back the common date to them
    // would list the standard catalogue again as well, so only the Vantor mark is withheld.
    if (run.inVantorPhase && run.vantorFirstRun) {
        run.vantorFailed = true; // the whole Vantor catalogue is asked for again
        return;
    }
    const auto stamp = Protocol::dateFromFilename(name);
    if (!stamp)
        return;
    // Keeps the earliest date: after failures dated 5 March and 2 March it holds 2 March, and the
    // next run lists both again.
    if (!run.oldestFailure || *stamp < *run.oldestFailure)
        run.oldestFailure = *stamp;
}

QString LibraryUpdateEngine::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Collection: return tr("collection");
    case Kind::Set: return tr("set");
    case Kind::Frame: return tr("frame");
    }
    return {};
}

// Tests a name from the server before it goes into a request path or a log line as it stands. The
// reason is written only on refusal. Names that pass are sure to have a readable date, which
// storeRecords() relies on.
bool LibraryUpdateEngine::acceptRecordName(const QString& name, QString* reason)
{
    if (!Protocol::isValidRecordFileName(name)) {
        log(tr("ERROR: refused the record name \"%1\"").arg(name.left(200)));
        *reason = tr("it is not a record name");
        return false;
    }
    // Relies on isValidRecordFileName() accepting only names whose date can be read; the result is
    // not tested again.
    const QDateTime stamp = *Protocol::dateFromFilename(name);
    // With the clock at 10 March 12:00 UTC, stamps up to 11 March 12:00 are accepted. The day of
    // tolerance allows for clocks that are wrong or set to another zone.
    if (stamp > QDateTime::currentDateTimeUtc().addSecs(kFutureToleranceSeconds)) {
        log(tr("ERROR: refused the record %1: it is dated in the future").arg(name));
        *reason = tr("it is dated in the future");
        return false;
    }
    return true;
}

// Downloads one record and hands it to the function for its kind. Only a result of Stored means
// that the record was filled; it is then ready for the library but not yet in it. The size limit
// of 0 passed below stands for the ordinary text limit.
LibraryUpdateTask<LibraryUpdateEngine::ItemResult> LibraryUpdateEngine::fetchItem(Kind kind, QString name, bool vantor,
                                                                                 Record* record)
{
    QString reason;
    if (!acceptRecordName(name, &reason))
        co_return ItemResult{Outcome::Refused, Step::Counts, reason};
    const auto recordKind = kind == Kind::Collection ? Protocol::RecordKind::Collection
                            : kind == Kind::Set      ? Protocol::RecordKind::Set
                                                     : Protocol::RecordKind::Frame;
    const QUrl base = vantor ? m_run->vantorBase : m_run->standardBase;
    const auto text =
        co_await stringFromURL(Protocol::resolve(base, Protocol::recordPath(recordKind, name)), 0, &reason);
    if (!text)
        co_return ItemResult{Outcome::Failed, Step::Counts, tr("the record did not arrive: %1").arg(reason)};
    switch (kind) {
    case Kind::Collection: co_return co_await fetchCollection(name, *text, record);
    case Kind::Set: co_return co_await fetchSet(name, *text, vantor, record);
    case Kind::Frame: co_return co_await fetchFrame(name, *text, vantor, record);
    }
    co_return ItemResult{Outcome::Refused, Step::Counts, {}};
}

// The icon is optional, but one that is named must be there first, so a collection with an invalid
// or missing image is not stored. Unlike sets and frames, a collection has no parent to look for.
LibraryUpdateTask<LibraryUpdateEngine::ItemResult> LibraryUpdateEngine::fetchCollection(QString name, QString text,
                                                                                       Record* record)
{
    const auto dictionary = dictionaryFromPropertyListString(text);
    if (!dictionary) {
        log(tr("ERROR: the collection %1 is not a readable record").arg(name));
        co_return ItemResult{Outcome::Refused, Step::Counts, tr("it is not a readable record")};
    }
    if (dictionary->contains(QStringLiteral("iconGUID"))) {
        const QVariant icon = dictionary->value(QStringLiteral("iconGUID"));
        if (!isSafeGuidValue(icon)) {
            log(tr("ERROR: refused the collection %1: its icon GUID is not valid").arg(name));
            co_return ItemResult{Outcome::Refused, Step::Counts, tr("its icon GUID is not valid")};
        }
        QString reason;
        const Outcome image = co_await fetchImageIfNeeded(icon.toString(), &reason);
        if (image != Outcome::Stored)
            co_return ItemResult{image, Step::Counts, reason};
    }
    *record = Record{Kind::Collection, *dictionary, name, std::nullopt};
    co_return ItemResult{Outcome::Stored, Step::Counts, {}};
}

// Asks the service which record file belongs to a GUID, since a child names its parent only by
// GUID while downloads need the dated file name.
LibraryUpdateTask<std::optional<QString>> LibraryUpdateEngine::pathForParent(Kind kind, QString guid, bool vantor)
{
    const auto catalogue = vantor ? Protocol::Catalogue::Vantor : Protocol::Catalogue::Standard;
    const auto recordKind = kind == Kind::Collection ? Protocol::RecordKind::Collection : Protocol::RecordKind::Set;
    const auto answer = co_await stringFromURL(
        Protocol::resolve(m_run->serviceURL, Protocol::recordWithIdPath(catalogue, recordKind, guid)));
    if (!answer)
        co_return std::nullopt;
    const QString name = answer->trimmed();
    // The name must contain the very GUID that was asked for. Otherwise some other record would be
    // downloaded and stored, and the parent would still be missing afterwards.
    if (!Protocol::isValidRecordFileName(name) || Protocol::guidOfRecordFileName(name) != guid) {
        log(tr("ERROR: refused the record name \"%1\" given for %2").arg(name.left(200), guid));
        co_return std::nullopt;
    }
    co_return name;
}

// Text that is not a readable record becomes an empty dictionary and is refused further down for
// having no collection GUID. The icon comes first, then the collection.
LibraryUpdateTask<LibraryUpdateEngine::ItemResult> LibraryUpdateEngine::fetchSet(QString name, QString text, bool vantor,
                                                                                Record* record)
{
    const QVariantMap dictionary = dictionaryFromPropertyListString(text).value_or(QVariantMap());
    // A failed icon does not end the function at once: its outcome is kept while the collection is
    // still looked for, so that the collection reaches the library for the benefit of other sets.
    // When both fail, the collection's reason is reported.
    Outcome icon = Outcome::Stored;
    QString iconReason;
    if (dictionary.contains(QStringLiteral("iconGUID"))) {
        const QVariant iconGUID = dictionary.value(QStringLiteral("iconGUID"));
        if (!isSafeGuidValue(iconGUID)) {
            log(tr("ERROR: refused the set %1: its icon GUID is not valid").arg(name));
            co_return ItemResult{Outcome::Refused, Step::Counts, tr("its icon GUID is not valid")};
        }
        icon = co_await fetchImageIfNeeded(iconGUID.toString(), &iconReason);
    }
    // Without this test a stop during the icon's download would be taken for a fault of the set.
    if (!running())
        co_return ItemResult{Outcome::Failed, Step::NoStep, tr("the update was stopped")};
    if (!dictionary.contains(QStringLiteral("framecollectionGUID"))) {
        log(tr("ERROR: set %1 doesn't have a frameCollectionGUID").arg(name));
        co_return ItemResult{Outcome::Refused, Step::NoStep, tr("it has no collection GUID")};
    }
    const QVariant parent = dictionary.value(QStringLiteral("framecollectionGUID"));
    if (!isSafeGuidValue(parent)) {
        log(tr("ERROR: refused the set %1: its collection GUID is not valid").arg(name));
        co_return ItemResult{Outcome::Refused, Step::Counts, tr("its collection GUID is not valid")};
    }
    QString reason;
    if (!co_await ensureParent(Kind::Collection, parent.toString(), name, vantor, &reason))
        co_return ItemResult{Outcome::Failed, Step::NoStep, reason};
    if (icon != Outcome::Stored)
        co_return ItemResult{icon, Step::Counts, iconReason};
    *record = Record{Kind::Set, dictionary, name, std::nullopt};
    co_return ItemResult{Outcome::Stored, Step::Counts, {}};
}

// Checks the frame's values, makes sure of its set, fetches its images and draws its icon, in this
// order. An unreadable record becomes an empty dictionary and ends at the missing set GUID. The
// set comes first because a frame without one cannot be stored, and its images would be downloaded
// for nothing.
LibraryUpdateTask<LibraryUpdateEngine::ItemResult> LibraryUpdateEngine::fetchFrame(QString name, QString text, bool vantor,
                                                                                  Record* record)
{
    const QVariantMap dictionary = dictionaryFromPropertyListString(text).value_or(QVariantMap());
    if (!dictionary.contains(QStringLiteral("framesetGUID"))) {
        log(tr("ERROR: Frame %1 doesn't have a framesetGUID").arg(name));
        co_return ItemResult{Outcome::Refused, Step::NoStep, tr("it has no set GUID")};
    }
    const QVariant parent = dictionary.value(QStringLiteral("framesetGUID"));
    const QVariant attributesValue = dictionary.value(QStringLiteral("attributes"));
    const QVariant kindsValue = dictionary.value(QStringLiteral("attributeKinds"));
    // The two maps may be absent but, if present, must be maps. A missing frame type is read as an
    // empty string and passes; one of any other type is refused.
    if (!isSafeGuidValue(parent)
        || (attributesValue.isValid() && attributesValue.typeId() != QMetaType::QVariantMap)
        || (kindsValue.isValid() && kindsValue.typeId() != QMetaType::QVariantMap)
        || !isString(dictionary.value(QStringLiteral("frametype"), QString()))) {
        log(tr("ERROR: refused the frame %1: a value has the wrong type").arg(name));
        co_return ItemResult{Outcome::Refused, Step::Counts, tr("a value has the wrong type")};
    }
    QString reason;
    if (!co_await ensureParent(Kind::Set, parent.toString(), name, vantor, &reason))
        co_return ItemResult{Outcome::Failed, Step::NoStep, reason};
    const QString typeName = dictionary.value(QStringLiteral("frametype")).toString();

    // Images: every image attribute the frame's type has (others are never
    // read, so they cost no request). Each is attempted, also after a failure.
    // The frame types do not change during a run: each is looked up once.
    if (!m_run->definitions.contains(typeName)) {
        // Stays empty for a type that is not known, and the empty list is remembered as well. Such
        // a frame has no image attributes, so no image is fetched for it.
        QList<FrameTypes::AttributeDefinition> found;
        if (!co_await onMainThread(m_run->canceller, [&]() {
                found = FrameTypes::shared().attributesForType(typeName).value_or(found);
            }))
            co_return ItemResult{Outcome::Failed, Step::NoStep, tr("the update was stopped")};
        m_run->definitions.insert(typeName, found);
    }
    const QList<FrameTypes::AttributeDefinition> definitions = m_run->definitions.value(typeName);
    QStringList imageAttributes;
    for (const auto& definition : std::as_const(definitions))
        if (definition.kind == FrameAttribute::KindImage)
            imageAttributes.append(definition.name);
    const QVariantMap attributes = attributesValue.toMap();
    const QVariantMap kinds = kindsValue.toMap();
    Outcome images = Outcome::Stored;
    QString imagesReason;
    // The worse outcome wins, and the reason of the first of its kind.
    auto note = [&](Outcome outcome, const QString& why) {
        // Failed ranks above Refused because only a failure holds back the date. With the outcomes
        // Refused, Failed, Failed the frame ends as Failed with the reason of the second image,
        // and the next run asks for it again.
        const auto rank = [](Outcome o) { return o == Outcome::Failed ? 2 : o == Outcome::Refused ? 1 : 0; };
        if (rank(outcome) > rank(images)) {
            images = outcome;
            imagesReason = why;
        }
    };
    for (auto it = kinds.begin(); it != kinds.end(); ++it) {
        // Both the record and the frame's type must call the attribute an image. A kind that is
        // not an integer gives nullopt, which differs from KindImage, so the attribute is skipped.
        if (integerValue(it.value()) != FrameAttribute::KindImage || !imageAttributes.contains(it.key()))
            continue;
        if (!running())
            co_return ItemResult{Outcome::Failed, Step::NoStep, tr("the update was stopped")};
        const QVariant guid = attributes.value(it.key());
        if (!guid.isValid()) {
            log(tr("No image GUID for attribute %1 in frame %2").arg(it.key(), name));
            note(Outcome::Refused, tr("its attribute %1 names no image").arg(it.key()));
            continue;
        }
        if (!isSafeGuidValue(guid)) {
            log(tr("ERROR: refused the frame %1: the image GUID of attribute %2 is not valid").arg(name, it.key()));
            note(Outcome::Refused, tr("the image GUID of its attribute %1 is not valid").arg(it.key()));
            continue;
        }
        QString why;
        const Outcome image = co_await fetchImageIfNeeded(guid.toString(), &why);
        note(image, why);
    }
    if (images != Outcome::Stored)
        co_return ItemResult{images, Step::Counts, imagesReason};
    if (!running())
        co_return ItemResult{Outcome::Failed, Step::NoStep, tr("the update was stopped")};
    // The icon is drawn and encoded in a pool task, from the record and its
    // pictures on disk, so the main thread only stores it.
    QByteArray icon = co_await drawFrameIcon(dictionary, definitions, name);
    // A stop during the drawing also comes back as an empty icon, so the run is tested again
    // before the record is filled. An icon that could not be drawn for other reasons does not keep
    // the frame out.
    if (!running())
        co_return ItemResult{Outcome::Failed, Step::NoStep, tr("the update was stopped")};
    *record = Record{Kind::Frame, dictionary, name, std::move(icon)};
    co_return ItemResult{Outcome::Stored, Step::Counts, {}};
}

// Draws the icon on a pool thread and returns it as PNG data, or empty when that did not work. A
// failure here is logged but does not make the frame fail.
LibraryUpdateTask<QByteArray> LibraryUpdateEngine::drawFrameIcon(QVariantMap dictionary,
                                                                 QList<FrameTypes::AttributeDefinition> definitions,
                                                                 QString name)
{
    struct Drawn {
        QByteArray png;
        QString failure;
    };
    // The task gets copies of the folder, the dictionary and the definitions, because it may still
    // be drawing after a cancelled step and its locals are gone.
    const QString folder = m_imagesFolder;
    // Named before it is handed over: a lambda made inside a co_await
    // expression has its captures destroyed twice by GCC 12.
    std::function<Drawn()> draw = [dictionary, definitions, folder]() {
        Drawn result;
        try {
            result.png = DictionaryLibraryFrame(dictionary, definitions, folder).drawIconPNG(kFrameIconSide);
        } catch (const std::bad_alloc&) {
            // Leaves the task as an exception, so inPool() gives nullopt. The other exceptions
            // become a text in the result, and the log can then say why the drawing failed.
            throw; // a failure of the task, told as such
        } catch (const std::exception& e) {
            result.failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            // Stands for an exception that carries no text; the log line below is then written
            // without a reason.
            result.failure = QStringLiteral("?");
        }
        return result;
    };
    const auto drawn = co_await inPool<Drawn>(m_run->canceller, "A frame icon", std::move(draw));
    if (!drawn) {
        if (running())
            log(tr("ERROR: the icon of frame %1 could not be drawn").arg(name));
        co_return QByteArray(); // stored without an icon: the library shows its placeholder
    }
    if (drawn->failure == QStringLiteral("?"))
        log(tr("ERROR: the icon of frame %1 could not be drawn").arg(name));
    else if (!drawn->failure.isEmpty())
        log(tr("ERROR: the icon of frame %1 could not be drawn: %2").arg(name, drawn->failure));
    co_return drawn->png;
}

// Makes sure that a record's parent is in the library. It looks there first, then among the
// parents already known to be missing, and then asks the server for the record, fetches it and
// looks again. On false, reason says why, and the child is not stored.
LibraryUpdateTask<bool> LibraryUpdateEngine::ensureParent(Kind kind, QString guid, QString childName, bool vantor,
                                                          QString* reason)
{
    Run& run = *m_run;
    const bool collection = kind == Kind::Collection;
    bool exists = false;
    // Must run on the main thread. When the wait is cancelled it does not run at all and exists
    // keeps its last value, false, so the tests of running() below are needed to tell a stop from
    // a missing parent.
    auto lookUp = [&]() {
        exists = m_moc
            && (collection ? FrameCollection::frameCollectionWithGUID(guid, m_moc) != nullptr
                           : FrameSet::frameSetWithGUID(guid, m_moc) != nullptr);
    };
    auto missing = [&](const QString& why) {
        *reason = (collection ? tr("its collection %1 is not in the library: %2")
                              : tr("its set %1 is not in the library: %2"))
                      .arg(guid, why);
        return false;
    };
    co_await onMainThread(run.canceller, lookUp);
    if (exists)
        co_return true;
    // Asked for once in a run: a parent that could not be had is not
    // downloaded again for every child that names it.
    if (const auto known = run.missingParents.constFind(guid); known != run.missingParents.constEnd()) {
        log((collection ? tr("ERROR: Collection with ID %1 could not be had earlier in this update. Didn't update set with ID %2")
                        : tr("ERROR: set with ID %1 could not be had earlier in this update. Didn't update frame with ID %2"))
                .arg(guid, childName));
        co_return missing(*known);
    }
    log(collection ? tr("Warning: Collection with ID %1 is not in the library. Trying to download it.").arg(guid)
                   : tr("Warning: Set with ID %1 is not in the library. Trying to download it.").arg(guid));
    const auto parentName = co_await pathForParent(kind, guid, vantor);
    if (!parentName) {
        log(collection ? tr("ERROR: Can't find missing collection with ID %1").arg(guid)
                       : tr("ERROR: Can't find missing set with ID %1").arg(guid));
        // A stop is not remembered as a missing parent: the server was not really asked.
        if (!running())
            co_return missing(tr("the update was stopped"));
        run.missingParents.insert(guid, tr("the server did not name its record"));
        co_return missing(run.missingParents.value(guid));
    }
    const QStringList parentNames{*parentName};
    // Returns after the parent's batch has been stored, so the second look-up can find it. A
    // parent that names a missing collection leads back into this function through fetchSet().
    co_await fetchItems(kind, parentNames, vantor, true);
    if (!running())
        co_return missing(tr("the update was stopped"));
    co_await onMainThread(run.canceller, lookUp);
    if (exists)
        co_return true;
    log((collection ? tr("ERROR: Collection with ID %1 is still not in the library. Didn't update set with ID %2")
                    : tr("ERROR: set with ID %1 is still not in the library. Didn't update frame with ID %2"))
            .arg(guid, childName));
    // The nested fetch has usually noted a more exact reason under this GUID already, which must
    // not be overwritten.
    if (!run.missingParents.contains(guid))
        run.missingParents.insert(guid, tr("its record %1 was not stored").arg(*parentName));
    co_return missing(run.missingParents.value(guid));
}

// Puts checked records into the library and returns one result for each, in the same order. It
// only changes the library in memory; saveInBatches() writes it to disk.
LibraryUpdateTask<QList<LibraryUpdateEngine::ItemResult>> LibraryUpdateEngine::storeRecords(QList<Record> records)
{
    struct Stored {
        bool stored = false;
        QString name;
        QString refusal;
    };
    // Its size doubles as the index of the next record to store, which is how the work is taken up
    // again in the next main-thread turn.
    QList<Stored> outcomes;
    outcomes.reserve(records.size());
    // A few records per turn of the main thread's event loop, so no turn is long.
    while (outcomes.size() < records.size()) {
        const bool ran = co_await onMainThread(m_run->canceller, [&]() {
            ManagedObjectContext* moc = m_moc;
            QElapsedTimer turn;
            turn.start();
            // The time is tested after a record, so each turn stores at least one even if that
            // takes longer than the 20 ms. With records of 9 ms the clock reads 9, 18 and 27, so a
            // turn stores three, and a batch of 8 takes three turns.
            do {
                const Record& record = records[outcomes.size()];
                Stored outcome;
                // Without a library nothing is stored, and the record is reported as refused with
                // the general text below.
                if (moc) {
                    // Keeps undo registration off while a record is stored, so that Undo does not
                    // offer to take back what an update brought in.
                    UndoManager::RegistrationDisabled quiet(moc->undoManager());
                    const QDateTime date = *Protocol::dateFromFilename(record.name);
                    // Generic because the three readers return different types. A null result
                    // means that the reader refused the record. Both dates come from the file name
                    // and not from the clock, since updateDateOfLastUpdate() finds the newest
                    // lastUpdated and uses it as the server's date.
                    auto stamp = [&](auto* stored) {
                        if (!stored)
                            return;
                        stored->setLastUpdated(date);
                        stored->setLastModified(date);
                        outcome.stored = true;
                        outcome.name = stored->name();
                    };
                    switch (record.kind) {
                    case Kind::Collection:
                        stamp(ReadFrameCollectionDictionary(record.dictionary, moc, &outcome.refusal));
                        break;
                    case Kind::Set: stamp(ReadFrameSetDictionary(record.dictionary, moc, &outcome.refusal)); break;
                    case Kind::Frame:
                        stamp(ReadFrameDictionary(record.dictionary, moc, &outcome.refusal, record.iconPNG));
                        break;
                    }
                }
                outcomes.append(outcome);
            } while (outcomes.size() < records.size() && turn.nsecsElapsed() < kStoreTurnNs);
        });
        if (!ran)
            break; // stopped: the rest is not stored
    }
    QList<ItemResult> results;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        // The turns stopped before this record was reached. It gets a result all the same, so that
        // the list matches the records.
        if (i >= outcomes.size()) {
            results.append(ItemResult{Outcome::Failed, Step::Counts, tr("the update was stopped")});
            continue;
        }
        Stored outcome = outcomes[i];
        if (!outcome.stored) {
            if (outcome.refusal.isEmpty())
                outcome.refusal = tr("ERROR: the %1 %2 could not be stored").arg(kindName(record.kind), record.name);
            log(outcome.refusal);
            results.append(ItemResult{Outcome::Refused, Step::Counts, outcome.refusal});
            continue;
        }
        switch (record.kind) {
        case Kind::Collection: log(tr("Updated collection %1").arg(outcome.name)); break;
        case Kind::Set: log(tr("Updated Set %1").arg(outcome.name)); break;
        case Kind::Frame: log(tr("Updated Frame %1").arg(outcome.name)); break;
        }
        results.append(ItemResult{Outcome::Stored, Step::Counts, {}});
    }
    co_return results;
}

// Puts a memory of this run's failures in front of downloadImage(). Successes need no entry,
// because downloadImage() finds the file and the record there and returns at once.
LibraryUpdateTask<LibraryUpdateEngine::Outcome> LibraryUpdateEngine::fetchImageIfNeeded(QString guid, QString* reason)
{
    Run& run = *m_run;
    if (!running()) {
        *reason = tr("the update was stopped");
        co_return Outcome::Failed;
    }
    // An empty folder is refused too; the path built from it would otherwise be relative to the
    // working directory.
    if (!IsSafeGUID(guid) || m_imagesFolder.isEmpty()) {
        log(tr("ERROR: refused the image GUID \"%1\"").arg(guid.left(200)));
        *reason = tr("the image GUID \"%1\" is not valid").arg(guid.left(200));
        co_return Outcome::Refused;
    }
    // Asked for once in a run: an image that failed is not downloaded again
    // for every record that names it.
    if (const auto known = run.imageProblems.constFind(guid); known != run.imageProblems.constEnd()) {
        *reason = known->second;
        co_return known->first;
    }
    const auto [outcome, why] = co_await downloadImage(guid);
    if (outcome != Outcome::Stored) {
        *reason = why;
        // A failure caused by a stop says nothing about the image, so it is not remembered.
        if (running())
            run.imageProblems.insert(guid, {outcome, why});
    }
    co_return outcome;
}

// Makes sure that an image has both its file in the images folder and its record in the library.
// The record's properties are fetched first, then the picture if there is no usable file, and the
// library record is added last. A failure on the way leaves no new file without a record.
LibraryUpdateTask<QPair<LibraryUpdateEngine::Outcome, QString>> LibraryUpdateEngine::downloadImage(QString guid)
{
    using Answer = QPair<Outcome, QString>;
    Run& run = *m_run;
    const QString path = QDir(m_imagesFolder).filePath(guid);
    const bool fileExists = QFileInfo(path).isFile();
    bool recordExists = false;
    co_await onMainThread(run.canceller, [&]() { recordExists = m_moc && FrameImage::frameImageWithGUID(guid, m_moc); });
    if (!running())
        co_return Answer{Outcome::Failed, tr("the update was stopped")};
    // Both are needed. A file alone still lacks its record, and a record alone would point to a
    // picture that is not there.
    if (fileExists && recordExists)
        co_return Answer{Outcome::Stored, {}};

    log(tr("Downloading image %1").arg(guid));
    QString why;
    const auto text =
        co_await stringFromURL(Protocol::resolve(run.graphicsBase, Protocol::frameImageRecordPath(guid)), 0, &why);
    if (!text) {
        log(tr("ERROR: Couldn't load properties for graphics %1").arg(guid));
        co_return Answer{Outcome::Failed, tr("the record of its image %1 did not arrive: %2").arg(guid, why)};
    }
    const auto dictionary = dictionaryFromPropertyListString(*text);
    // A record without a file name gets an empty one and passes; only a name of another type is
    // refused.
    const QVariant filename = dictionary ? dictionary->value(QStringLiteral("filename"), QString()) : QVariant();
    if (!dictionary || !isString(filename)) {
        log(tr("ERROR: Couldn't create information for graphics %1").arg(guid));
        co_return Answer{Outcome::Refused, tr("the record of its image %1 is not readable").arg(guid)};
    }

    // A file already there without its record (left by an earlier version)
    // is kept when it is a picture; otherwise the bytes are fetched.
    bool havePicture = false;
    if (fileExists) {
        // Decoded in the pool, since a large picture takes time. A file that cannot be decoded is
        // downloaded again and replaced.
        std::function<bool()> decode = [path]() { return QMImage::initWithContentsOfFile(path) != nullptr; };
        const auto decoded = co_await inPool<bool>(run.canceller, "A picture check", std::move(decode));
        havePicture = decoded.value_or(false);
    }
    if (!running())
        co_return Answer{Outcome::Failed, tr("the update was stopped")};
    if (!havePicture) {
        GMError error;
        const auto data = co_await dataFromURL(Protocol::resolve(run.graphicsBase, Protocol::imagePath(guid)), &error);
        if (!data) {
            log(tr("ERROR: Couldn't load graphics data %1").arg(guid));
            co_return Answer{Outcome::Failed,
                             tr("its image %1 did not arrive: %2").arg(guid, error.localizedDescription)};
        }
        // The bytes must be a picture before they are kept: a pool task writes
        // them to a temporary file beside the target and decodes it; the file
        // then takes the target's place. The image is noted first, so an update
        // that ends before its record is saved has the file removed by the
        // next one (as it does a temporary left behind).
        enum class Check { Saved, NotSaved, NotAPicture };
        struct Checked {
            Check check = Check::NotSaved;
            QString temporaryPath;
        };
        // QTemporaryFile replaces the XXXXXX by random characters. The GUID's suffix is kept, so
        // one ending in .png gives a temporary name ending in .png. The file lies in the images
        // folder itself, so moving it to its final name is a rename within one folder and not a
        // copy.
        const QString pattern = QDir(m_imagesFolder).filePath(DownloadedImagesJournal::kTemporaryPrefix
                                                              + QStringLiteral("XXXXXX.") + QFileInfo(guid).suffix());
        std::function<Checked()> check = [pattern, bytes = *data]() {
            Checked result;
            QTemporaryFile temporary(pattern);
            // A short write or a failed flush, as on a full disk, counts as not saved. The
            // temporary file is then deleted when the object goes out of scope.
            if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush())
                return result;
            temporary.close();
            if (!QMImage::initWithContentsOfFile(temporary.fileName())) {
                result.check = Check::NotAPicture;
                return result;
            }
            // Switched off only for a file that passed as a picture; from here on the step below
            // must rename or delete it. On the other returns the file removes itself.
            temporary.setAutoRemove(false);
            result.check = Check::Saved;
            result.temporaryPath = temporary.fileName();
            return result;
        };
        const auto checked = co_await inPool<Checked>(run.canceller, "A picture check", std::move(check));
        // After a stop the finished temporary file has no other owner, so it is deleted here. If
        // the answer itself was dropped, its path is unknown and the next run clears the file
        // away.
        if (!checked || !running()) {
            if (checked && !checked->temporaryPath.isEmpty())
                QFile::remove(checked->temporaryPath);
            co_return Answer{Outcome::Failed, tr("the update was stopped")};
        }
        if (checked->check == Check::NotSaved) {
            log(tr("ERROR: Couldn't save graphics file to %1").arg(path));
            co_return Answer{Outcome::Failed, tr("its image %1 could not be saved").arg(guid)};
        }
        if (checked->check == Check::NotAPicture) {
            log(tr("ERROR: graphics %1 is not a picture; refused").arg(guid));
            co_return Answer{Outcome::Refused, tr("its image %1 is not a picture").arg(guid)};
        }
        // If the image cannot be noted, the file is given up: a later run would not know that it
        // lacks a record.
        if (!run.journal.add(guid)) {
            QFile::remove(checked->temporaryPath);
            log(tr("ERROR: Couldn't save graphics file to %1").arg(path));
            co_return Answer{Outcome::Failed, tr("its image %1 could not be saved").arg(guid)};
        }
        // QFile::rename() does not replace an existing file, so the old one, which was not a
        // usable picture, has to go first.
        QFile::remove(path);
        if (!QFile::rename(checked->temporaryPath, path)) {
            QFile::remove(checked->temporaryPath);
            log(tr("ERROR: Couldn't save graphics file to %1").arg(path));
            co_return Answer{Outcome::Failed, tr("its image %1 could not be saved").arg(guid)};
        }
    }
    bool added = false;
    co_await onMainThread(run.canceller, [&]() {
        ManagedObjectContext* moc = m_moc;
        if (!moc)
            return;
        UndoManager::RegistrationDisabled quiet(moc->undoManager());
        // The record may exist although the file was missing. It is then kept, and only the file
        // was brought back; inserting a second one would duplicate the GUID.
        FrameImage* image = FrameImage::frameImageWithGUID(guid, moc);
        if (!image)
            image = FrameImage::insertFrameImageWithGUID(guid, filename.toString(), moc);
        added = image != nullptr;
    });
    if (!added) {
        if (running())
            log(tr("ERROR: Couldn't add graphics %1 to database").arg(guid));
        // Only a file downloaded by this call is removed. One that was there before and is a
        // picture stays.
        if (!havePicture)
            QFile::remove(path); // no file without its record
        co_return Answer{Outcome::Failed, running() ? tr("its image %1 could not be added to the library").arg(guid)
                                                    : tr("the update was stopped")};
    }
    co_return Answer{Outcome::Stored, {}};
}

// Runs on the main thread at the end of a run that was not cancelled. It works out the date from
// which the next run will ask, saves the library and then stores the date. False means that the
// date was not stored, and the journal then keeps its entries.
bool LibraryUpdateEngine::updateDateOfLastUpdate(const Run& run)
{
    ManagedObjectContext* moc = m_moc;
    if (!moc || !m_metadata)
        return false;
    QDateTime newest = DistantPast();
    for (const QString& entity : {Frame::entityName(), FrameSet::entityName(), FrameCollection::entityName()}) {
        FetchRequest request;
        request.entityName = entity;
        request.sortDescriptors = {SortDescriptor{QStringLiteral("lastUpdated"), false, {}}};
        // The newest record of each kind is enough: sorted by lastUpdated with the latest first,
        // and one result fetched.
        request.fetchLimit = 1;
        const auto found = moc->executeFetchRequest(request);
        if (found && !found->isEmpty()) {
            const QDateTime date = found->first()->valueForKey(QStringLiteral("lastUpdated")).toDateTime();
            if (date.isValid() && date > newest)
                newest = date;
        }
    }
    // Never back before where this run started (the records may be older than
    // the date, after a reset or an earlier refused item), and never past an
    // item that did not arrive, so it is listed again next time.
    if (run.previousDate.isValid() && run.previousDate > newest)
        newest = run.previousDate;
    // With the newest record at 12:00:00 and a failure dated 11:30:00, the date becomes 11:29:59,
    // so the next list since that date includes the failed item. Records stored between the two
    // are listed a second time.
    if (run.oldestFailure && newest >= *run.oldestFailure)
        newest = std::max(DistantPast(), run.oldestFailure->addSecs(-1));
    // The records go to disk before the date that says they are there.
    GMError error;
    if (moc->hasChanges() && !moc->save(&error)) {
        log(tr("ERROR: the library could not be saved: %1").arg(error.localizedDescription));
        return false;
    }
    m_metadata->setValue(newest.toTimeZone(QTimeZone::utc()), Protocol::kLastUpdateDateKey);
    // Without the mark the next run takes the Vantor catalogue from the beginning. That is wanted
    // after a failure, because the common date says nothing about which Vantor items are missing.
    if (m_shouldSetUpdatedVantorLibrary.load() && !run.vantorFailed)
        m_metadata->setValue(Protocol::kVantorUpdatedValue, Protocol::kVantorUpdatedKey);
    return true;
}

// ---- Requests ----

LibraryUpdateTask<std::optional<QByteArray>> LibraryUpdateEngine::request(QUrl url, qint64 maxBytes, int totalMs,
                                                                          Canceller& canceller, GMError* error)
{
    // After a cancel the result is nullopt and error is left as it was. Callers must therefore
    // look at the canceller before they use the error's text.
    if (canceller.cancelled.load())
        co_return std::nullopt;
    struct Reply {
        std::optional<QByteArray> data;
        GMError error;
    };
    // The connection lives on this thread, whose event loop delivers its
    // reply's signals; the body is held to its limit as it arrives.
    const auto answered = canceller.handOff();
    auto connection = std::make_unique<QMConnectionWrapper>(url);
    connection->setMaxBodyBytes(maxBytes);
    // The idle timeout comes from the engine's present limits, while the total time and the size
    // limit are chosen by the caller for the kind of data.
    connection->setIdleTimeout(limits().idleTimeoutMs);
    connection->setTotalTimeout(totalMs);
    // A failure ends the wait at once; whatever arrives later is dropped.
    connection->setFailureBlock([answered](const GMError& e) { answered->resolve(Reply{std::nullopt, e}); });
    // A hand-off that is already done means that the request was cancelled in the meantime or has
    // failed, so it is not sent.
    if (!answered->isDone())
        connection->dataWithSuccessBlock([answered](const QByteArray& data) { answered->resolve(Reply{data, {}}); });
    const bool arrived = co_await *answered;
    // Also done after a normal answer, before the connection is destroyed. The blocks hold only
    // the shared hand-off, so a late call does not touch this step's frame.
    connection->cancel();
    connection.reset();
    // A cancel that comes after the answer still wins, so the caller does not go on with data of a
    // stopped run.
    if (!arrived || canceller.cancelled.load())
        co_return std::nullopt;
    Reply reply = answered->take<Reply>();
    if (!reply.data && error)
        *error = reply.error;
    co_return std::move(reply.data);
}

// Fetches text with the limits of the run; a maxBytes of 0 means the ordinary text limit. On
// nullopt, why, if given, holds a reason for the log. The run's first failed download is also
// shown in an alert through reportFailure().
LibraryUpdateTask<std::optional<QString>> LibraryUpdateEngine::stringFromURL(QUrl url, qint64 maxBytes, QString* why)
{
    Run& run = *m_run;
    GMError error;
    const auto data = co_await request(url, maxBytes > 0 ? maxBytes : run.limits.textBytes, run.limits.textTotalMs,
                                       run.canceller, &error);
    if (!data) {
        // A stop is what the user asked for and not a download error, so it is neither logged nor
        // shown.
        if (!run.canceller.cancelled.load()) {
            log(tr("ERROR: while downloading from url %1\n Error: %2")
                    .arg(url.toDisplayString(), error.localizedDescription));
            reportFailure(url, error);
        }
        if (why)
            *why = run.canceller.cancelled.load() ? tr("the update was stopped") : error.localizedDescription;
        co_return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*data);
    // One invalid byte refuses the whole answer. Otherwise replacement characters could get into
    // names and records.
    if (decoder.hasError()) {
        log(tr("ERROR: the answer from %1 is not UTF-8 text").arg(url.toDisplayString()));
        if (why)
            *why = tr("the answer is not UTF-8 text");
        co_return std::nullopt;
    }
    co_return text;
}

// error must not be null here, as it is written without a test. After a stop it gets a text of its
// own, because request() leaves it empty then.
LibraryUpdateTask<std::optional<QByteArray>> LibraryUpdateEngine::dataFromURL(QUrl url, GMError* error)
{
    Run& run = *m_run;
    auto data = co_await request(url, run.limits.imageBytes, run.limits.imageTotalMs, run.canceller, error);
    if (!data && run.canceller.cancelled.load())
        *error = GMError{GMError::kGildmarkDomain, 1, tr("the update was stopped"), {}};
    else if (!data)
        reportFailure(url, *error);
    co_return data;
}

void LibraryUpdateEngine::reportFailure(const QUrl& url, const GMError& error)
{
    Run& run = *m_run;
    // One alert per run: the log keeps every failure.
    if (run.alertShown)
        return;
    // Set before the alert is shown and not taken back, so a server that is down gives one alert
    // and not one for every item.
    run.alertShown = true;
    onMainThreadLater([message = tr("Error while downloading from url %1\n Error: %2")
                                     .arg(url.toDisplayString(), error.localizedDescription),
                       alerts = &m_alerts]() {
        alerts->show(tr("Update Error"), message, {tr("OK")});
    });
}

// ---- Pending updates ----

std::optional<QStringList> LibraryUpdateEngine::updatesPending(GMError* error)
{
    // Asks how many updates wait and blocks the calling thread until the answer is there. It must
    // not be called on the update thread, which would then wait for itself. The check has a
    // Canceller of its own, so it can go on beside a run and does not end with it.
    auto canceller = std::make_shared<Canceller>();
    {
        QMutexLocker lock(&m_mutex);
        // Tested and entered in the list under one lock. shutdown() sets the flag first and goes
        // through the list afterwards, so a check is either refused here or found there.
        if (m_closed.load()) {
            if (error)
                *error = GMError{GMError::kGildmarkDomain, 1, tr("The check was stopped."), {}};
            return std::nullopt;
        }
        m_checks.append(canceller);
    }
    // Takes the check off the list on every return below.
    struct Unregister {
        LibraryUpdateEngine* engine;
        std::shared_ptr<Canceller> canceller;
        ~Unregister()
        {
            QMutexLocker lock(&engine->m_mutex);
            engine->m_checks.removeOne(canceller);
        }
    } unregister{this, canceller};
    canceller->context = updateContext();
    // The error codes used in this function are 1 for a stopped check, 2 for an unreadable answer
    // and 3 for no server.
    auto stopped = [&error]() {
        if (error)
            *error = GMError{GMError::kGildmarkDomain, 1, tr("The check was stopped."), {}};
        return std::nullopt;
    };

    const Limits limits = this->limits();
    const QUrl service = serviceURL();
    if (!URLLoading::isHTTPURL(service)) {
        if (error)
            *error = GMError{GMError::kGildmarkDomain, 3, noServiceTitle(), noServiceMessage()};
        return std::nullopt;
    }
    // The metadata is read on the main thread: at once there, otherwise in a
    // later turn of its loop while this thread waits (a quit ends the wait).
    struct Metadata {
        QVariant lastUpdate;
        bool vantorUpdated = false;
    };
    auto readMetadata = [this]() {
        Metadata metadata;
        if (m_metadata) {
            metadata.lastUpdate = m_metadata->valueForLibraryMetadataKey(Protocol::kLastUpdateDateKey);
            metadata.vantorUpdated = m_metadata->valueForLibraryMetadataKey(Protocol::kVantorUpdatedKey).isValid();
        }
        return metadata;
    };
    Metadata metadata;
    // On the main thread the read must be direct. A posted call would wait for an event loop that
    // this very function keeps from running.
    if (isMainThread()) {
        metadata = readMetadata();
    } else {
        const auto read = canceller->handOff();
        QMetaObject::invokeMethod(
            this,
            [read, readMetadata]() {
                // Claims the wait before the metadata is read. If the check was abandoned first,
                // nobody needs the answer and the read is left out.
                if (read->begin())
                    read->resolve(readMetadata());
            },
            Qt::QueuedConnection);
        if (!read->wait())
            return stopped();
        metadata = read->take<Metadata>();
    }
    const QDateTime since = metadata.lastUpdate.typeId() == QMetaType::QDateTime
            && metadata.lastUpdate.toDateTime().isValid()
        ? metadata.lastUpdate.toDateTime()
        : DistantPast();

    // The requests are made on the update thread; this thread waits for their end.
    struct Check {
        std::optional<QStringList> counts;
        GMError error;
    };
    // Shared with the step, which fills it on the update thread. This thread reads it only after
    // the step has ended, so it needs no lock.
    auto check = std::make_shared<Check>();
    // Waited for by a thread and not by a step, so it has no object to resume on. It is not given
    // to the canceller: after a stop this thread still waits until the step has really ended,
    // which happens soon because the step's own requests are abandoned.
    auto ended = std::make_shared<LibraryUpdateHandOff>(nullptr);
    const bool vantorUpdated = metadata.vantorUpdated;
    // The step's values are its parameters, kept in its frame (a lambda's
    // captures would go with the lambda before the step ends).
    auto step = [](LibraryUpdateEngine* self, std::shared_ptr<Canceller> canceller, std::shared_ptr<Check> check,
                   Limits limits, QUrl service, QDateTime since, bool vantorUpdated) -> LibraryUpdateTask<void> {
        // Asks for the two counts since one date. It refers to the step's parameters, which is
        // allowed because each call is awaited before the step ends. When this thread is the main
        // one it is blocked meanwhile, so nothing here may wait for a main-thread call.
        auto counts = [&](QDateTime date) -> LibraryUpdateTask<std::optional<QStringList>> {
            const QUrl url = Protocol::resolve(service, Protocol::countUpdatesPath(Protocol::stampForDate(date)));
            GMError failure;
            const auto data = co_await self->request(url, limits.textBytes, limits.textTotalMs, *canceller, &failure);
            if (!data) {
                // request() gives no error for a stop, so the text is filled in here.
                if (canceller->cancelled.load())
                    failure = GMError{GMError::kGildmarkDomain, 1, tr("The check was stopped."), {}};
                self->log(tr("ERROR: while downloading from url %1\n Error: %2")
                              .arg(url.toDisplayString(), failure.localizedDescription));
                check->error = failure;
                co_return std::nullopt;
            }
            const auto parsed = Protocol::parseCounts(QString::fromUtf8(*data));
            if (!parsed) {
                self->log(tr("ERROR: the server's count of updates is not two numbers"));
                check->error = GMError{GMError::kGildmarkDomain, 2,
                                       tr("The library server's answer could not be read."), {}};
            }
            co_return parsed;
        };
        const auto first = co_await counts(since);
        // With the Vantor mark set, one question since the common date answers both counts.
        if (!first || vantorUpdated) {
            check->counts = first;
            co_return;
        }
        // Without the mark a run would fetch the whole Vantor catalogue, so its count has to be
        // taken since the distant past. If the first answer is 3 and 1 and the second 250 and 40,
        // the result is 3 and 40. When the second question fails there is no result at all, only
        // the error.
        const auto second = co_await counts(DistantPast());
        if (second)
            check->counts = QStringList{first->at(0), second->at(1)};
    };
    // The copies of the shared pointers keep the canceller and the result alive for the step. If
    // the engine was closed in the meantime, launch() returns false, and waiting for the end would
    // not return.
    if (!launch([=, this]() { return step(this, canceller, check, limits, service, since, vantorUpdated); },
                [ended]() { ended->resolve(); }))
        return stopped();
    ended->wait();
    if (!check->counts && error)
        *error = check->error;
    return check->counts;
}
