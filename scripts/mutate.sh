#!/bin/sh
# Runs the mutation test on more mutants than CI does.
#   scripts/mutate.sh [count] [first-seed]
# Mutant N is seed N: one seed reproduces one mutant (scripts/mutate.sh 1 N).
# Every mutant gets a line with its outcome and lengths (GStreamer's decoded,
# probed and declared, ffmpeg's, the MP3's); the last lines are the counts and
# the mutants that went wrong, which are also copied to BUILD_DIR/mutants/.
set -eu
cd "$(dirname "$0")/.."
COUNT=${1:-420}
SEED=${2:-1}
BUILD_DIR=${BUILD_DIR:-build}
[ -x "$BUILD_DIR/bin/tst_mutation" ] || { echo "Build first: BUILD_DIR=$BUILD_DIR ./scripts/build.sh" >&2; exit 2; }
KEEP="$BUILD_DIR/mutants"
rm -rf "$KEEP"
mkdir -p "$KEEP"
LOG="$BUILD_DIR/mutate.log"
status=0
# QtTest ends a test function after 5 minutes; a mutant takes well under a second.
export QTEST_FUNCTION_TIMEOUT=$(( (COUNT * 2 + 300) * 1000 ))
QT_QPA_PLATFORM=offscreen QUILLMERE_SOURCE_DIR="$PWD" QUILLMERE_BIN_DIR="$PWD/$BUILD_DIR/bin" \
    QUILLMERE_MUTANTS="$COUNT" QUILLMERE_MUTATION_SEED="$SEED" QUILLMERE_MUTATION_KEEP="$PWD/$KEEP" \
    nice -n 10 "$BUILD_DIR/bin/tst_mutation" -maxwarnings 0 mutants >"$LOG" 2>&1 || status=$?
sed -n 's/^QINFO  : TestMutation::mutants() //p' "$LOG"
sed -n 's/^QWARN  : TestMutation::mutants() /WRONG: /p' "$LOG"
echo "Full output: $LOG; failing mutants: $KEEP"
exit "$status"
