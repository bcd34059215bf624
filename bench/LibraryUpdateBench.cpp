// A library update of 500 frames from a library server on this machine (its
// own thread, as a remote server would be), into a fresh library shown in the
// update window. The frames are the starter library's, with its real pictures
// (the bundle's GMLibrary_trial.db and Frames_trial, as the build draws them):
// every starter frame is published again and again under new GUIDs, each copy
// with pictures of its own (links to the same files), so every picture is
// downloaded, checked and drawn into an icon, as in a real update. Reports the
// total time, the requests per second, and the longest gap between two turns
// of the main thread's event loop with the number of gaps over 50 ms (target:
// none) and the main thread's own CPU time in its busiest gap (its longest call).
#include "BenchMain.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FramesModel.h"
#include "LibraryServer.h"
#include "LibraryUpdateEngine.h"
#include "LibraryUpdateProtocol.h"
#include "MessageBoxAlertPresenter.h"
#include "LibraryUpdateWindowController.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"

#include "EventLoopGapProbe.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace {

namespace Protocol = LibraryUpdateProtocol;

// Counts frames only, not the collections, sets or pictures published with them. The last copy is
// cut off when this is reached: with 120 starter frames, copies 0 to 3 would give 480 and copy 4
// only its first 20.
constexpr int kFrames = 500;
const QString kStamp = QStringLiteral("20200101-000000");

// The temporary folder is removed when this object is destroyed, so it has to outlive the server
// that reads from it.
struct Published {
    QTemporaryDir folder;
    QString error; // empty when published
    int frames = 0;
    int images = 0;
    // Summed for each copy of a picture, although links share one file: a 2 MB picture published
    // in three copies counts as 6 MB, which is what gets offered for download.
    qint64 pictureBytes = 0;
};

// The starter library's records, published as copies until there are kFrames frames.
class Publisher {
public:
    explicit Publisher(Published& out) : m_out(out), m_root(out.folder.path()) {}

    void run()
    {
        const QString store = BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db"));
        m_pictures = BundleResources::pathForResource(QStringLiteral("Frames_trial"));
        if (store.isEmpty() || m_pictures.isEmpty()) {
            m_out.error = QStringLiteral("no starter library in the bundle (build the project first)");
            return;
        }
        // The store is opened from a copy, not from the bundle's own file. The folder is declared
        // before the context, so it is destroyed after it and the database is not deleted while
        // still open.
        QTemporaryDir copyFolder;
        const QString copy = QDir(copyFolder.path()).filePath(QStringLiteral("starter.db"));
        QFile::copy(store, copy);
        ManagedObjectContext moc(FramesModel(), ObjectStore::openSQLite(copy, FramesModel()));
        // Sorting by GUID fixes the order, so the same frames fall into the last, partial copy on
        // every run. A failed fetch becomes an empty list.
        auto all = [&moc](const QString& entity) {
            return fetchObjectsOfEntityNamed(&moc, entity, {SortDescriptor{QStringLiteral("guid"), true, {}}}, {})
                .value_or(QList<ManagedObject*>{});
        };
        const auto collections = all(FrameCollection::entityName());
        const auto sets = all(FrameSet::entityName());
        const auto frames = all(Frame::entityName());
        // Without this return the copy loop below would never end, as its frame count would never
        // grow.
        if (frames.isEmpty()) {
            m_out.error = QStringLiteral("the starter library has no frames");
            return;
        }
        for (const QString& sub : {Protocol::kCollectionsFolder, Protocol::kSetsFolder, Protocol::kFramesFolder,
                                   Protocol::kFrameImagesFolder})
            QDir(m_root).mkpath(Protocol::kStandardFolder + '/' + sub);
        QDir(m_root).mkpath(Protocol::kGraphicsFolder);
        // Each round publishes every collection and set before its frames, even in a round that
        // stops early, so that a frame's parents exist under the same prefix.
        for (int copyIndex = 0; m_out.frames < kFrames; ++copyIndex) {
            const QString prefix = QStringLiteral("K%1-").arg(copyIndex);
            for (ManagedObject* object : collections) {
                // The changes go into a map of its own and not into the object, so the next round
                // starts from the original GUID again and prefixes do not pile up.
                QVariantMap d = static_cast<FrameCollection*>(object)->asDictionary();
                renameImage(d, QStringLiteral("iconGUID"), prefix, &moc);
                publish(Protocol::RecordKind::Collection, renamed(d, QStringLiteral("guid"), prefix));
            }
            for (ManagedObject* object : sets) {
                QVariantMap d = static_cast<FrameSet*>(object)->asDictionary();
                renameImage(d, QStringLiteral("iconGUID"), prefix, &moc);
                // The parent reference takes the same prefix as the parent's own GUID. In round 2
                // a set of collection C refers to K2-C, the GUID that collection was just
                // published under.
                d = renamed(d, QStringLiteral("framecollectionGUID"), prefix);
                publish(Protocol::RecordKind::Set, renamed(d, QStringLiteral("guid"), prefix));
            }
            for (ManagedObject* object : frames) {
                if (m_out.frames >= kFrames)
                    break;
                QVariantMap d = static_cast<Frame*>(object)->asDictionary();
                // A copy of the nested map: edits to it reach the record only through the insert
                // after the loop.
                QVariantMap attributes = d.value(QStringLiteral("attributes")).toMap();
                const QVariantMap kinds = d.value(QStringLiteral("attributeKinds")).toMap();
                // The kinds map tells which attributes hold a picture's GUID. Other values must
                // stay as they are, as a prefix would corrupt them.
                for (auto it = kinds.begin(); it != kinds.end(); ++it)
                    if (it.value().toInt() == FrameAttribute::KindImage)
                        renameImage(attributes, it.key(), prefix, &moc);
                d.insert(QStringLiteral("attributes"), attributes);
                d = renamed(d, QStringLiteral("framesetGUID"), prefix);
                publish(Protocol::RecordKind::Frame, renamed(d, QStringLiteral("guid"), prefix));
                ++m_out.frames;
            }
        }
    }

private:
    // Works on its own copy of the map and returns it. A missing key stays missing, so a record
    // without a parent does not gain a reference to one.
    static QVariantMap renamed(QVariantMap d, const QString& key, const QString& prefix)
    {
        if (d.contains(key))
            d.insert(key, prefix + d.value(key).toString());
        return d;
    }

    // The copy's own image: its record, and its file linked to the starter's picture.
    void renameImage(QVariantMap& d, const QString& key, const QString& prefix, ManagedObjectContext* moc)
    {
        if (!d.contains(key))
            return;
        const QString original = d.value(key).toString();
        const QString guid = prefix + original;
        // Done before the duplicate check, because each record that uses a picture needs the new
        // GUID even when the picture itself is already published.
        d.insert(key, guid);
        if (m_images.contains(guid))
            return;
        m_images.insert(guid);
        FrameImage* record = FrameImage::frameImageWithGUID(original, moc);
        PropertyList::toFile(record ? record->asDictionary() : QVariantMap(),
                             QDir(m_root).filePath(Protocol::kStandardFolder + '/' + Protocol::kFrameImagesFolder
                                                   + '/' + guid),
                             PropertyList::Format::Xml);
        const QString source = QDir(m_pictures).filePath(original);
        const QString target = QDir(m_root).filePath(Protocol::kGraphicsFolder + '/' + guid);
        // A hard link avoids writing the picture's bytes again for every copy. It fails when the
        // two folders are on different file systems, and then the file is copied.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::copy(source, target);
        ++m_out.images;
        m_out.pictureBytes += QFileInfo(source).size();
    }

    // Expects the GUID to be renamed already, since it makes the file name unique: GUID X in round
    // 3 is stored as the stamp followed by -K3-X. An unrenamed one would overwrite the file of the
    // round before.
    void publish(Protocol::RecordKind kind, const QVariantMap& d)
    {
        const QString name = kStamp + '-' + d.value(QStringLiteral("guid")).toString();
        PropertyList::toFile(d,
                             QDir(m_root).filePath(Protocol::kStandardFolder + '/' + Protocol::folderForKind(kind)
                                                   + '/' + name),
                             PropertyList::Format::Xml);
    }

    Published& m_out;
    QString m_root;
    QString m_pictures;
    // Holds prefixed GUIDs, so a picture shared by several records is published once per round but
    // again in the next round.
    QSet<QString> m_images;
};

// The first call does the publishing and later calls return the same object. It is never deleted,
// so the reference and the folder stay valid for the rest of the process.
Published& published()
{
    static Published* p = [] {
        auto* made = new Published;
        Publisher(*made).run();
        return made;
    }();
    return *p;
}

void BM_LibraryUpdateOf500StarterFrames(benchmark::State& state)
{
    if (!published().error.isEmpty()) {
        state.SkipWithError(qPrintable(published().error));
        return;
    }
    // The server answers from a thread of its own.
    QThread serverThread;
    serverThread.start();
    LibraryServer* server = nullptr;
    // Gives the calls below a target in the server's thread: invokeMethod() runs the function in
    // the thread its context object lives in. The object has no parent, which moveToThread()
    // requires.
    auto* context = new QObject;
    context->moveToThread(&serverThread);
    // Blocking makes sure that the pointer is set and listen() has returned before the URL is
    // read. It would deadlock if the context still lived in the calling thread.
    QMetaObject::invokeMethod(
        context,
        [&server]() {
            server = new LibraryServer(LibraryServer::configurationForRoot(published().folder.path()));
            server->listen();
        },
        Qt::BlockingQueuedConnection);
    const QUrl service = server->serviceURL();

    // The two gap times are maxima over the iterations, while blocks, requests and seconds are
    // sums and frames keeps the last value.
    double longestGap = 0;
    double busiest = 0;
    int blocks = 0;
    qint64 requests = 0;
    double seconds = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir support;
        ObjectStore::openSQLite(QDir(support.path()).filePath(QStringLiteral("GMLibrary.db")), FramesModel());
        QDir(support.path()).mkpath(QStringLiteral("Frames"));
        auto app = std::make_unique<AppDelegate>(support.path(), std::make_shared<MessageBoxAlertPresenter>());
        auto controller = std::make_unique<LibraryUpdateWindowController>(
            app->context().alerts(), &app->context().stores(), app->context().settings());
        controller->setMoc(app->managedObjectContext());
        controller->setServiceURL(service);
        controller->updateEngine()->setApplicationVersion(QStringLiteral("3.0"));
        controller->showWindow(); // made and shown (fonts and all) before the clock starts, as in the program
        // Handles the events left over from showing the window, so they do not count towards the
        // first gap.
        QCoreApplication::processEvents();
        // The server outlives the iterations and its count keeps rising, so only the difference
        // belongs to this run: 20 before and 1520 after make 1500.
        const qint64 before = server->http().requestCount();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        EventLoopGapProbe gaps;
        gaps.start();
        QEventLoop loop;
        // Connected before the start so the signal cannot be missed. It has to arrive once exec()
        // is running, because quit() does nothing to a loop that has not started.
        QObject::connect(controller.get(), &LibraryUpdateWindowController::updateFinished, &loop, &QEventLoop::quit);
        controller->startUpdating();
        // startUpdating() runs before the loop does, so the turn between the two is marked by
        // hand.
        gaps.turn();
        loop.exec();
        gaps.stop();
        seconds += clock.nsecsElapsed() / 1e9;
        longestGap = std::max(longestGap, gaps.longestMs());
        busiest = std::max(busiest, gaps.busiestMs());
        blocks += gaps.blocksOver50ms();

        state.PauseTiming();
        requests += server->http().requestCount() - before;
        frames = int(fetchObjectsOfEntityNamed(app->managedObjectContext(), Frame::entityName(), {})->size());
        if (controller->updateEngine()->lastRunProblemCount() != 0)
            state.SkipWithError("the update had problems");
        // The controller goes first, as it was given the alerts, stores, settings and object
        // context that belong to the app.
        controller.reset();
        app.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["frames"] = frames;
    state.counters["images"] = published().images;
    state.counters["picture_MB"] = double(published().pictureBytes) / 1e6;
    state.counters["requests"] = n > 0 ? double(requests) / n : 0;
    // Total requests over total seconds, not a mean of rates: 1500 requests in 6 s give 250.
    state.counters["requests_per_s"] = seconds > 0 ? double(requests) / seconds : 0;
    state.counters["longest_main_gap_ms"] = longestGap;
    state.counters["main_gaps_over_50ms"] = n > 0 ? blocks / n : 0;
    // The main thread's own CPU time in its busiest gap: its longest call.
    state.counters["longest_main_call_ms"] = busiest;

    // Deleted in the thread that created it, and waited for, so the server is gone before that
    // thread's event loop is told to quit.
    QMetaObject::invokeMethod(context, [&server]() { delete server; }, Qt::BlockingQueuedConnection);
    context->deleteLater();
    serverThread.quit();
    // A QThread must not be destroyed while it is still running, so the function waits for it to
    // end.
    serverThread.wait();
}
// Real time is reported because the main thread spends part of the update waiting for replies,
// which its CPU time would leave out.
BENCHMARK(BM_LibraryUpdateOf500StarterFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Calls published() outside the benchmark and reports what publishing cost on its own. On failure
// the error text follows the time after a colon; otherwise both strings are empty.
const BenchMain preparation([] {
    QElapsedTimer clock;
    clock.start();
    const Published& p = published();
    std::fprintf(stderr, "Published %d frames with %d pictures (%.0f MB) in %.1f s%s%s; %d cores\n", p.frames,
                 p.images, double(p.pictureBytes) / 1e6, clock.elapsed() / 1000.0, p.error.isEmpty() ? "" : ": ",
                 qPrintable(p.error), QThread::idealThreadCount());
});
