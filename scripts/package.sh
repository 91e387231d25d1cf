#!/bin/sh
# Builds Quillmere and makes its Debian package (quillmere_VERSION_ARCH.deb).
#   scripts/package.sh [--no-build] [OUTPUT_DIR]
# OUTPUT_DIR defaults to the build folder ($BUILD_DIR, default build);
# --no-build packages the build as it stands.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
build=yes
if [ "${1-}" = "--no-build" ]; then
    build=no
    shift
fi
OUT=${1:-$BUILD_DIR}
if [ "$build" = yes ]; then
    ./scripts/setup.sh
    ./scripts/build.sh
fi
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
cd "$BUILD_DIR"
cpack -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1 || { cat "$OUT/cpack.log" >&2; exit 1; }
rm -rf "$OUT/_CPack_Packages"
ls "$OUT"/quillmere_*.deb
