// A library update of 2,000 frames with 4,000 images from a library server on
// this machine (its own thread, as a remote server would be), into a fresh
// library. Reports the total time, the requests per second and the longest
// time the main thread was kept from its event loop (target: never more than
// 50 ms at a time; the frame icons are built on the main thread, one frame at
// a time between other events).
#include "AppDelegate.h"
#include "FramesModel.h"
#include "LibraryServer.h"
#include "LibraryUpdateEngine.h"
#include "LibraryUpdateProtocol.h"
#include "LibraryUpdateWindowController.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "StarterLibrary.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

namespace Protocol = LibraryUpdateProtocol;
using namespace StarterLibrary;

constexpr int kFullFrames = 1000; // two images each
constexpr int kMouldings = 500;   // four images each
constexpr int kMats = 500;

QImage gradientPicture(const QSize& size, const QColor& color, bool window)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, color.lighter(130));
    gradient.setColorAt(1, color.darker(150));
    painter.fillRect(image.rect(), gradient);
    if (window) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(image.rect().adjusted(size.width() / 6, size.height() / 6, -size.width() / 6,
                                               -size.height() / 6),
                         Qt::transparent);
    }
    return image;
}

QList<CollectionEntry> catalogue()
{
    CollectionEntry collection{QStringLiteral("Bench"), QStringLiteral("Generated"), {}};
    for (int s = 0; s < 40; ++s) {
        SetEntry set{QStringLiteral("Set %1").arg(s), QString(), {}};
        const int perSet = (kFullFrames + kMouldings + kMats) / 40;
        for (int i = 0; i < perSet; ++i) {
            const int n = s * perSet + i;
            const QColor color = QColor::fromHsv((n * 37) % 360, 120, 170);
            FrameEntry frame{QStringLiteral("Frame %1").arg(n), QString(), QString(), QStringLiteral("B-%1").arg(n),
                             {}, {}};
            if (n < kFullFrames) {
                frame.type = QStringLiteral("Full frame");
                frame.draw = [color] {
                    FramePictures p;
                    p.pictures = {{QStringLiteral("Portrait Image"), gradientPicture(QSize(240, 320), color, true)},
                                  {QStringLiteral("Landscape Image"), gradientPicture(QSize(320, 240), color, true)}};
                    return p;
                };
            } else if (n < kFullFrames + kMouldings) {
                frame.type = QStringLiteral("Moulding");
                frame.draw = [color] {
                    FramePictures p;
                    for (const char* side : {"Left Image", "Top Image", "Right Image", "Bottom Image"})
                        p.pictures.append({QString::fromLatin1(side), gradientPicture(QSize(40, 240), color, false)});
                    return p;
                };
            } else {
                frame.type = QStringLiteral("Color Mat");
                frame.matColor = color;
            }
            set.frames.append(frame);
        }
        collection.sets.append(set);
    }
    return {collection};
}

struct Published {
    QTemporaryDir folder;
    bool ok = false;
};

Published& published()
{
    static Published p;
    static bool made = false;
    if (!made) {
        made = true;
        const QDir root(p.folder.path());
        const QString error = writeUpdateTree(catalogue(), root.filePath(Protocol::kStandardFolder),
                                              root.filePath(Protocol::kGraphicsFolder));
        if (!error.isEmpty())
            std::fprintf(stderr, "cannot publish: %s\n", qPrintable(error));
        p.ok = error.isEmpty();
    }
    return p;
}

// The longest gap between two turns of the main thread's event loop.
class MainThreadWatch {
public:
    MainThreadWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            if (now - m_last > 50'000'000)
                ++m_over50;
            m_last = now;
        });
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double longestMs() const { return m_longest / 1e6; }
    int over50() const { return m_over50; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_over50 = 0;
};

void BM_LibraryUpdateFromLocalServer(benchmark::State& state)
{
    if (!published().ok) {
        state.SkipWithError("no published library");
        return;
    }
    // The server answers from a thread of its own.
    QThread serverThread;
    serverThread.start();
    LibraryServer* server = nullptr;
    auto* context = new QObject;
    context->moveToThread(&serverThread);
    QMetaObject::invokeMethod(
        context,
        [&server]() {
            server = new LibraryServer(LibraryServer::configurationForRoot(published().folder.path()));
            server->listen();
        },
        Qt::BlockingQueuedConnection);
    const QUrl service = server->serviceURL();

    double longestBlock = 0;
    int over50 = 0;
    qint64 requests = 0;
    double seconds = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir support;
        ObjectStore::openSQLite(QDir(support.path()).filePath(QStringLiteral("GMLibrary.db")), FramesModel());
        QDir(support.path()).mkpath(QStringLiteral("Frames"));
        auto app = std::make_unique<AppDelegate>(support.path());
        auto controller = std::make_unique<LibraryUpdateWindowController>();
        controller->setMoc(app->managedObjectContext());
        controller->setAppDelegate(app.get());
        controller->setServiceURL(service);
        controller->updateEngine()->setApplicationVersion(QStringLiteral("3.0"));
        controller->window(); // made (fonts and all) before the clock starts, as in the program
        const qint64 before = server->http().requestLog().size();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        MainThreadWatch watch;
        QEventLoop loop;
        QObject::connect(controller.get(), &LibraryUpdateWindowController::updateFinished, &loop, &QEventLoop::quit);
        controller->startUpdating();
        loop.exec();
        seconds += clock.nsecsElapsed() / 1e9;
        longestBlock = std::max(longestBlock, watch.longestMs());
        over50 += watch.over50();

        state.PauseTiming();
        requests += server->http().requestLog().size() - before;
        frames = int(fetchObjectsOfEntityNamed(app->managedObjectContext(), QStringLiteral("Frame"), {})->size());
        if (controller->updateEngine()->lastRunProblemCount() != 0)
            state.SkipWithError("the update had problems");
        controller.reset();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = frames;
    state.counters["requests"] = double(requests) / double(state.iterations());
    state.counters["requests_per_s"] = seconds > 0 ? double(requests) / seconds : 0;
    state.counters["longest_main_block_ms"] = longestBlock;
    state.counters["main_blocks_over_50ms"] = over50;

    QMetaObject::invokeMethod(context, [&server]() { delete server; }, Qt::BlockingQueuedConnection);
    context->deleteLater();
    serverThread.quit();
    serverThread.wait();
}
BENCHMARK(BM_LibraryUpdateFromLocalServer)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QElapsedTimer clock;
    clock.start();
    published();
    std::fprintf(stderr, "Published %d frames in %.1f s; %d cores\n", kFullFrames + kMouldings + kMats,
                 clock.elapsed() / 1000.0, QThread::idealThreadCount());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
