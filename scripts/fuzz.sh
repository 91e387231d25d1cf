#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# New inputs that grow coverage go to a scratch corpus in the build folder; the
# checked-in corpus (tests/fuzz/corpus/<name>) is only read. A failing input is
# kept in the build folder's artifacts/ and named in the output.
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
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" --target $TARGETS --parallel "$(nproc)"

passed=0
failed=0
artifacts="$BUILD_DIR/artifacts"
mkdir -p "$artifacts"
for t in $TARGETS; do
    corpus="tests/fuzz/corpus/${t#fuzz_}"
    scratch="$BUILD_DIR/corpus/${t#fuzz_}"
    log="$BUILD_DIR/$t.log"
    mkdir -p "$scratch"
    rm -f "$artifacts/$t-"*
    echo "== $t for ${SECONDS_EACH}s"
    status=0
    "$BUILD_DIR/bin/$t" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$t-" "$scratch" "$corpus" >"$log" 2>&1 || status=$?
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
    echo "corpus: $(find "$scratch" "$corpus" -type f | wc -l) inputs"
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "$t failed (status $status):"
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" || tail -20 "$log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
