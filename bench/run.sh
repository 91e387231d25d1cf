#!/bin/sh
# Builds Quillmere and runs the benchmarks; each prints a compact table.
#   bench/run.sh              (BENCH_RUNS=3 repetitions; BUILD_DIR=build)
# bench/floor.sh prints the table of the conversion against ffmpeg and lame and
# of the window's stalls; BENCH_BEFORE_COMMIT=<commit> adds an older build's
# figures beside today's, BENCH_QUICK=1 makes it a quick check.
# Figures only: nothing here passes or fails on a time. Run on a quiet machine.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build} ./scripts/build.sh >/dev/null
sh bench/driver-overhead.sh
sh bench/vs-others.sh
sh bench/targets.sh
sh bench/conversion-cost.sh
sh bench/floor.sh
