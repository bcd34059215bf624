// Share on a framed photo in a document window (a colour mat inside a
// moulding), at the share's size from the preferences (the photo's own), the
// event loop running as in the application and EventLoopGapProbe measuring
// the longest gap between its turns (goal: none over 50 ms):
//  - the share click: from pressing Share to the services' menu, the busy
//    overlay painting meanwhile;
//  - Copy: from choosing it to the clipboard holding the picture, and then a
//    paste by another program: what the clipboard's owner does on its main
//    thread to answer it (PNG bytes handed over; a picture given to the
//    clipboard as an image is encoded as PNG on the main thread, as Qt's
//    clipboard does for a paste);
//  - Open in Viewer: from choosing it to the picture written and handed to
//    the desktop.
// The photo is the largest JPEG of the folder GILDMARK_BENCH_PHOTOS names (a
// 100-megapixel camera photo), else a 100-megapixel picture written here. The
// load average is given beside each figure.
#include "BenchMain.h"

#include "AppDelegate.h"
#include "AppSettings.h"
#include "QMRAnalytics.h"
#include "BenchLibraryFrame.h"
#include "BenchHome.h"
#include "BenchLoad.h"
#include "BenchPictures.h"
#include "EventLoopGapProbe.h"
#include "GMBottomBarViewController.h"
#include "GMMainLayoutViewController.h"
#include "MessageBoxAlertPresenter.h"
#include "SharingServicePicker.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QImageWriter>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

struct Fixture {
    QTemporaryDir dir;
    MessageBoxAlertPresenter alerts;
    AppSettings settings;
    QString photo;
    XSDocument* document = nullptr;
    GMBottomBarViewController* bar = nullptr;
};

QString benchPhoto(const QString& folder)
{
    const QString real = qEnvironmentVariable("GILDMARK_BENCH_PHOTOS");
    if (!real.isEmpty()) {
        const QFileInfoList files =
            QDir(real).entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Size);
        if (!files.isEmpty())
            return files.first().absoluteFilePath();
    }
    const QString path = folder + QStringLiteral("/photo-100mp.jpg");
    photoLikePicture(12248, 8165).save(path, "JPEG", 90);
    return path;
}

void settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

Fixture& fixture()
{
    static Fixture* f = nullptr;
    if (f)
        return *f;
    f = new Fixture;
    f->photo = benchPhoto(f->dir.path());
    f->document = new XSDocument(f->alerts, f->settings, QMRAnalytics::sharedAnalytics());
    f->document->readStartupImage();
    f->document->makeWindowControllers(XSDocumentWindowController::windowFactory(nullptr));
    QWidget* window = f->document->window();
    window->resize(1280, 820);
    f->document->showWindows();
    GMMainLayoutViewController* layout = XSDocumentWindowController::controllerForWindow(window)->mainLayoutViewController();
    layout->replaceImageWithFile(f->photo);
    BenchLibraryFrame::frameWithMatAndMoulding(*f->document->docTemplate(), f->dir.path());
    f->bar = layout->bottomBarViewController();
    // The whole photo loaded and drawn.
    settle(8000);
    return *f;
}

// Runs the event loop until the condition holds (at most a minute), the
// probe measuring the gaps meanwhile.
bool runUntil(EventLoopGapProbe& gaps, const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.elapsed() > 60000)
            loop.quit();
    });
    check.start(1);
    if (!condition())
        loop.exec();
    gaps.stop();
    return condition();
}

// Presses Share and waits for the services' menu; answers the picker.
SharingServicePicker* share(EventLoopGapProbe& gaps, double* ms)
{
    Fixture& f = fixture();
    QPointer<SharingServicePicker> shown;
    const auto connection = QObject::connect(f.bar, &GMBottomBarViewController::sharingPickerShown,
                                             [&](SharingServicePicker* picker) { shown = picker; });
    QElapsedTimer clock;
    clock.start();
    gaps.start();
    f.bar->shareButtonPressed();
    gaps.turn();
    runUntil(gaps, [&] { return !shown.isNull(); });
    *ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return shown;
}

int serviceIndex(SharingServicePicker* picker, const QString& title)
{
    const auto services = picker->services();
    for (int i = 0; i < services.size(); ++i)
        if (services[i]->title() == title)
            return i;
    return -1;
}

void BM_ShareClick(benchmark::State& state)
{
    double longest = 0, busiest = 0, total = 0;
    for (auto _ : state) {
        EventLoopGapProbe gaps;
        double ms = 0;
        SharingServicePicker* picker = share(gaps, &ms);
        if (!picker) {
            state.SkipWithError("no services were offered");
            break;
        }
        longest = std::max(longest, gaps.longestMs());
        busiest = std::max(busiest, gaps.busiestMs());
        total += ms;
        picker->menu()->close();
        settle(300);
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["longest_busy_ms"] = busiest;
    state.counters["to_menu_ms"] = total / std::max<double>(1, double(state.iterations()));
    state.counters["load_avg"] = BenchLoad::loadAverage();
    state.SetLabel(QFileInfo(fixture().photo).fileName().toStdString());
}
BENCHMARK(BM_ShareClick)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the clipboard's owner does on its main thread when another program
// pastes: hands over PNG bytes, or encodes a picture as PNG (Qt's clipboard
// for a picture given as an image).
qsizetype answerPaste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return 0;
    if (data->hasFormat(QStringLiteral("image/png")))
        return data->data(QStringLiteral("image/png")).size();
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes.size();
}

void BM_CopyThenPaste(benchmark::State& state)
{
    double copyLongest = 0, pasteLongest = 0, copyMs = 0;
    qsizetype pasted = 0;
    for (auto _ : state) {
        EventLoopGapProbe shareGaps;
        double ms = 0;
        SharingServicePicker* picker = share(shareGaps, &ms);
        const int copy = picker ? serviceIndex(picker, QStringLiteral("Copy")) : -1;
        if (copy < 0) {
            state.SkipWithError("Copy was not offered");
            break;
        }
        QGuiApplication::clipboard()->clear();
        bool done = false;
        QObject::connect(picker, &QObject::destroyed, [&] { done = true; }); // once the service ended
        EventLoopGapProbe gaps;
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        picker->performService(copy);
        gaps.turn();
        runUntil(gaps, [&] { return done; });
        copyMs += clock.nsecsElapsed() / 1e6;
        copyLongest = std::max(copyLongest, gaps.longestMs());

        EventLoopGapProbe paste;
        paste.start();
        QTimer::singleShot(0, [&] { pasted = answerPaste(); });
        settle(200);
        paste.stop();
        pasteLongest = std::max(pasteLongest, paste.longestMs());
        settle(300);
    }
    state.counters["copy_longest_gap_ms"] = copyLongest;
    state.counters["copy_ms"] = copyMs / std::max<double>(1, double(state.iterations()));
    state.counters["paste_longest_gap_ms"] = pasteLongest;
    state.counters["pasted_mb"] = pasted / 1e6;
    state.counters["load_avg"] = BenchLoad::loadAverage();
    state.SetLabel(QFileInfo(fixture().photo).fileName().toStdString());
}
BENCHMARK(BM_CopyThenPaste)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenInViewer(benchmark::State& state)
{
    double longest = 0, total = 0;
    for (auto _ : state) {
        EventLoopGapProbe shareGaps;
        double ms = 0;
        SharingServicePicker* picker = share(shareGaps, &ms);
        const int open = picker ? serviceIndex(picker, QStringLiteral("Open in Viewer")) : -1;
        if (open < 0) {
            state.SkipWithError("Open in Viewer was not offered");
            break;
        }
        bool done = false;
        QObject::connect(picker, &QObject::destroyed, [&] { done = true; });
        EventLoopGapProbe gaps;
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        picker->performService(open);
        gaps.turn();
        runUntil(gaps, [&] { return done; });
        total += clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, gaps.longestMs());
        settle(300);
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["to_viewer_ms"] = total / std::max<double>(1, double(state.iterations()));
    state.counters["load_avg"] = BenchLoad::loadAverage();
    state.SetLabel(QFileInfo(fixture().photo).fileName().toStdString());
}
BENCHMARK(BM_OpenInViewer)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

const BenchMain preparation(
    [] {
        useHomeOfItsOwn();
        QApplication::setOrganizationName(QStringLiteral("GildmarkBench"));
        fixture();
        std::fprintf(stderr, "%d cores, photo %s (%d x %d)\n", QThread::idealThreadCount(),
                     qPrintable(fixture().photo), QImageReader(fixture().photo).size().width(),
                     QImageReader(fixture().photo).size().height());
    },
    [] { delete fixture().document; });
