#!/usr/bin/env bash
# Runs the window's responsiveness benchmarks, each with the longest gap of
# the main thread's event loop and the load average beside every figure:
#  - OpenPhotoBench: opening photos into a window (the real photos of the
#    folder given, then the largest of them quiet, beside a busy process per
#    core and beside a parallel build, each round against an idle probe;
#    File › Open through the open dialog into a new window);
#  - ShareBench: the share click, Copy and a paste by another program, Open
#    in Viewer, on the largest photo framed;
#  - StartupBench: start-up to the first window, also on the largest photo.
#
#   bench/responsiveness.sh [photo folder] [build folder (default: build)]
#
# The photo folder holds camera JPEGs (24 and 100 megapixels); without it the
# benchmarks write photo-like pictures of those sizes. X11=1 runs them on an
# X server of their own (Xvfb, from Debian's xvfb) instead of offscreen.
# FILTER narrows the benchmarks run (Google Benchmark's --benchmark_filter).
set -euo pipefail

photos=${1:-}
build=${2:-build}
for name in OpenPhotoBench ShareBench StartupBench gildmark; do
  [ -x "$build/bin/$name" ] || {
    echo "build it first: cmake --build $build --target OpenPhotoBench ShareBench StartupBench gildmark" >&2
    exit 2
  }
done
[ -z "$photos" ] || export GILDMARK_BENCH_PHOTOS=$(cd "$photos" && pwd)

if [ "${X11:-0}" = 1 ]; then
  command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp &
  xvfb=$!
  trap 'kill $xvfb' EXIT
  sleep 1
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in OpenPhotoBench ShareBench StartupBench; do
  "$build/bin/$name" --benchmark_filter="${FILTER:-.}" --benchmark_counters_tabular=true
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
