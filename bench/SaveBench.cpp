// The document's save on a 24-megapixel photo made here (6000 x 4000), framed
// with a colour mat and a moulding and saved at full size:
//  - from the Save (the chosen file handed to the document) to the file
//    written, with the event loop running as in the application, against the
//    engine's own export of the same design timed in the same run (target:
//    at most 1.2 times the engine's time);
//  - the longest gap between two turns of the event loop while the save runs
//    (target: at most 50 ms).
#include "BenchMain.h"
#include "AppDelegate.h"
#include "AppSettings.h"
#include "QMRAnalytics.h"
#include "GMImageLayer.h"
#include "GMSavePanelAccessoryViewController.h"
#include "GMTemplate.h"
#include "ImageProperties.h"
#include "MessageBoxAlertPresenter.h"
#include "QMImage.h"
#include "XSDocument.h"

#include "BenchLibraryFrame.h"
#include "BenchPictures.h"
#include "EventLoopGapProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Fixture {
    QTemporaryDir dir;
    MessageBoxAlertPresenter alerts;
    AppSettings settings;
    XSDocument* document = nullptr;
};

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* made = new Fixture;
        made->document = new XSDocument(made->alerts, made->settings, QMRAnalytics::sharedAnalytics());
        const GMTemplatePtr design = made->document->docTemplate();
        auto photo = std::make_shared<GMImageLayer>();
        photo->setImage(QMImage::initWithBitmapContext(photoLikePicture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied)));
        design->insertLayer(photo, 0);
        BenchLibraryFrame::frameWithMatAndMoulding(*design, made->dir.path());
        design->setMetadataValue(300, ImageProperties::kDPIWidth);
        design->setMetadataValue(300, ImageProperties::kDPIHeight);
        return made;
    }();
    return *f;
}

const char* typeIdentifier(int format)
{
    static const char* names[] = {"public.jpeg", "public.png", "public.tiff"};
    return names[format];
}

// The engine's own export of the design at its framed size, into a file.
bool engineExport(int format, const QString& path)
{
    const GMTemplatePtr design = fixture().document->docTemplate();
    auto image = design->newDataProvidedCGImageOfSize(
        design->sizeFromOriginal(), [](GMTemplate*, double) {}, [](GMTemplate*) { return false; });
    return image && design->writeToURL(QUrl::fromLocalFile(path), typeIdentifier(format), *image);
}

// The document's menu save with the event loop running; answers success and
// the longest gap between event-loop turns in milliseconds.
bool documentSave(int format, const QString& path, double* longestGapMs)
{
    XSDocument* document = fixture().document;
    GMSavePanelAccessoryViewController* options = document->savePanelAccessoryViewController();
    options->setTheTemplate(document->docTemplate());
    options->setFileFormatIndex(format);
    options->cancelDataOperation(); // no estimate competes with the save
    options->releaseDataOperation();

    QEventLoop loop;
    bool ok = false;
    EventLoopGapProbe gaps;
    gaps.start();
    document->writeToURL(QUrl::fromLocalFile(path), [&](bool saved) {
        ok = saved;
        loop.quit();
    });
    gaps.turn(); // the call itself blocks the loop too
    loop.exec();
    gaps.stop();
    *longestGapMs = gaps.longestMs();
    return ok;
}

// Both timed in turn in each iteration, so a busy machine slows both alike.
void BM_SaveOverEngineExport(benchmark::State& state)
{
    const int format = int(state.range(0));
    const QString enginePath = fixture().dir.filePath(QStringLiteral("engine-%1").arg(format));
    const QString savePath = fixture().dir.filePath(QStringLiteral("save-%1").arg(format));
    double engineSeconds = 0, saveSeconds = 0, longestGap = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!engineExport(format, enginePath)) {
            state.SkipWithError("engine export failed");
            break;
        }
        engineSeconds += timer.nsecsElapsed() / 1e9;
        double gap = 0;
        timer.restart();
        if (!documentSave(format, savePath, &gap)) {
            state.SkipWithError("save failed");
            break;
        }
        saveSeconds += timer.nsecsElapsed() / 1e9;
        longestGap = std::max(longestGap, gap);
    }
    const double n = double(state.iterations());
    state.counters["engine_ms"] = n > 0 ? engineSeconds / n * 1000 : 0;
    state.counters["save_ms"] = n > 0 ? saveSeconds / n * 1000 : 0;
    state.counters["save_over_engine"] = engineSeconds > 0 ? saveSeconds / engineSeconds : 0;
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["bytes"] = double(QFile(savePath).size());
    state.SetLabel(typeIdentifier(format));
}
BENCHMARK(BM_SaveOverEngineExport)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

const BenchMain preparation([] {
    QApplication::setOrganizationName(QStringLiteral("GildmarkBench"));
    const QSizeF size = fixture().document->docTemplate()->sizeFromOriginal();
    std::fprintf(stderr, "Save size %.0f x %.0f, %d cores\n", size.width(), size.height(), QThread::idealThreadCount());
});
