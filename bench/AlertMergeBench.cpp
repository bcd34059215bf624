// Files that could not be opened, handed over while the alert about an
// earlier one is up (a second start given a folder of unreadable files, or
// many second starts one after another): every alert joins the box on screen.
// The road users take: GMDocumentController::openFiles with the program's
// MessageBoxAlertPresenter, from the call until the box says it for all of
// them, for
//  - one hand-over of N paths (N = 10, 100, 1000), and
//  - N hand-overs of one path each, one per turn of the event loop;
// with the wall and CPU time per path (target: flat in N, the cost of one
// more alert never grows with the alerts already joined) and the longest gap
// between two turns of the event loop (target: none over 50 ms).
#include "BenchMain.h"
#include "AppDelegate.h"
#include "AppSettings.h"
#include "QMRAnalytics.h"
#include "EventLoopGapProbe.h"
#include "GMDocumentController.h"
#include "MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir made;
    return made;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Serves the event loop until the condition holds.
void serveUntil(const std::function<bool()>& condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void handOver(benchmark::State& state, bool onePerTurn)
{
    const int count = int(state.range(0));
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << folder().filePath(QStringLiteral("unreadable-%1.jpg").arg(i)); // none is there
    const QString said = QStringLiteral("%1 files could not be opened").arg(count + 1);
    double wall = 0, cpu = 0, longestGap = 0;
    static AppSettings settings; // outlives the documents the controller keeps
    controller->setDocumentSettings(settings, QMRAnalytics::sharedAnalytics());
    for (auto _ : state) {
        auto presenter = std::make_shared<MessageBoxAlertPresenter>();
        controller->setAlertPresenter(*presenter);
        controller->openFiles({folder().filePath(QStringLiteral("first.jpg"))});
        serveUntil([&] { return presenter->currentBox() && presenter->currentBox()->isVisible(); });

        EventLoopGapProbe gaps;
        QElapsedTimer clock;
        const double cpuBefore = threadCpuSeconds();
        clock.start();
        gaps.start();
        if (onePerTurn) {
            for (const QString& path : std::as_const(paths)) {
                QTimer::singleShot(0, controller, [controller, path] { controller->openFiles({path}); });
            }
        } else {
            controller->openFiles(paths);
            gaps.turn(); // the hand-over held the loop this long
        }
        serveUntil([&] { return presenter->currentBox()->text() == said; });
        gaps.stop();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += threadCpuSeconds() - cpuBefore;
        longestGap = std::max(longestGap, gaps.longestMs());

        presenter->currentBox()->buttons().first()->click();
        serveUntil([&] { return !presenter->currentBox(); });
    }
    const double rounds = double(state.iterations());
    state.counters["wall_us_per_path"] = wall / rounds / count * 1e6;
    state.counters["cpu_us_per_path"] = cpu / rounds / count * 1e6;
    state.counters["longest_gap_ms"] = longestGap;
}

void BM_HandOverOfNPathsWhileAnAlertIsUp(benchmark::State& state)
{
    handOver(state, false);
}

void BM_NHandOversOfOnePathWhileAnAlertIsUp(benchmark::State& state)
{
    handOver(state, true);
}

BENCHMARK(BM_HandOverOfNPathsWhileAnAlertIsUp)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NHandOversOfOnePathWhileAnAlertIsUp)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void printLoad()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::fflush(stdout);
}

const BenchMain kMain(
    [] {
        printLoad();
    },
    [] {
        printLoad();
        GMDocumentController::sharedDocumentController()->closeAllDocuments();
    });

} // namespace
