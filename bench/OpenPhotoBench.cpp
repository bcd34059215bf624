// Opening a photo into a running document window (the window's "Replace
// Image…" and the reuse of a window that shows the start-up photo take this
// road), for a 24-megapixel (6000 x 4000) and a 100-megapixel (12248 x 8165)
// JPEG written here, each as a plain JPEG (as most programs write them) and
// with a restart marker after every row of blocks (as many cameras write
// them), from the open command to the canvas drawn at full quality with the
// whole photo loaded:
//  - the longest gap between two turns of the event loop (target: no gap
//    over 50 ms);
//  - the time until the canvas first shows the photo (target: within 150 ms
//    at 100 megapixels);
//  - the time until the full-quality canvas.
// The event loop runs as in the application; EventLoopGapProbe measures the
// gaps, as the save benchmark does, and the main thread's own CPU time in its
// busiest gap (longest_busy_ms): on a loaded machine a gap also holds the time
// the thread waited for a core.
//
// The same for the real photos in the folder GILDMARK_BENCH_PHOTOS names (24
// and 100 megapixel camera JPEGs), and the largest photo opened beside a load
// the benchmark starts itself (a busy process per core; a parallel build of
// cores + 2 compilers), each round beside an idle probe of the same window
// (BM_OpenPhotoBesideLoad: the open's longest gap against the idle one's, and
// the load average).
//
// BM_OpenFromTheDialog: File › Open as the user takes it, the open dialog
// shown, the photo chosen and Open pressed, to the new window's canvas drawn
// at full quality with the whole photo loaded (the dialog's teardown and the
// new window's first show are in it).
#include "BenchMain.h"
#include "AppDelegate.h"
#include "AppSettings.h"
#include "QMRAnalytics.h"
#include "BenchHome.h"
#include "BenchLoad.h"
#include "BenchPictures.h"
#include "EventLoopGapProbe.h"
#include "GMDocumentController.h"
#include "GMDesignView.h"
#include "GMImageLayer.h"
#include "GMMainLayoutViewController.h"
#include "GMTemplate.h"
#include "LibjpegCompressor.h"
#include "MessageBoxAlertPresenter.h"
#include "QMImage.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

namespace {

struct Photo {
    int width;
    int height;
    bool restarts;
};
constexpr Photo kPhotos[] = {{6000, 4000, false}, {12248, 8165, false}, {6000, 4000, true}, {12248, 8165, true}};
constexpr int kPhotoCount = int(std::size(kPhotos));

// Writes the picture as a JPEG of quality 90, with a restart marker after
// every row of blocks when asked.
bool writeJpeg(const QString& path, const QImage& image, bool restarts)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(LibjpegCompressor::compress(image, {.quality = 90, .restartRows = restarts ? 1 : 0})) > 0
        && file.flush();
}

// Whether the photo has pixels the canvas can show (a rendition for the
// screen or the whole photo).
template <class Image>
bool showsPixels(const Image& image)
{
    if constexpr (requires { image.hasScreenPixels(); })
        return image.hasScreenPixels();
    else
        return !image.bitmap().isNull();
}

// Whether the whole photo is loaded.
template <class Image>
bool fullyLoaded(const Image& image)
{
    if constexpr (requires { image.isLoading(); })
        return !image.isLoading();
    else
        return !image.bitmap().isNull();
}

struct Fixture {
    QTemporaryDir dir;
    MessageBoxAlertPresenter alerts;
    AppSettings settings;
    QString photos[kPhotoCount];
    XSDocument* document = nullptr;
    GMMainLayoutViewController* layout = nullptr;
    GMDesignView* canvas = nullptr;
};

Fixture& fixture()
{
    static Fixture* f = nullptr;
    if (f)
        return *f;
    f = new Fixture;
    for (int i = 0; i < kPhotoCount; ++i) {
        f->photos[i] = f->dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        writeJpeg(f->photos[i], photoLikePicture(kPhotos[i].width, kPhotos[i].height), kPhotos[i].restarts);
    }
    f->document = new XSDocument(f->alerts, f->settings, QMRAnalytics::sharedAnalytics());
    f->document->readStartupImage();
    f->document->makeWindowControllers(XSDocumentWindowController::windowFactory(nullptr));
    QWidget* window = f->document->window();
    window->resize(1280, 820);
    f->document->showWindows();
    f->layout = XSDocumentWindowController::controllerForWindow(window)->mainLayoutViewController();
    f->canvas = f->layout->designView();
    // Let the window settle (layout, first draws, timers).
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return *f;
}

struct OpenFigures {
    double longestGapMs = 0;
    double longestBusyMs = 0;
    double firstPhotoMs = -1;
    double fullQualityMs = -1;
};

// Replaces the window's photo with the file and runs the event loop until the
// canvas has drawn the whole photo at full quality.
bool openInWindow(const QString& path, OpenFigures* figures)
{
    Fixture& f = fixture();
    const GMTemplatePtr design = f.document->docTemplate();
    QEventLoop loop;
    QElapsedTimer clock;
    EventLoopGapProbe gaps;
    std::shared_ptr<QMImage> opened;
    bool done = false;
    const auto connection = QObject::connect(f.canvas, &GMDesignView::designDrawn, [&](bool highQuality) {
        if (!opened || done)
            return;
        if (figures->firstPhotoMs < 0 && showsPixels(*opened))
            figures->firstPhotoMs = clock.nsecsElapsed() / 1e6;
        if (highQuality && fullyLoaded(*opened)) {
            figures->fullQualityMs = clock.nsecsElapsed() / 1e6;
            done = true;
            loop.quit();
        }
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(30000);

    clock.start();
    gaps.start();
    const bool imported = f.layout->replaceImageWithFile(path);
    gaps.turn(); // the call itself holds the loop too
    if (imported) {
        opened = design->imageLayer() ? design->imageLayer()->image() : nullptr;
        if (opened)
            loop.exec();
    }
    gaps.stop(); // up to the full-quality draw
    QObject::disconnect(connection);
    figures->longestGapMs = gaps.longestMs();
    figures->longestBusyMs = gaps.busiestMs();
    return done;
}

// Opens the photo once per round, each from a settled window, and counts
// the longest gap and busy stretch of the main thread and the mean times to
// the first and the full-quality picture.
void openRounds(benchmark::State& state, const QString& path)
{
    double longest = 0, busiest = 0, first = 0, full = 0;
    for (auto _ : state) {
        OpenFigures figures;
        if (!openInWindow(path, &figures)) {
            state.SkipWithError("the photo did not open");
            break;
        }
        longest = std::max(longest, figures.longestGapMs);
        busiest = std::max(busiest, figures.longestBusyMs);
        first += figures.firstPhotoMs;
        full += figures.fullQualityMs;
        // The next open starts from a settled window.
        state.PauseTiming();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["longest_gap_ms"] = longest;
    state.counters["longest_busy_ms"] = busiest;
    state.counters["first_photo_ms"] = n > 0 ? first / n : 0;
    state.counters["full_quality_ms"] = n > 0 ? full / n : 0;
}

void BM_OpenPhotoInWindow(benchmark::State& state)
{
    const int index = int(state.range(0));
    const QString path = fixture().photos[index];
    openRounds(state, path);
    state.SetLabel(QStringLiteral("%1 x %2 JPEG%3, %4 MB")
                       .arg(kPhotos[index].width)
                       .arg(kPhotos[index].height)
                       .arg(kPhotos[index].restarts ? QStringLiteral(" with restart markers") : QString())
                       .arg(QFileInfo(path).size() / 1e6, 0, 'f', 1)
                       .toStdString());
}
BENCHMARK(BM_OpenPhotoInWindow)->DenseRange(0, kPhotoCount - 1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Real photos: the JPEGs of the folder GILDMARK_BENCH_PHOTOS names, if any.
QStringList realPhotos()
{
    const QString folder = qEnvironmentVariable("GILDMARK_BENCH_PHOTOS");
    if (folder.isEmpty())
        return {};
    QStringList paths;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                                                            QDir::Files, QDir::Size | QDir::Reversed))
        paths << file.absoluteFilePath();
    return paths;
}

QString photoLabel(const QString& path)
{
    const QSize size = QImageReader(path).size();
    return QStringLiteral("%1 (%2 x %3), %4 MB")
        .arg(QFileInfo(path).fileName())
        .arg(size.width())
        .arg(size.height())
        .arg(QFileInfo(path).size() / 1e6, 0, 'f', 1);
}

void BM_OpenRealPhotoInWindow(benchmark::State& state, const QString& path)
{
    openRounds(state, path);
    state.counters["load_avg"] = BenchLoad::loadAverage();
    state.SetLabel(photoLabel(path).toStdString());
}

// The longest gap of the event loop while the window does nothing, for as long.
double idleLongestGapMs(double milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(milliseconds), &loop, &QEventLoop::quit);
    EventLoopGapProbe gaps;
    gaps.start();
    loop.exec();
    gaps.stop();
    return gaps.longestMs();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Opening the largest photo beside a load the benchmark starts itself, round
// by round beside an idle probe of the same window for as long as the open
// took (their order alternating): the open's longest gap against the one a
// window that does nothing sees on the same machine at the same time. Goal:
// the open's exceeds the idle probe's by at most 20 ms.
void BM_OpenPhotoBesideLoad(benchmark::State& state, const QString& path, BenchLoad::Kind kind)
{
    BenchLoad load;
    QString why;
    if (!load.start(kind, &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    std::vector<double> opens, idles, excess, fulls;
    std::vector<double> loads;
    double lastOpenMs = 2000;
    int round = 0;
    for (auto _ : state) {
        double idle = -1;
        if (round % 2 == 1)
            idle = idleLongestGapMs(lastOpenMs);
        OpenFigures figures;
        if (!openInWindow(path, &figures)) {
            state.SkipWithError("the photo did not open");
            break;
        }
        lastOpenMs = figures.fullQualityMs;
        if (round % 2 == 0)
            idle = idleLongestGapMs(lastOpenMs);
        opens.push_back(figures.longestGapMs);
        idles.push_back(idle);
        excess.push_back(figures.longestGapMs - idle);
        fulls.push_back(figures.fullQualityMs);
        loads.push_back(BenchLoad::loadAverage());
        ++round;
    }
    if (opens.empty())
        return;
    state.counters["open_gap_median_ms"] = median(opens);
    state.counters["open_gap_max_ms"] = *std::max_element(opens.begin(), opens.end());
    state.counters["idle_gap_median_ms"] = median(idles);
    state.counters["idle_gap_max_ms"] = *std::max_element(idles.begin(), idles.end());
    state.counters["excess_median_ms"] = median(excess);
    state.counters["excess_max_ms"] = *std::max_element(excess.begin(), excess.end());
    state.counters["full_quality_ms"] = median(fulls);
    state.counters["load_avg"] = median(loads);
    state.SetLabel((QString::fromLatin1(BenchLoad::name(kind)) + QStringLiteral(", ") + photoLabel(path)).toStdString());
}

// File › Open, round by round: the controller's dialog shown, the photo
// chosen in it and Open pressed; the longest gap of the event loop from the
// press to the new window's full-quality canvas. The window closes before the
// next round.
void BM_OpenFromTheDialog(benchmark::State& state, const QString& path)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    controller->setAlertPresenter(fixture().alerts);
    controller->setDocumentSettings(fixture().settings, QMRAnalytics::sharedAnalytics());
    controller->setWindowFactory(XSDocumentWindowController::windowFactory(nullptr));
    const auto shownDialog = []() -> QFileDialog* {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    };
    std::vector<double> gaps, busy, fulls;
    for (auto _ : state) {
        state.PauseTiming();
        controller->openDocument();
        QFileDialog* dialog = shownDialog();
        if (!dialog) {
            state.SkipWithError("the open dialog did not show");
            break;
        }
        dialog->selectFile(path);
        for (int i = 0; i < 20; ++i) // the dialog settles on the photo's folder
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QList<XSDocument*> before = controller->documents();
        state.ResumeTiming();

        QElapsedTimer clock;
        EventLoopGapProbe probe;
        clock.start();
        probe.start();
        static_cast<QDialog*>(dialog)->accept(); // the Open button
        probe.turn();
        XSDocument* opened = nullptr;
        for (XSDocument* document : controller->documents())
            if (!before.contains(document))
                opened = document;
        std::shared_ptr<QMImage> photo;
        GMDesignView* canvas = nullptr;
        if (opened && opened->window()) {
            photo = opened->docTemplate()->imageLayer() ? opened->docTemplate()->imageLayer()->image() : nullptr;
            canvas = XSDocumentWindowController::controllerForWindow(opened->window())->mainLayoutViewController()->designView();
        }
        if (!photo || !canvas) {
            probe.stop();
            state.SkipWithError("the photo did not open in a window of its own");
            break;
        }
        QEventLoop loop;
        const auto connection = QObject::connect(canvas, &GMDesignView::designDrawn, [&](bool highQuality) {
            if (highQuality && fullyLoaded(*photo))
                loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        probe.stop();
        QObject::disconnect(connection);
        gaps.push_back(probe.longestMs());
        busy.push_back(probe.busiestMs());
        fulls.push_back(clock.nsecsElapsed() / 1e6);

        state.PauseTiming();
        opened->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the window and document go
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    for (QWidget* window : QApplication::topLevelWidgets()) // as at quitting
        if (qobject_cast<QFileDialog*>(window))
            delete window;
    if (gaps.empty())
        return;
    state.counters["longest_gap_median_ms"] = median(gaps);
    state.counters["longest_gap_max_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["longest_busy_max_ms"] = *std::max_element(busy.begin(), busy.end());
    state.counters["full_quality_ms"] = median(fulls);
    state.counters["load_avg"] = BenchLoad::loadAverage();
    state.SetLabel(photoLabel(path).toStdString());
}

// The largest photo: a real one when there are, else the largest written here.
QString largestPhoto()
{
    const QStringList real = realPhotos();
    return real.isEmpty() ? fixture().photos[1] : real.last();
}

} // namespace

const BenchMain preparation(
    [] {
        useHomeOfItsOwn();
        QApplication::setOrganizationName(QStringLiteral("GildmarkBench"));
        fixture();
        for (const QString& path : realPhotos())
            benchmark::RegisterBenchmark(("BM_OpenRealPhotoInWindow/" + QFileInfo(path).fileName()).toStdString().c_str(),
                                         BM_OpenRealPhotoInWindow, path)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        const QString largest = largestPhoto();
        benchmark::RegisterBenchmark("BM_OpenFromTheDialog", BM_OpenFromTheDialog, largest)
            ->Iterations(6)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (auto kind : {BenchLoad::Kind::None, BenchLoad::Kind::BusyProcesses, BenchLoad::Kind::ParallelBuild})
            benchmark::RegisterBenchmark(
                ("BM_OpenPhotoBesideLoad/" + QString::fromLatin1(BenchLoad::name(kind)).replace(' ', '_'))
                    .toStdString()
                    .c_str(),
                BM_OpenPhotoBesideLoad, largest, kind)
                ->Iterations(6)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        std::fprintf(stderr, "%d cores, real photos: %s\n", QThread::idealThreadCount(),
                     qPrintable(realPhotos().join(QStringLiteral(", "))));
    },
    [] { delete fixture().document; }); // its window goes with it, before the application
