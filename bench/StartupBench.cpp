// Start-up of the real program on the offscreen platform: from starting the
// process to its first document window being exposed with the start-up photo.
//  - first run: a fresh data and settings folder (target: under 3 s);
//  - later run: the same folders again (target: under 1 s).
// The program reports the exposure itself (GILDMARK_STARTUP_PROBE=quit) and
// then quits cleanly.
#include "BenchMain.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QString program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gildmark"));
}

// Starts the program with its own folders under home; answers the
// milliseconds to the first exposed window, or a negative value on failure.
double startOnce(const QString& home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("GILDMARK_STARTUP_PROBE"), QStringLiteral("quit"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program(), {});
    if (!process.waitForStarted(10000))
        return -1;
    QByteArray output;
    double exposed = -1;
    while (clock.elapsed() < 30000) {
        if (!process.waitForReadyRead(30000 - int(clock.elapsed())))
            break;
        output += process.readAllStandardOutput();
        if (output.contains("exposed ")) {
            exposed = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!process.waitForFinished(10000))
        process.kill();
    return exposed;
}

void BM_StartupToFirstWindow(benchmark::State& state)
{
    const bool firstRun = state.range(0) != 0;
    if (!QFileInfo(program()).isExecutable()) {
        state.SkipWithError("the gildmark program is not built");
        return;
    }
    QTemporaryDir warm;
    if (!firstRun && startOnce(warm.path()) < 0) { // the first run happens outside the timing
        state.SkipWithError("the program did not start");
        return;
    }
    double total = 0, worst = 0;
    for (auto _ : state) {
        QTemporaryDir fresh;
        const double ms = startOnce(firstRun ? fresh.path() : warm.path());
        if (ms < 0) {
            state.SkipWithError("no window was exposed");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
    state.SetLabel(firstRun ? "first run" : "later run");
}
BENCHMARK(BM_StartupToFirstWindow)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

const BenchMain preparation([] {
    std::fprintf(stderr, "%d cores\n", QThread::idealThreadCount());
});
