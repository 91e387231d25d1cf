#!/bin/sh
# Configures and builds Quillmere into ./build (or the folder given as $BUILD_DIR).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
    # Paths below the checkout are hashed relative to it, so every checkout shares the cache.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}" CCACHE_NOHASHDIR=1
    LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} $LAUNCHER "$@" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
