#pragma once

#include <functional>

// The one main of every benchmark program (BenchMain.cpp): an application on
// the offscreen platform in the Fusion style, Google Benchmark's flags (an
// unknown flag ends the run), then the program's preparation, if it names
// one, the benchmarks and the program's closing step.
class BenchMain {
public:
    // Named once per benchmark program, as a global. The preparation runs
    // after the flags are read and before the first benchmark (fixtures built
    // before any clock runs, the machine's figures printed); the closing step
    // after the last one, while the application still runs (figures compared,
    // fixtures with windows let go).
    explicit BenchMain(std::function<void()> preparation, std::function<void()> closing = {});
};
