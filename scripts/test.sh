#!/bin/sh
# Installs what Quillmere needs, builds it with its tests and runs them all,
# then runs each fuzz target for a few seconds on its corpus.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$(nproc)")
./scripts/fuzz.sh "${FUZZ_SECONDS:-5}"
