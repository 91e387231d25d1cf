#!/bin/sh
# Builds Quillmere and runs both benchmarks; each prints a compact table.
#   bench/run.sh              (BENCH_RUNS=3 repetitions; BUILD_DIR=build)
# Figures only: nothing here passes or fails on a time. Run on a quiet machine.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build} ./scripts/build.sh >/dev/null
sh bench/driver-overhead.sh
sh bench/vs-others.sh
sh bench/targets.sh
