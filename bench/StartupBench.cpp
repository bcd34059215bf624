// Start-up of the real program on the offscreen platform: from starting the
// process to its first document window being exposed with the start-up photo.
//  - first run: a fresh data and settings folder (target: under 3 s);
//  - later run: the same folders again (target: under 1 s);
//  - a later run on a 100-megapixel photo.
// The program reports the exposure itself (GILDMARK_STARTUP_PROBE=quit) and
// then quits cleanly.
#include "BenchMain.h"
#include "BenchPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>

namespace {

QString program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gildmark"));
}

// Starts the program with its own folders under home (on the photos given);
// answers the milliseconds to the first exposed window, or a negative value
// on failure.
double startOnce(const QString& home, const QStringList& photos = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Offscreen unless a platform is asked for (an X server).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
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
    process.start(program(), photos);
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

// A later run started on a large photo: the largest JPEG of the folder
// GILDMARK_BENCH_PHOTOS names (a 100-megapixel camera photo), else a
// 100-megapixel picture written here.
void BM_StartupOnLargePhoto(benchmark::State& state)
{
    if (!QFileInfo(program()).isExecutable()) {
        state.SkipWithError("the gildmark program is not built");
        return;
    }
    QTemporaryDir warm;
    QString photo;
    const QString real = qEnvironmentVariable("GILDMARK_BENCH_PHOTOS");
    if (!real.isEmpty()) {
        const QFileInfoList files =
            QDir(real).entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files, QDir::Size);
        if (!files.isEmpty())
            photo = files.first().absoluteFilePath();
    }
    if (photo.isEmpty()) {
        photo = warm.filePath(QStringLiteral("photo-100mp.jpg"));
        photoLikePicture(12248, 8165).save(photo, "JPEG", 90);
    }
    if (startOnce(warm.path()) < 0) {
        state.SkipWithError("the program did not start");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        const double ms = startOnce(warm.path(), {photo});
        if (ms < 0) {
            state.SkipWithError("no window was exposed");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        state.counters["load_avg"] = loadavg.readAll().split(' ').value(0).toDouble();
    state.SetLabel(QFileInfo(photo).fileName().toStdString());
}
BENCHMARK(BM_StartupOnLargePhoto)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

const BenchMain preparation([] {
    std::fprintf(stderr, "%d cores\n", QThread::idealThreadCount());
});
