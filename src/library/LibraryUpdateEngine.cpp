/*
 * Brings the frame library up to date from a library server. startUpdate creates a Run and a
 * worker thread; realStartUpdate then takes the version check, the server configuration and the
 * two catalogues in turn, and fetchItems leads through fetchItem to storeRecord. Downloads wait in
 * an event loop on the calling thread, while library access is handed to the main thread by
 * onMainThread. Items that failed to arrive hold back the date stored at the end, so the next run
 * lists them again. updatesPending is a separate check that needs no Run and has its own
 * Canceller.
 */
#include "LibraryUpdateEngine.h"

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "DictionaryLibraryFrame.h"
#include "DistantPast.h"
#include "DownloadedImagesJournal.h"
#include "FrameDictionaryReaders.h"
#include "FileWriting.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameTypes.h"
#include "GuidCheck.h"
#include "LibraryUpdateProtocol.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "QMConnectionWrapper.h"
#include "QMImage.h"
#include "QMKitUtils.h"
#include "SoftwareUpdater.h"
#include "URLLoading.h"
#include "UndoManager.h"
#include "VersionNumbers.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QWaitCondition>

namespace Protocol = LibraryUpdateProtocol;

namespace {

// A stamp more than this far ahead of the clock is refused: it would stop
// every later update.
constexpr qint64 kFutureToleranceSeconds = 24 * 60 * 60;

// Records stored between two saves of the library during a run.
constexpr int kSaveBatch = 8;

// Tests the stored type instead of asking for a conversion, because QVariant would also turn a
// number into a string.
bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

bool isSafeGuidValue(const QVariant& value)
{
    return isString(value) && IsSafeGUID(value.toString());
}

// Accepts only the integer types. A string "3" or a real 3.0 gives nullopt, which compares unequal
// to every kind number in fetchFrame, so such an entry is passed over there.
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

// Answers false while there is no application object, since instance() is null then.
bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

// Ends the wait of the request in progress on the thread that owns it.
struct LibraryUpdateEngine::Canceller {
    // Guards loop, and makes testing the flag and publishing the loop one step in request.
    QMutex mutex;
    QEventLoop* loop = nullptr; // the wait in progress, if any
    // Atomic because the downloading code also reads it without the mutex. It is never reset: a
    // cancelled run or check stays cancelled, and its later requests return at once.
    std::atomic<bool> cancelled{false};

    void cancel()
    {
        // The flag is set and the loop looked up under one lock. Either request sees the flag
        // before it starts to wait, or this call sees the loop it has published; no wait can slip
        // in between.
        QMutexLocker lock(&mutex);
        cancelled = true;
        // Queued so that quit runs on the loop's own thread. If the loop is published but exec has
        // not begun, the queued call is still handled once it runs, whereas a direct quit before
        // exec would be lost.
        if (loop)
            QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
};

// The state of one run, touched only by the update thread while it runs.
struct LibraryUpdateEngine::Run {
    // Copied when the run starts, so a later setServiceURL does not move a run to another server
    // halfway.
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
    // Keeps the mark "Vantor library fetched" from being written at the end, so the next run asks
    // for that whole catalogue again.
    bool vantorFailed = false;
    // Counts failed and refused items alike, and lists that did not arrive; runEnded reports it.
    int problems = 0;
    bool alertShown = false;
    Limits limits;
    Canceller canceller;
    // The outer fetch's progress, restored after a nested fetch.
    int progressMaximum = 0;
    int progressValue = 0;
    // Counts stored records only, nested parents included; saveInBatches resets it when it reaches
    // kSaveBatch.
    int storedSinceSave = 0;
    // Images and parent records that failed or were refused in this run, with
    // the reason: they are not asked for again.
    QHash<QString, QPair<Outcome, QString>> imageProblems;
    QHash<QString, QString> missingParents; // collection or set GUID -> reason
    // The images downloaded since the library was last saved.
    DownloadedImagesJournal journal{QString()};
};

LibraryUpdateEngine::LibraryUpdateEngine(QObject* parent)
    : QObject(parent), m_applicationVersion(QMKitUtils::shortVersionString()),
      m_softwareUpdateAction([] { SoftwareUpdater::sharedUpdater().checkForUpdates(); })
{
}

// The update thread works on this object's members, so it is stopped here while they still exist.
LibraryUpdateEngine::~LibraryUpdateEngine()
{
    shutdown();
}

// Set it on the main thread: the update thread reads m_moc only inside onMainThread blocks, and
// the member has no lock of its own.
void LibraryUpdateEngine::setMoc(ManagedObjectContext* moc)
{
    m_moc = moc;
}

ManagedObjectContext* LibraryUpdateEngine::moc() const
{
    return m_moc;
}

void LibraryUpdateEngine::setAppDelegate(AppDelegate* appDelegate)
{
    m_appDelegate = appDelegate;
}

// Takes effect with the next startUpdate or updatesPending, each of which takes its own copy.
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

// A run keeps the sizes and total times it copied at its start, but request reads the idle timeout
// from here each time, so that one value also reaches a run in progress.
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

// Locked because checkVersion reads the version on the update thread.
void LibraryUpdateEngine::setApplicationVersion(const QString& version)
{
    QMutexLocker lock(&m_mutex);
    m_applicationVersion = version;
}

// Not locked: call it on the main thread, where checkVersion's queued block uses both values. The
// delay may be a fraction, 1.5 seconds becoming 1500 ms.
void LibraryUpdateEngine::setSoftwareUpdateAction(std::function<void()> action, double delaySeconds)
{
    m_softwareUpdateAction = std::move(action);
    m_softwareUpdateDelay = delaySeconds;
}

// Converted to UTC and put together field by field, so neither the time zone nor the locale
// changes the text: 09:05:07 at an offset of one hour east is written "08:05:07 +0000".
QString LibraryUpdateEngine::dateDescription(const QDateTime& date)
{
    const QDateTime utc = date.toTimeZone(QTimeZone::utc());
    return QStringLiteral("%1-%2-%3 %4 +0000")
        .arg(utc.date().year(), 4, 10, QLatin1Char('0'))
        .arg(utc.date().month(), 2, 10, QLatin1Char('0'))
        .arg(utc.date().day(), 2, 10, QLatin1Char('0'))
        .arg(utc.time().toString(QStringLiteral("HH:mm:ss")));
}

std::optional<QVariantMap> LibraryUpdateEngine::dictionaryFromPropertyListString(const QString& text)
{
    const auto value = PropertyList::fromData(text.toUtf8());
    // The root has to be a dictionary. A well-formed property list with an array or a plain string
    // at its root is turned down like unreadable text.
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

std::optional<QDateTime> LibraryUpdateEngine::dateFromFilename(const QString& name)
{
    return Protocol::dateFromFilename(name);
}

// ---- Threads ----

void LibraryUpdateEngine::onMainThread(const std::function<void()>& block)
{
    // On the main thread the block has to run directly, since a blocking queued call to one's own
    // thread would wait for itself forever. Such a direct call does not raise m_mainCallDepth, and
    // its exceptions pass straight to the caller.
    if (isMainThread()) {
        block();
        return;
    }
    // An exception of the block is handed back to the waiting thread: none
    // escapes into the main thread's event loop.
    std::exception_ptr failure;
    // The call runs in the thread this object lives in, which therefore must be the main thread.
    // Capturing block and failure by reference works only because the caller is blocked until the
    // lambda has returned.
    QMetaObject::invokeMethod(
        this,
        [this, &block, &failure]() {
            // Tells shutdown that the update thread is stuck in this call. Lowered after the
            // catch, so a throwing block does not leave the count raised.
            ++m_mainCallDepth;
            try {
                block();
            } catch (...) {
                failure = std::current_exception();
            }
            --m_mainCallDepth;
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

// Returns before the block has run, so the block must own what it uses: locals of the caller may
// be gone by then, and a reference to them would dangle. If the engine is destroyed first, Qt
// drops the call.
void LibraryUpdateEngine::onMainThreadLater(std::function<void()> block)
{
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

// Emitted on the calling thread, often the update thread. A receiver object living on the main
// thread gets it through the event loop under Qt's default connection type.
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
    // A second start during a run is ignored, and so is any start after shutdown. After
    // cancelUpdate m_running is already false although the thread may still be unwinding; the
    // m_thread test below catches that case.
    if (m_running.load() || m_closed.load())
        return;
    if (m_thread) {
        // The last run is ending (its thread returns in a moment): start after it.
        QTimer::singleShot(10, this, &LibraryUpdateEngine::startUpdate);
        return;
    }
    auto run = std::make_unique<Run>();
    run->serviceURL = serviceURL();
    run->limits = limits();
    // Replacing the Run destroys the previous one, which is allowed only because m_thread is null
    // here: the old thread has finished and no longer reads *m_run.
    m_run = std::move(run);
    // Raised before the thread starts, because its very first steps ask running(), and so that
    // another startUpdate arriving now turns back.
    m_running = true;
    m_updateCancelled = false;
    m_shouldSetUpdatedVantorLibrary = false;
    m_thread = QThread::create([this] {
        // A run that fails (out of memory included) ends as a cancelled one, with the reason in the log.
        QString failure;
        // realStartUpdate catches the failures of its phases itself. This guard covers what leaves
        // it afterwards, such as an exception from a runEnded receiver that onMainThread hands
        // back to the worker.
        if (!WorkerGuard::run("The library update", [this] { realStartUpdate(); }, &failure)) {
            log(tr("ERROR: the update stopped: %1").arg(failure));
            m_running = false;
            onMainThreadLater([this]() { emit runCancelled(); });
        }
    });
    m_thread->setObjectName(QStringLiteral("Library update"));
    m_thread->setParent(this); // gone with the engine at the latest
    // With this as context the lambda runs on the engine's thread, so m_thread is changed there
    // and not by the ending worker. The QPointer makes it do nothing if the thread object has
    // already gone.
    connect(m_thread, &QThread::finished, this, [this, thread = QPointer<QThread>(m_thread)]() {
        if (!thread)
            return;
        if (m_thread == thread)
            m_thread = nullptr;
        thread->deleteLater();
    });
    m_thread->start();
}

void LibraryUpdateEngine::cancelUpdate()
{
    if (!m_running.load() || !m_run)
        return;
    // Set before m_running is lowered. The worker leaves its loops when running() turns false and
    // then reads m_updateCancelled; in the other order it could find the flag still unset and
    // treat the partial run as complete, moving the stored date on.
    m_updateCancelled = true;
    m_running = false;
    // Ends a download in progress as well. The call does not wait for the thread; runCancelled
    // follows once the worker has unwound.
    m_run->canceller.cancel();
}

void LibraryUpdateEngine::shutdown()
{
    {
        QMutexLocker lock(&m_mutex);
        // updatesPending tests m_closed and enters itself in m_checks under the same mutex, so a
        // check is either refused or present in the list that is cancelled below.
        m_closed = true;
    }
    if (m_running.load())
        cancelUpdate();
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& check : m_checks)
            check->cancel();
    }
    if (m_mainCallDepth.load() > 0) {
        // Called from inside a call the update thread is waiting for (an alert
        // it asked for): that thread cannot end before this returns. It is
        // cancelled and ends as soon as the call is over.
        return;
    }
    // The update thread may be waiting for the main thread: serve it until it
    // has ended, never block on it.
    auto busy = [this]() {
        // Each check takes itself out of m_checks when it returns, so an empty list means that no
        // check is still using the engine.
        QMutexLocker lock(&m_mutex);
        return (m_thread && m_thread->isRunning()) || !m_checks.isEmpty();
    };
    // Handling events here runs the blocking calls the worker or a check may be waiting on; a
    // plain wait would deadlock with them. The thread's finished handler can also run here and set
    // m_thread to null, hence the test after the loop.
    while (busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_thread)
        m_thread->wait(); // past its body already; its object goes with its finished signal
}

void LibraryUpdateEngine::realStartUpdate()
{
    Run& run = *m_run;
    setStatus(tr("Initializing"));
    try {
        // Read once on the main thread and kept, so that later steps on this thread can build
        // image paths without another call.
        onMainThread([this]() { m_imagesFolder = FrameImage::imagesFolder(); });
        // The journal can only be opened once the folder is known. Leftovers are cleared next,
        // before this run notes any image of its own.
        run.journal = DownloadedImagesJournal(m_imagesFolder);
        removeImagesLeftBehind();
        if (!URLLoading::isHTTPURL(run.serviceURL)) {
            log(tr("ERROR: no library server is set"));
            onMainThread([]() { AlertPresenter::shared().show(noServiceTitle(), noServiceMessage(), {tr("OK")}); });
            // A missing server address ends as a cancelled run: runCancelled is emitted and the
            // stored date is left alone. The catalogue calls below return at once because
            // running() is false.
            m_updateCancelled = true;
            m_running = false;
        }
        if (running())
            checkVersion();
        if (running())
            loadServerConfiguration();
        // Both dates start out equal, but updateVantorLibrary may set lastUpdatedDate back to the
        // distant past, while previousDate keeps the starting point for updateDateOfLastUpdate.
        if (running())
            run.lastUpdatedDate = run.previousDate = dateOfLastUpdate();
        updateStandardLibrary();
        updateVantorLibrary();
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
        if (run.previousDate.isValid()) {
            ++run.problems;
            // updateDateOfLastUpdate stores one second before the oldest failure, so this adds
            // one: a run started from 10:00:00 notes 10:00:01 and stores 10:00:00 again. An older
            // failure already noted is kept by the min.
            const QDateTime since = run.previousDate.addSecs(1);
            run.oldestFailure = run.oldestFailure ? std::min(*run.oldestFailure, since) : since;
            run.vantorFailed = true;
        } else {
            // previousDate is set only after the configuration step. Without it there is no date
            // to hold on to, so the run is reported as cancelled and nothing is stored.
            m_updateCancelled = true; // nothing was fetched yet
        }
        m_running = false;
    }
    const bool cancelled = m_updateCancelled.load();
    m_running = false;
    if (cancelled) {
        onMainThreadLater([this]() { emit runCancelled(); });
        return;
    }
    m_lastRunProblems = run.problems;
    // Waits, so the run's state is still there when it is read.
    bool saved = false;
    onMainThread([this, &run, &saved]() {
        // An exception while saving is caught here so that runEnded is still emitted; saved stays
        // false and the journal keeps its entries for the next run.
        try {
            saved = updateDateOfLastUpdate(run);
        } catch (...) {
            log(tr("ERROR: the library could not be saved"));
        }
        emit runEnded(run.problems);
    });
    // Only after the records are on disk. Cleared earlier, an image whose record was lost could no
    // longer be recognised as a leftover.
    if (saved)
        run.journal.clear();
}

void LibraryUpdateEngine::removeImagesLeftBehind()
{
    // Images an earlier update downloaded but whose records never reached the
    // disk (the program was killed before the save), and its half-written downloads.
    const QStringList removed = m_run->journal.removeLeftovers([this](const QStringList& guids) {
        // Answers the journal's question which of its noted images do have a record in the
        // library.
        QSet<QString> withRecords;
        onMainThread([&]() {
            if (!m_moc)
                return;
            const QSet<QString> listed(guids.begin(), guids.end());
            // Goes through the image records in one main-thread call and keeps the listed GUIDs,
            // instead of making one blocking call per GUID. A failed fetch counts as no records.
            for (ManagedObject* object : fetchObjectsOfEntityNamed(m_moc, FrameImage::entityName(), {})
                                             .value_or(QList<ManagedObject*>{})) {
                const QString guid = static_cast<FrameImage*>(object)->guid();
                if (listed.contains(guid))
                    withRecords.insert(guid);
            }
        });
        return withRecords;
    });
    if (!removed.isEmpty())
        log(tr("Removed %1 image files an interrupted update left without their records").arg(removed.size()));
}

void LibraryUpdateEngine::checkVersion()
{
    Run& run = *m_run;
    setProgressText(tr("Checking Gildmark version"));
    QString installed;
    {
        QMutexLocker lock(&m_mutex);
        installed = m_applicationVersion;
    }
    const auto answer = stringFromURL(Protocol::resolve(run.serviceURL, Protocol::checkVersionPath(installed)));
    // The version check is only advice: without an answer the update simply goes on.
    if (!answer || !running())
        return;
    const QString newest = answer->trimmed();
    // The answer is shown to the user in an alert, so only 1 to 32 characters of the kind found in
    // versions are accepted. A web page sent in place of a version is logged and the update
    // continues.
    static const QRegularExpression versionPattern(QStringLiteral("\\A[0-9A-Za-z.+-]{1,32}\\z"));
    if (!versionPattern.match(newest).hasMatch()) {
        log(tr("ERROR: the server's version answer is not a version"));
        return;
    }
    // No question when the installed version is the same or newer.
    if (CompareVersionStrings(installed, newest) >= 0)
        return;
    // The question is asked from the main thread's event loop; this thread
    // waits for the answer, or for the run to be stopped meanwhile.
    struct Pending {
        QMutex mutex;
        QWaitCondition answered;
        std::optional<int> choice;
    };
    // Shared by the alert's callback and this thread, because either may finish first. If the run
    // is stopped while the alert is up, a later click still writes to a live object.
    auto pending = std::make_shared<Pending>();
    onMainThreadLater([pending, newest, installed]() {
        AlertPresenter::shared().show(
            tr("Newer Gildmark is available"),
            tr("A newer version of Gildmark (%1) is available.\nYour version is %2. It's advisable you first update "
               "your version to the latest, before updating the library")
                .arg(newest, installed),
            {tr("I'll update Gildmark"), tr("Continue with updating library"), tr("Stop updating library")},
            AlertPresenter::Style::Informational, [pending](int index) {
                QMutexLocker lock(&pending->mutex);
                pending->choice = index;
                pending->answered.wakeAll();
            });
    });
    std::optional<int> answered;
    {
        QMutexLocker lock(&pending->mutex);
        // cancelUpdate does not signal this condition, so the wait wakes every 50 ms to look at
        // running(). The loop also covers wake-ups without an answer.
        while (!pending->choice && running())
            pending->answered.wait(&pending->mutex, 50);
        answered = pending->choice;
    }
    if (!answered)
        return; // stopped while the question was up
    const int choice = *answered;
    // The index follows the order of the buttons: 0 updates the program, 1 goes on with the
    // library, 2 stops. Whatever is not 1 ends the run here.
    if (choice == 1)
        return;
    // Stopped as a cancelled run, and the window closes.
    m_updateCancelled = true;
    m_running = false;
    onMainThreadLater([this, update = choice == 0]() {
        emit closeRequested();
        // Only button 0 starts the program update, after the delay, which gives the window asked
        // to close above time to do so.
        if (update && m_softwareUpdateAction)
            QTimer::singleShot(std::chrono::milliseconds(qint64(m_softwareUpdateDelay * 1000)), this,
                               m_softwareUpdateAction);
    });
}

void LibraryUpdateEngine::loadServerConfiguration()
{
    Run& run = *m_run;
    struct Step {
        const char* label;
        QString path;
        QUrl* base;
    };
    // Each step carries a pointer to the Run field its answer fills, so one loop serves the three
    // addresses. The graphics address is used for images of both catalogues.
    const Step steps[] = {{"Step 1", Protocol::kStandardLibraryURLPath, &run.standardBase},
                          {"Step 2", Protocol::kGraphicsBaseURLPath, &run.graphicsBase},
                          {"Step 3", Protocol::kVantorLibraryURLPath, &run.vantorBase}};
    for (const Step& step : steps) {
        if (!running())
            return;
        setProgressText(tr(step.label));
        const auto answer = stringFromURL(Protocol::resolve(run.serviceURL, step.path));
        // A step without an answer leaves its base address empty and the next one is still tried.
        // stringFromURL has already logged the failure.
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

QDateTime LibraryUpdateEngine::dateOfLastUpdate()
{
    QVariant value;
    onMainThread([&]() {
        AppDelegate* delegate = appDelegate();
        if (delegate)
            value = delegate->valueForLibraryMetadataKey(Protocol::kLastUpdateDateKey);
    });
    const QDateTime date = value.toDateTime();
    // A missing, invalid or wrongly typed value counts as the distant past, which asks for the
    // whole catalogue. The type is tested because QVariant would also convert a suitable string.
    return value.typeId() == QMetaType::QDateTime && date.isValid() ? date.toTimeZone(QTimeZone::utc()) : DistantPast();
}

void LibraryUpdateEngine::updateStandardLibrary()
{
    if (!running())
        return;
    // Tells noteProblem to hold back the date by the stamp of the single item, not by the Vantor
    // mark.
    m_run->inVantorPhase = false;
    log(tr("Fetching standard library updates since %1").arg(dateDescription(m_run->lastUpdatedDate)));
    updateCatalogue(false);
}

void LibraryUpdateEngine::updateVantorLibrary()
{
    if (!running())
        return;
    Run& run = *m_run;
    bool vantorUpdated = false;
    onMainThread([&]() {
        AppDelegate* delegate = appDelegate();
        vantorUpdated = delegate && delegate->valueForLibraryMetadataKey(Protocol::kVantorUpdatedKey).isValid();
    });
    // Without the mark, the Vantor catalogue never arrived in full, whatever the stored date says.
    // That date may already have moved on through the standard catalogue, so it cannot be used
    // here.
    if (!vantorUpdated) {
        run.lastUpdatedDate = DistantPast();
        run.vantorFirstRun = true;
    }
    run.inVantorPhase = true;
    log(tr("Fetching Vantor library updates since %1").arg(dateDescription(run.lastUpdatedDate)));
    updateCatalogue(true);
    // Says only that this phase was gone through. updateDateOfLastUpdate also wants vantorFailed
    // to be false before it writes the mark, and a cancelled run never gets that far.
    m_shouldSetUpdatedVantorLibrary = true;
}

void LibraryUpdateEngine::updateCatalogue(bool vantor)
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
    // Collections come before sets and sets before frames, so that parents are normally stored
    // before the children that need them. ensureParent handles the exceptions.
    for (const StepTexts& step : vantor ? vantorTexts : standard) {
        if (!running())
            return;
        setStatus(tr(step.status));
        const auto list = fetchItemsList(
            Protocol::listPath(catalogue, step.recordKind, Protocol::stampForDate(run.lastUpdatedDate)));
        if (!list) {
            log(tr(step.noList));
            // Nothing of this list arrived: the stored date stays at the since
            // date (as if an item one second later had failed).
            noteProblem(Outcome::Failed, Protocol::stampForDate(run.lastUpdatedDate.addSecs(1)),
                        tr("the %1 since %2: their list did not arrive")
                            .arg(tr(step.listName), dateDescription(run.lastUpdatedDate)));
            // The later lists are still worth fetching: their records may have parents that are
            // already in the library, and ensureParent looks for those that are not.
            continue;
        }
        log(tr(step.count).arg(list->size()));
        if (!running())
            return;
        if (step.kind == Kind::Collection)
            setProgressText(tr("Updating %1 collections").arg(list->size()));
        fetchItems(step.kind, *list, vantor, false);
    }
}

std::optional<QStringList> LibraryUpdateEngine::fetchItemsList(const QString& listPath)
{
    // Lists have a size limit of their own, apart from the textBytes limit used for single
    // records. An answer that did not arrive gives nullopt, which the caller tells apart from a
    // list with no entries.
    const auto answer = stringFromURL(Protocol::resolve(m_run->serviceURL, listPath), m_run->limits.listBytes);
    if (!answer)
        return std::nullopt;
    return Protocol::parseList(*answer);
}

void LibraryUpdateEngine::fetchItems(Kind kind, const QStringList& names, bool vantor, bool nested)
{
    Run& run = *m_run;
    const int n = int(names.size());
    // Kept because this method can be entered again from within: a frame may fetch its missing
    // set, and that set its missing collection, each with a bar of its own.
    const int savedMaximum = run.progressMaximum;
    const int savedValue = run.progressValue;
    // An empty list shows a full bar (a maximum of 0 would make it a busy bar).
    run.progressMaximum = std::max(n, 1);
    run.progressValue = n == 0 ? 1 : 0;
    setProgress(run.progressMaximum, run.progressValue);
    const char* unit = kind == Kind::Collection ? "collections" : kind == Kind::Set ? "sets" : "frames";
    int counter = 0;
    for (const QString& name : names) {
        if (!running())
            break;
        const ItemResult result = fetchItem(kind, name, vantor);
        // Checked again after the item: one broken off by a stop is not counted or logged as a
        // problem.
        if (!running())
            break;
        if (result.outcome != Outcome::Stored) {
            noteProblem(result.outcome, name, tr("the %1 %2: %3").arg(kindName(kind), name.left(200), result.reason));
            // A collection or set that could not be had is not asked for
            // again by the sets or frames that name it.
            if (kind != Kind::Frame)
                run.missingParents.insert(Protocol::guidOfRecordFileName(name), result.reason);
        } else {
            saveInBatches();
        }
        // Items marked NoStep do not move the bar. If 2 of 10 are, it ends at 8 of 10.
        if (result.step == Step::NoStep)
            continue;
        ++counter;
        run.progressValue = counter;
        setProgress(n, counter);
        setProgressText(tr("Updated %1 of %2 %3").arg(counter).arg(n).arg(tr(unit)));
    }
    if (nested) {
        // Back to the outer fetch's bar.
        run.progressMaximum = savedMaximum;
        run.progressValue = savedValue;
        setProgress(savedMaximum, savedValue);
    }
}

void LibraryUpdateEngine::saveInBatches()
{
    // A library context holding thousands of new records takes seconds to save
    // at once (every frame's icon is compressed then), and the save runs on the
    // main thread: stored records are saved a few at a time instead, which
    // also keeps them when the program ends before the run does.
    if (++m_run->storedSinceSave < kSaveBatch)
        return;
    // Reset before the save, so after a failed save the next attempt comes eight stored records
    // later, not with the very next one.
    m_run->storedSinceSave = 0;
    bool saved = false;
    onMainThread([this, &saved]() {
        GMError error;
        // A context without changes counts as saved, so the journal can be cleared then too. The
        // error text is taken over only when a save was really tried and failed.
        saved = m_moc && (!m_moc->hasChanges() || m_moc->save(&error));
        if (m_moc && !saved)
            log(tr("ERROR: the library could not be saved: %1").arg(error.localizedDescription));
    });
    // Every image noted so far has its record on disk now.
    if (saved)
        m_run->journal.clear();
}

void LibraryUpdateEngine::noteProblem(Outcome outcome, const QString& name, const QString& description)
{
    Run& run = *m_run;
    ++run.problems;
    // One line for every item counted, so the count at the end is explained.
    log(tr("Not updated: %1").arg(description));
    if (outcome != Outcome::Failed)
        return; // refused content does not come back by asking again
    // In a first Vantor fetch the items reach back to the distant past, and their stamps would
    // drag the common date back with them. The missing mark is enough to have them all listed
    // again.
    if (run.inVantorPhase && run.vantorFirstRun) {
        run.vantorFailed = true; // the whole Vantor catalogue is asked for again
        return;
    }
    const auto stamp = Protocol::dateFromFilename(name);
    // The problem is counted and logged, but without a readable stamp in the name there is nothing
    // to hold the date back by.
    if (!stamp)
        return;
    // Keeps the earliest stamp: failures at 10:05:00 and 10:02:00 leave 10:02:00, and the stored
    // date will be at most 10:01:59.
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

// Can be null, which the callers test before use. They ask for it inside onMainThread blocks.
AppDelegate* LibraryUpdateEngine::appDelegate() const
{
    return m_appDelegate.data();
}

bool LibraryUpdateEngine::acceptRecordName(const QString& name, QString* reason)
{
    if (!Protocol::isValidRecordFileName(name)) {
        log(tr("ERROR: refused the record name \"%1\"").arg(name.left(200)));
        *reason = tr("it is not a record name");
        return false;
    }
    // The dereference relies on the test above: a valid record name contains a readable stamp.
    // storeRecord depends on the same guarantee.
    const QDateTime stamp = *Protocol::dateFromFilename(name);
    // A stamp 23 hours ahead passes, which allows for clocks that differ; one 25 hours ahead is
    // refused.
    if (stamp > QDateTime::currentDateTimeUtc().addSecs(kFutureToleranceSeconds)) {
        log(tr("ERROR: refused the record %1: it is dated in the future").arg(name));
        *reason = tr("it is dated in the future");
        return false;
    }
    return true;
}

LibraryUpdateEngine::ItemResult LibraryUpdateEngine::fetchItem(Kind kind, const QString& name, bool vantor)
{
    QString reason;
    // First of all, because the name goes into the request path and its stamp is later
    // dereferenced in storeRecord.
    if (!acceptRecordName(name, &reason))
        return {Outcome::Refused, Step::Counts, reason};
    const auto recordKind = kind == Kind::Collection ? Protocol::RecordKind::Collection
                            : kind == Kind::Set      ? Protocol::RecordKind::Set
                                                     : Protocol::RecordKind::Frame;
    const QUrl base = vantor ? m_run->vantorBase : m_run->standardBase;
    const auto text = stringFromURL(Protocol::resolve(base, Protocol::recordPath(recordKind, name)), 0, &reason);
    // Failed means the item may arrive next time, so it holds back the stored date. Refused, used
    // for content that did arrive but cannot be accepted, is counted without holding it back.
    if (!text)
        return {Outcome::Failed, Step::Counts, tr("the record did not arrive: %1").arg(reason)};
    switch (kind) {
    case Kind::Collection: return fetchCollection(name, *text);
    case Kind::Set: return fetchSet(name, *text, vantor);
    case Kind::Frame: return fetchFrame(name, *text, vantor);
    }
    return {Outcome::Refused, Step::Counts, {}};
}

LibraryUpdateEngine::ItemResult LibraryUpdateEngine::fetchCollection(const QString& name, const QString& text)
{
    const auto dictionary = dictionaryFromPropertyListString(text);
    if (!dictionary) {
        log(tr("ERROR: the collection %1 is not a readable record").arg(name));
        return {Outcome::Refused, Step::Counts, tr("it is not a readable record")};
    }
    if (dictionary->contains(QStringLiteral("iconGUID"))) {
        const QVariant icon = dictionary->value(QStringLiteral("iconGUID"));
        if (!isSafeGuidValue(icon)) {
            log(tr("ERROR: refused the collection %1: its icon GUID is not valid").arg(name));
            return {Outcome::Refused, Step::Counts, tr("its icon GUID is not valid")};
        }
        QString reason;
        // The icon comes before the record. If it cannot be had the collection is not stored, and
        // the image's own outcome is passed on, so a failed download has the collection listed
        // again while a refused picture does not.
        const Outcome image = fetchImageIfNeeded(icon.toString(), &reason);
        if (image != Outcome::Stored)
            return {image, Step::Counts, reason};
    }
    return storeRecord(Kind::Collection, *dictionary, name);
}

std::optional<QString> LibraryUpdateEngine::pathForParent(Kind kind, const QString& guid, bool vantor)
{
    const auto catalogue = vantor ? Protocol::Catalogue::Vantor : Protocol::Catalogue::Standard;
    const auto recordKind = kind == Kind::Collection ? Protocol::RecordKind::Collection : Protocol::RecordKind::Set;
    const auto answer = stringFromURL(
        Protocol::resolve(m_run->serviceURL, Protocol::recordWithIdPath(catalogue, recordKind, guid)));
    if (!answer)
        return std::nullopt;
    const QString name = answer->trimmed();
    // The name must belong to the GUID that was asked for. A valid name of another record would be
    // downloaded and stored, yet the child's parent would still be missing.
    if (!Protocol::isValidRecordFileName(name) || Protocol::guidOfRecordFileName(name) != guid) {
        log(tr("ERROR: refused the record name \"%1\" given for %2").arg(name.left(200), guid));
        return std::nullopt;
    }
    return name;
}

LibraryUpdateEngine::ItemResult LibraryUpdateEngine::fetchSet(const QString& name, const QString& text, bool vantor)
{
    // An unreadable record becomes an empty dictionary here and is then refused below because it
    // has no collection GUID.
    const QVariantMap dictionary = dictionaryFromPropertyListString(text).value_or(QVariantMap());
    // The icon's outcome is held back until the parent has been looked for, so both are attempted
    // in one run. If both are missing, the parent's reason is the one reported.
    Outcome icon = Outcome::Stored;
    QString iconReason;
    if (dictionary.contains(QStringLiteral("iconGUID"))) {
        const QVariant iconGUID = dictionary.value(QStringLiteral("iconGUID"));
        if (!isSafeGuidValue(iconGUID)) {
            log(tr("ERROR: refused the set %1: its icon GUID is not valid").arg(name));
            return {Outcome::Refused, Step::Counts, tr("its icon GUID is not valid")};
        }
        icon = fetchImageIfNeeded(iconGUID.toString(), &iconReason);
    }
    if (!running())
        return {Outcome::Failed, Step::NoStep, tr("the update was stopped")};
    if (!dictionary.contains(QStringLiteral("framecollectionGUID"))) {
        log(tr("ERROR: set %1 doesn't have a frameCollectionGUID").arg(name));
        return {Outcome::Refused, Step::NoStep, tr("it has no collection GUID")};
    }
    const QVariant parent = dictionary.value(QStringLiteral("framecollectionGUID"));
    if (!isSafeGuidValue(parent)) {
        log(tr("ERROR: refused the set %1: its collection GUID is not valid").arg(name));
        return {Outcome::Refused, Step::Counts, tr("its collection GUID is not valid")};
    }
    QString reason;
    // A missing parent counts as Failed even when the parent itself was refused: the set stays
    // ahead of the stored date and is offered again, by which time its collection may be there.
    if (!ensureParent(Kind::Collection, parent.toString(), name, vantor, &reason))
        return {Outcome::Failed, Step::NoStep, reason};
    if (icon != Outcome::Stored)
        return {icon, Step::Counts, iconReason};
    return storeRecord(Kind::Set, dictionary, name);
}

LibraryUpdateEngine::ItemResult LibraryUpdateEngine::fetchFrame(const QString& name, const QString& text, bool vantor)
{
    const QVariantMap dictionary = dictionaryFromPropertyListString(text).value_or(QVariantMap());
    if (!dictionary.contains(QStringLiteral("framesetGUID"))) {
        log(tr("ERROR: Frame %1 doesn't have a framesetGUID").arg(name));
        return {Outcome::Refused, Step::NoStep, tr("it has no set GUID")};
    }
    const QVariant parent = dictionary.value(QStringLiteral("framesetGUID"));
    const QVariant attributesValue = dictionary.value(QStringLiteral("attributes"));
    const QVariant kindsValue = dictionary.value(QStringLiteral("attributeKinds"));
    // attributes and attributeKinds may be absent, but if present they must be dictionaries. A
    // missing frametype passes as an empty string; a number in its place is refused.
    if (!isSafeGuidValue(parent)
        || (attributesValue.isValid() && attributesValue.typeId() != QMetaType::QVariantMap)
        || (kindsValue.isValid() && kindsValue.typeId() != QMetaType::QVariantMap)
        || !isString(dictionary.value(QStringLiteral("frametype"), QString()))) {
        log(tr("ERROR: refused the frame %1: a value has the wrong type").arg(name));
        return {Outcome::Refused, Step::Counts, tr("a value has the wrong type")};
    }
    QString reason;
    if (!ensureParent(Kind::Set, parent.toString(), name, vantor, &reason))
        return {Outcome::Failed, Step::NoStep, reason};
    const QString typeName = dictionary.value(QStringLiteral("frametype")).toString();

    // Images: every image attribute the frame's type has (others are never
    // read, so they cost no request). Each is attempted, also after a failure.
    QList<FrameTypes::AttributeDefinition> definitions;
    // The shared type table is read on the main thread and copied out. For a type it does not know
    // the list stays empty, so no image is requested.
    onMainThread([&]() { definitions = FrameTypes::shared().attributesForType(typeName).value_or(definitions); });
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
        // Failed outranks Refused, and Refused outranks Stored. After a refused and then a failed
        // image the result is Failed with the second reason; a second failure leaves the first
        // failure's reason in place.
        const auto rank = [](Outcome o) { return o == Outcome::Failed ? 2 : o == Outcome::Refused ? 1 : 0; };
        if (rank(outcome) > rank(images)) {
            images = outcome;
            imagesReason = why;
        }
    };
    for (auto it = kinds.begin(); it != kinds.end(); ++it) {
        // Both sides must agree: the record marks the attribute as an image and the frame's type
        // defines an image attribute of that name.
        if (integerValue(it.value()) != FrameAttribute::KindImage || !imageAttributes.contains(it.key()))
            continue;
        if (!running())
            return {Outcome::Failed, Step::NoStep, tr("the update was stopped")};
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
        // why is passed by reference, so note reads it after fetchImageIfNeeded has filled it in,
        // even though both stand in one call.
        note(fetchImageIfNeeded(guid.toString(), &why), why);
    }
    // One missing or refused image keeps the whole frame out of the library; images that did
    // arrive stay and need no download the next time.
    if (images != Outcome::Stored)
        return {images, Step::Counts, imagesReason};
    if (!running())
        return {Outcome::Failed, Step::NoStep, tr("the update was stopped")};
    // The icon is drawn and encoded here, from the record and its pictures on
    // disk, so the main thread only stores it.
    return storeRecord(Kind::Frame, dictionary, name, drawFrameIcon(dictionary, definitions, name));
}

QByteArray LibraryUpdateEngine::drawFrameIcon(const QVariantMap& dictionary,
                                          const QList<FrameTypes::AttributeDefinition>& definitions,
                                          const QString& name)
{
    // An icon that cannot be drawn does not cost the frame: exceptions are caught and logged here,
    // and the record is stored all the same.
    try {
        return DictionaryLibraryFrame(dictionary, definitions, m_imagesFolder).drawIconPNG(kFrameIconSide);
    } catch (const std::exception& e) {
        log(tr("ERROR: the icon of frame %1 could not be drawn: %2").arg(name, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        log(tr("ERROR: the icon of frame %1 could not be drawn").arg(name));
    }
    return {}; // stored without an icon: the library shows its placeholder
}

bool LibraryUpdateEngine::ensureParent(Kind kind, const QString& guid, const QString& childName, bool vantor,
                                       QString* reason)
{
    Run& run = *m_run;
    const bool collection = kind == Kind::Collection;
    // Asked before and after the download, each time on the main thread. The second look decides,
    // because fetchItems does not return an outcome.
    auto inLibrary = [&]() {
        bool exists = false;
        onMainThread([&]() {
            exists = m_moc
                && (collection ? FrameCollection::frameCollectionWithGUID(guid, m_moc) != nullptr
                               : FrameSet::frameSetWithGUID(guid, m_moc) != nullptr);
        });
        return exists;
    };
    // Fills in the caller's reason and returns false, so each failing path can end with a single
    // return statement.
    auto missing = [&](const QString& why) {
        *reason = (collection ? tr("its collection %1 is not in the library: %2")
                              : tr("its set %1 is not in the library: %2"))
                      .arg(guid, why);
        return false;
    };
    if (inLibrary())
        return true;
    // Asked for once in a run: a parent that could not be had is not
    // downloaded again for every child that names it.
    if (const auto known = run.missingParents.constFind(guid); known != run.missingParents.constEnd()) {
        log((collection ? tr("ERROR: Collection with ID %1 could not be had earlier in this update. Didn't update set with ID %2")
                        : tr("ERROR: set with ID %1 could not be had earlier in this update. Didn't update frame with ID %2"))
                .arg(guid, childName));
        return missing(*known);
    }
    log(collection ? tr("Warning: Collection with ID %1 is not in the library. Trying to download it.").arg(guid)
                   : tr("Warning: Set with ID %1 is not in the library. Trying to download it.").arg(guid));
    const auto parentName = pathForParent(kind, guid, vantor);
    if (!parentName) {
        log(collection ? tr("ERROR: Can't find missing collection with ID %1").arg(guid)
                       : tr("ERROR: Can't find missing set with ID %1").arg(guid));
        // A stop is not entered in missingParents, since it says nothing about the parent.
        if (!running())
            return missing(tr("the update was stopped"));
        run.missingParents.insert(guid, tr("the server did not name its record"));
        return missing(run.missingParents.value(guid));
    }
    // Goes through the ordinary item path, so the parent gets the same name checks, images and
    // counting. For a set this can lead back here once more for its collection, which has no
    // parent and ends the chain.
    fetchItems(kind, {*parentName}, vantor, true);
    if (!running())
        return missing(tr("the update was stopped"));
    if (inLibrary())
        return true;
    log((collection ? tr("ERROR: Collection with ID %1 is still not in the library. Didn't update set with ID %2")
                    : tr("ERROR: set with ID %1 is still not in the library. Didn't update frame with ID %2"))
            .arg(guid, childName));
    // When fetchItems has already noted why the parent failed, that more exact reason is kept.
    // This entry covers a record that went through but did not appear under the expected GUID.
    if (!run.missingParents.contains(guid))
        run.missingParents.insert(guid, tr("its record %1 was not stored").arg(*parentName));
    return missing(run.missingParents.value(guid));
}

LibraryUpdateEngine::ItemResult LibraryUpdateEngine::storeRecord(Kind kind, const QVariantMap& dictionary,
                                                                 const QString& name,
                                                                 const std::optional<QByteArray>& iconPNG)
{
    // Relies on acceptRecordName having passed the name in fetchItem.
    const QDateTime date = *Protocol::dateFromFilename(name);
    bool stored = false;
    QString storedName;
    QString refusal;
    onMainThread([&]() {
        ManagedObjectContext* moc = m_moc;
        if (!moc)
            return;
        // Downloaded records are not the user's edits, so no undo steps are registered for them
        // while this object lives.
        UndoManager::RegistrationDisabled quiet(moc->undoManager());
        // Generic over the three record classes. A null record, the reader's way of refusing,
        // leaves stored false.
        auto stamp = [&](auto* record) {
            if (!record)
                return;
            // The server's stamp and not the local time: updateDateOfLastUpdate takes the newest
            // lastUpdated as the next "since" date, and the local time could skip records
            // published between that stamp and now.
            record->setLastUpdated(date);
            record->setLastModified(date);
            stored = true;
            storedName = record->name();
        };
        switch (kind) {
        case Kind::Collection: stamp(ReadFrameCollectionDictionary(dictionary, moc, &refusal)); break;
        case Kind::Set: stamp(ReadFrameSetDictionary(dictionary, moc, &refusal)); break;
        case Kind::Frame: stamp(ReadFrameDictionary(dictionary, moc, &refusal, iconPNG)); break;
        }
    });
    if (!stored) {
        // Without a library, or when the reader gave no reason, a general message takes its place,
        // so the log and the result are never left without one.
        if (refusal.isEmpty())
            refusal = tr("ERROR: the %1 %2 could not be stored").arg(kindName(kind), name);
        log(refusal);
        return {Outcome::Refused, Step::Counts, refusal};
    }
    switch (kind) {
    case Kind::Collection: log(tr("Updated collection %1").arg(storedName)); break;
    case Kind::Set: log(tr("Updated Set %1").arg(storedName)); break;
    case Kind::Frame: log(tr("Updated Frame %1").arg(storedName)); break;
    }
    return {Outcome::Stored, Step::Counts, {}};
}

LibraryUpdateEngine::Outcome LibraryUpdateEngine::fetchImageIfNeeded(const QString& guid, QString* reason)
{
    Run& run = *m_run;
    if (!running()) {
        *reason = tr("the update was stopped");
        return Outcome::Failed;
    }
    // The GUID becomes a file name inside the images folder and part of a request path, so it is
    // checked here again whatever the caller did.
    if (!IsSafeGUID(guid) || m_imagesFolder.isEmpty()) {
        log(tr("ERROR: refused the image GUID \"%1\"").arg(guid.left(200)));
        *reason = tr("the image GUID \"%1\" is not valid").arg(guid.left(200));
        return Outcome::Refused;
    }
    // Asked for once in a run: an image that failed is not downloaded again
    // for every record that names it.
    if (const auto known = run.imageProblems.constFind(guid); known != run.imageProblems.constEnd()) {
        *reason = known->second;
        return known->first;
    }
    const auto [outcome, why] = downloadImage(guid);
    if (outcome != Outcome::Stored) {
        *reason = why;
        // An image broken off by a stop is not remembered as a problem. Stored images need no
        // entry either, since downloadImage finds their file and record and returns at once.
        if (running())
            run.imageProblems.insert(guid, {outcome, why});
    }
    return outcome;
}

QPair<LibraryUpdateEngine::Outcome, QString> LibraryUpdateEngine::downloadImage(const QString& guid)
{
    Run& run = *m_run;
    const QString path = QDir(m_imagesFolder).filePath(guid);
    const bool fileExists = QFileInfo(path).isFile();
    bool recordExists = false;
    onMainThread([&]() { recordExists = m_moc && FrameImage::frameImageWithGUID(guid, m_moc); });
    // Both are needed. A file without a record or a record without its file goes through the steps
    // below, which supply only the missing part.
    if (fileExists && recordExists)
        return {Outcome::Stored, {}};

    log(tr("Downloading image %1").arg(guid));
    QString why;
    const auto text =
        stringFromURL(Protocol::resolve(run.graphicsBase, Protocol::frameImageRecordPath(guid)), 0, &why);
    if (!text) {
        log(tr("ERROR: Couldn't load properties for graphics %1").arg(guid));
        return {Outcome::Failed, tr("the record of its image %1 did not arrive: %2").arg(guid, why)};
    }
    const auto dictionary = dictionaryFromPropertyListString(*text);
    // A record without a filename is accepted with an empty one; only a value of another type is
    // refused.
    const QVariant filename = dictionary ? dictionary->value(QStringLiteral("filename"), QString()) : QVariant();
    if (!dictionary || !isString(filename)) {
        log(tr("ERROR: Couldn't create information for graphics %1").arg(guid));
        return {Outcome::Refused, tr("the record of its image %1 is not readable").arg(guid)};
    }

    // A file already there without its record (left by an earlier version)
    // is kept when it is a picture; otherwise the bytes are fetched.
    bool havePicture = fileExists && QMImage::initWithContentsOfFile(path) != nullptr;
    if (!havePicture) {
        GMError error;
        const auto data = dataFromURL(Protocol::resolve(run.graphicsBase, Protocol::imagePath(guid)), &error);
        if (!data) {
            log(tr("ERROR: Couldn't load graphics data %1").arg(guid));
            return {Outcome::Failed, tr("its image %1 did not arrive: %2").arg(guid, error.localizedDescription)};
        }
        // The bytes must be a picture before they are kept: they are checked in
        // a temporary file beside the target, which then takes its place. The
        // image is noted first, so an update that ends before its record is
        // saved has the file removed by the next one.
        QTemporaryFile temporary(QDir(m_imagesFolder).filePath(DownloadedImagesJournal::kTemporaryPrefix
                                                               + QStringLiteral("XXXXXX.") + QFileInfo(guid).suffix()));
        // Opening, writing all bytes and flushing must each succeed, so that a full disk shows up
        // here and not as a cut-off picture.
        if (!temporary.open() || temporary.write(*data) != data->size() || !temporary.flush()) {
            log(tr("ERROR: Couldn't save graphics file to %1").arg(path));
            return {Outcome::Failed, tr("its image %1 could not be saved").arg(guid)};
        }
        temporary.close();
        // On this and the other early returns the temporary file removes itself, and a picture
        // already at the target path has not been touched.
        if (!QMImage::initWithContentsOfFile(temporary.fileName())) {
            log(tr("ERROR: graphics %1 is not a picture; refused").arg(guid));
            return {Outcome::Refused, tr("its image %1 is not a picture").arg(guid)};
        }
        if (!run.journal.add(guid)) {
            log(tr("ERROR: Couldn't save graphics file to %1").arg(path));
            return {Outcome::Failed, tr("its image %1 could not be saved").arg(guid)};
        }
        // QFile's rename does not overwrite, so an unreadable file left at the path has to go
        // first.
        QFile::remove(path);
        if (!temporary.rename(path)) {
            log(tr("ERROR: Couldn't save graphics file to %1").arg(path));
            return {Outcome::Failed, tr("its image %1 could not be saved").arg(guid)};
        }
        // The object still manages the file under its new name and would delete the image when it
        // goes out of scope.
        temporary.setAutoRemove(false);
    }
    bool added = false;
    onMainThread([&]() {
        ManagedObjectContext* moc = m_moc;
        if (!moc)
            return;
        UndoManager::RegistrationDisabled quiet(moc->undoManager());
        // The record can exist already when only the file was missing; it is then kept as it is
        // and no second one is inserted.
        FrameImage* image = FrameImage::frameImageWithGUID(guid, moc);
        if (!image)
            image = FrameImage::insertFrameImageWithGUID(guid, filename.toString(), moc);
        added = image != nullptr;
    });
    if (!added) {
        log(tr("ERROR: Couldn't add graphics %1 to database").arg(guid));
        // havePicture is true only for a file that was there before this call, which is kept. A
        // fresh download is removed again.
        if (!havePicture)
            QFile::remove(path); // no file without its record
        return {Outcome::Failed, tr("its image %1 could not be added to the library").arg(guid)};
    }
    return {Outcome::Stored, {}};
}

bool LibraryUpdateEngine::updateDateOfLastUpdate(const Run& run)
{
    ManagedObjectContext* moc = m_moc;
    AppDelegate* delegate = appDelegate();
    if (!moc || !delegate)
        return false;
    QDateTime newest = DistantPast();
    for (const QString& entity : {Frame::entityName(), FrameSet::entityName(), FrameCollection::entityName()}) {
        FetchRequest request;
        request.entityName = entity;
        request.sortDescriptors = {SortDescriptor{QStringLiteral("lastUpdated"), false, {}}};
        // Sorted newest first, so one record per entity is enough to find the latest stamp of the
        // three.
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
    // With the newest record at 12:00:00 and the oldest failure at 11:30:00, 11:29:59 is stored.
    // Records after that time are listed once more, which is the price of not losing the failed
    // one. The max keeps the result from going below the distant past.
    if (run.oldestFailure && newest >= *run.oldestFailure)
        newest = std::max(DistantPast(), run.oldestFailure->addSecs(-1));
    // The records go to disk before the date that says they are there.
    GMError error;
    if (moc->hasChanges() && !moc->save(&error)) {
        log(tr("ERROR: the library could not be saved: %1").arg(error.localizedDescription));
        return false;
    }
    delegate->setValue(newest.toTimeZone(QTimeZone::utc()), Protocol::kLastUpdateDateKey);
    // Written only when the Vantor phase was gone through without a failure. Otherwise the next
    // run again starts that catalogue from the distant past.
    if (m_shouldSetUpdatedVantorLibrary.load() && !run.vantorFailed)
        delegate->setValue(Protocol::kVantorUpdatedValue, Protocol::kVantorUpdatedKey);
    return true;
}

// ---- Requests ----

std::optional<QByteArray> LibraryUpdateEngine::request(const QUrl& url, qint64 maxBytes, int totalMs,
                                                       Canceller& canceller, GMError* error)
{
    // After a stop no further connection is opened, so a cancelled run gets through its remaining
    // steps quickly.
    if (canceller.cancelled.load())
        return std::nullopt;
    QMConnectionWrapper connection(url);
    connection.setMaxBodyBytes(maxBytes);
    connection.setIdleTimeout(limits().idleTimeoutMs);
    connection.setTotalTimeout(totalMs);
    std::optional<QByteArray> result;
    bool finished = false;
    bool failed = false;
    QEventLoop loop;
    // The blocks refer to locals of this function, so the connection must be done or cancelled
    // before it returns.
    connection.setFailureBlock([&](const GMError& e) {
        if (error)
            *error = e;
        failed = true;
        finished = true;
        loop.quit();
    });
    connection.dataWithSuccessBlock([&](const QByteArray& data) {
        if (!failed)
            result = data;
        finished = true;
        loop.quit();
    });
    {
        QMutexLocker lock(&canceller.mutex);
        // Second look at the flag, now under the mutex that cancel takes: a stop arriving since
        // the first test is seen here, and a later one finds the loop.
        if (canceller.cancelled.load()) {
            connection.cancel();
            return std::nullopt;
        }
        canceller.loop = &loop;
    }
    // A callback may already have run during the call above. Its quit would have had no effect on
    // a loop not yet started, and exec would then wait for an answer that has already come.
    if (!finished)
        loop.exec();
    {
        QMutexLocker lock(&canceller.mutex);
        // The loop is a local, so its address is withdrawn under the lock before it is destroyed;
        // cancel could otherwise post to a dead object.
        canceller.loop = nullptr;
    }
    // A failure ends the wait at once; whatever arrives later is dropped.
    if (!finished || failed || canceller.cancelled.load())
        connection.cancel();
    // A stop wins even over data that arrived in full. Callers look at the canceller to tell it
    // from a failed download, because error may not be set in this case.
    if (canceller.cancelled.load())
        return std::nullopt;
    return failed ? std::nullopt : result;
}

std::optional<QString> LibraryUpdateEngine::stringFromURL(const QUrl& url, qint64 maxBytes, QString* why)
{
    Run& run = *m_run;
    GMError error;
    // A maxBytes of 0, the value fetchItem and downloadImage pass, stands for the run's ordinary
    // text limit.
    const auto data = request(url, maxBytes > 0 ? maxBytes : run.limits.textBytes, run.limits.textTotalMs,
                              run.canceller, &error);
    if (!data) {
        // A stop by the user is not an error: it is neither logged nor shown, only given as the
        // reason.
        if (!run.canceller.cancelled.load()) {
            log(tr("ERROR: while downloading from url %1\n Error: %2")
                    .arg(url.toDisplayString(), error.localizedDescription));
            reportFailure(url, error);
        }
        if (why)
            *why = run.canceller.cancelled.load() ? tr("the update was stopped") : error.localizedDescription;
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*data);
    // The decoder would put replacement characters in place of bad bytes; the test refuses such an
    // answer instead of storing damaged names.
    if (decoder.hasError()) {
        log(tr("ERROR: the answer from %1 is not UTF-8 text").arg(url.toDisplayString()));
        if (why)
            *why = tr("the answer is not UTF-8 text");
        return std::nullopt;
    }
    return text;
}

std::optional<QByteArray> LibraryUpdateEngine::dataFromURL(const QUrl& url, GMError* error)
{
    Run& run = *m_run;
    auto data = request(url, run.limits.imageBytes, run.limits.imageTotalMs, run.canceller, error);
    // error must not be null here, unlike in request, because the stop message is written through
    // it without a test.
    if (!data && run.canceller.cancelled.load())
        *error = GMError{GMError::kGildmarkDomain, 1, tr("the update was stopped"), {}};
    else if (!data)
        reportFailure(url, *error);
    return data;
}

void LibraryUpdateEngine::reportFailure(const QUrl& url, const GMError& error)
{
    Run& run = *m_run;
    // One alert per run: the log keeps every failure.
    if (run.alertShown)
        return;
    // Set before the alert is shown. Since the flag belongs to the Run, the next update can show
    // one again.
    run.alertShown = true;
    onMainThread([&]() {
        AlertPresenter::shared().show(tr("Update Error"),
                                      tr("Error while downloading from url %1\n Error: %2")
                                              .arg(url.toDisplayString(), error.localizedDescription),
                                      {tr("OK")});
    });
}

// ---- Pending updates ----

std::optional<QStringList> LibraryUpdateEngine::updatesPending(GMError* error)
{
    // Shared with m_checks, so that shutdown can cancel this check while it is waiting for an
    // answer.
    auto canceller = std::make_shared<Canceller>();
    {
        QMutexLocker lock(&m_mutex);
        if (m_closed.load()) {
            if (error)
                *error = GMError{GMError::kGildmarkDomain, 1, tr("The check was stopped."), {}};
            return std::nullopt;
        }
        m_checks.append(canceller);
    }
    // Removes the entry on every way out, exceptions included. shutdown waits for m_checks to
    // empty, so a forgotten entry would keep it waiting forever.
    struct Unregister {
        LibraryUpdateEngine* engine;
        std::shared_ptr<Canceller> canceller;
        ~Unregister()
        {
            QMutexLocker lock(&engine->m_mutex);
            engine->m_checks.removeOne(canceller);
        }
    } unregister{this, canceller};

    const Limits limits = this->limits();
    const QUrl service = serviceURL();
    if (!URLLoading::isHTTPURL(service)) {
        if (error)
            *error = GMError{GMError::kGildmarkDomain, 3, noServiceTitle(), noServiceMessage()};
        return std::nullopt;
    }
    QVariant lastUpdate;
    bool vantorUpdated = false;
    // Both values are read in one call; without a delegate they keep the defaults, which ask for
    // everything.
    onMainThread([&]() {
        AppDelegate* delegate = appDelegate();
        if (!delegate)
            return;
        lastUpdate = delegate->valueForLibraryMetadataKey(Protocol::kLastUpdateDateKey);
        vantorUpdated = delegate->valueForLibraryMetadataKey(Protocol::kVantorUpdatedKey).isValid();
    });
    const QDateTime since =
        lastUpdate.typeId() == QMetaType::QDateTime && lastUpdate.toDateTime().isValid() ? lastUpdate.toDateTime()
                                                                                        : DistantPast();
    auto counts = [&](const QDateTime& date) -> std::optional<QStringList> {
        const QUrl url = Protocol::resolve(service, Protocol::countUpdatesPath(Protocol::stampForDate(date)));
        GMError failure;
        const auto data = request(url, limits.textBytes, limits.textTotalMs, *canceller, &failure);
        if (!data) {
            if (canceller->cancelled.load())
                failure = GMError{GMError::kGildmarkDomain, 1, tr("The check was stopped."), {}};
            log(tr("ERROR: while downloading from url %1\n Error: %2")
                    .arg(url.toDisplayString(), failure.localizedDescription));
            if (error)
                *error = failure;
            return std::nullopt;
        }
        // The callers below index the result at 0 and 1, so an answer that does not parse must end
        // as nullopt and never as a shorter list.
        const auto parsed = Protocol::parseCounts(QString::fromUtf8(*data));
        if (!parsed) {
            log(tr("ERROR: the server's count of updates is not two numbers"));
            if (error)
                *error = GMError{GMError::kGildmarkDomain, 2,
                                 tr("The library server's answer could not be read."), {}};
        }
        return parsed;
    };
    const auto first = counts(since);
    if (!first)
        return std::nullopt;
    // With the Vantor mark set, both catalogues count from the same date and one request is
    // enough.
    if (vantorUpdated)
        return first;
    const auto second = counts(DistantPast());
    if (!second)
        return std::nullopt;
    // The standard count comes from the stored date and the Vantor count from the distant past, as
    // the update itself would fetch them. Answers of 3 and 1 for the first request and 250 and 40
    // for the second give 3 and 40.
    return QStringList{first->at(0), second->at(1)};
}
