#!/bin/sh
# Builds a debug copy with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs the whole suite on it. Slower than scripts/test.sh.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=build-asan BUILD_TYPE=Debug ./scripts/build.sh -DQUILLMERE_SANITIZE=ON
cd build-asan
# GLib keeps a few allocations for the life of the process; they are not ours.
export LSAN_OPTIONS="suppressions=$(pwd)/../tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j "$(nproc)"
