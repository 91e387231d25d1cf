#!/bin/sh
# Installs what Quillmere needs, builds it and starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
exec ./build/bin/quillmere
