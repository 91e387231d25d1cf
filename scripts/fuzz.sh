#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# New inputs that grow coverage go to a scratch corpus; the checked-in corpus is only read.
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
[ $# -gt 0 ] && shift
TARGETS=${*:-"fuzz_profile fuzz_parser fuzz_cmdline"}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
# The targets write files; tmpfs keeps that from dominating the run.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMERE_FUZZ=ON -DQUILLMERE_TESTS=OFF >/dev/null
for t in $TARGETS; do
    [ -f "tests/fuzz/$t.cpp" ] || continue
    cmake --build "$BUILD_DIR" --target "$t" --parallel "$(nproc)"
    corpus="tests/fuzz/corpus/${t#fuzz_}"
    scratch="$BUILD_DIR/corpus/${t#fuzz_}"
    mkdir -p "$scratch"
    echo "== $t for ${SECONDS_EACH}s"
    "$BUILD_DIR/bin/$t" -max_total_time="$SECONDS_EACH" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$BUILD_DIR/" "$scratch" "$corpus" 2>&1 | grep -E 'stat::|Done|ERROR|SUMMARY|crash|Test unit' || true
    # A crash leaves an artifact and a non-zero status.
    if ls "$BUILD_DIR"/crash-* "$BUILD_DIR"/leak-* "$BUILD_DIR"/timeout-* >/dev/null 2>&1; then
        echo "$t found a failing input:"; ls "$BUILD_DIR"/crash-* "$BUILD_DIR"/leak-* "$BUILD_DIR"/timeout-* 2>/dev/null
        exit 1
    fi
done
