#include "BenchMain.h"

#include "WorkerThreads.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

std::function<void()>& preparation()
{
    static std::function<void()> step;
    return step;
}

std::function<void()>& closing()
{
    static std::function<void()> step;
    return step;
}

} // namespace

BenchMain::BenchMain(std::function<void()> preparationStep, std::function<void()> closingStep)
{
    preparation() = std::move(preparationStep);
    closing() = std::move(closingStep);
}

int main(int argc, char** argv)
{
    // Offscreen unless a platform is asked for (the responsiveness
    // benchmarks also run on an X server).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // As the program does at start-up: Qt's pool made at the main thread's priority.
    WorkerThreads::prepareQtPool();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (preparation())
        preparation()();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (closing())
        closing()();
    return 0;
}
