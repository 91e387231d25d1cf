#!/bin/sh
# Makes the Debian package of the build with the package script and checks its
# dependencies and files (it is not installed).
#   package.sh SOURCE_DIR BUILD_DIR
set -eu
SRC=$1
BUILD=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$(BUILD_DIR="$BUILD" "$SRC/scripts/package.sh" --no-build "$TMP") || fail "package script failed"
[ -f "$deb" ] || fail "no package: $deb"
case "$(basename "$deb")" in quillmere_1.1_*.deb) ;; *) fail "package name: $deb" ;; esac
info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info"
depends=$(dpkg-deb --field "$deb" Depends)
for p in libqt6widgets6 qt6-qpa-plugins libgstreamer1.0-0 libgstreamer-plugins-base1.0-0 \
         gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly \
         gstreamer1.0-plugins-bad gstreamer1.0-libav lame; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$p\( \|$\)" || fail "Depends lacks $p: $info"
done
[ "$(dpkg-deb --field "$deb" Package)" = quillmere ] || fail "package name field: $info"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for f in ./usr/bin/quillmere ./usr/bin/quillmere-batch ./usr/share/quillmere/quillmere.dat \
         ./usr/share/applications/org.quillmere.Quillmere.desktop \
         ./usr/share/icons/hicolor/scalable/apps/org.quillmere.Quillmere.svg \
         ./usr/share/metainfo/org.quillmere.Quillmere.metainfo.xml \
         ./usr/share/man/man1/quillmere.1 ./usr/share/man/man1/quillmere-batch.1 \
         ./usr/share/doc/quillmere/quillmere.html; do
    echo "$contents" | grep -qx "$f" || fail "package lacks $f: $contents"
done
# Only the program's own files, nothing of the build or the tests.
extra=$(echo "$contents" | grep -v '/$' | grep -v -e '^./usr/bin/quillmere\(-batch\)\?$' -e '^./usr/share/' || true)
[ -z "$extra" ] || fail "package holds more: $extra"
# The unpacked programs find their installed files.
dpkg-deb -x "$deb" "$TMP/root" || fail "dpkg-deb -x"
mkdir "$TMP/config"
status=0
out=$(env HOME="$TMP" XDG_CONFIG_HOME="$TMP/config" XDG_CACHE_HOME="$TMP/cache" \
      "$TMP/root/usr/bin/quillmere-batch" --records "$TMP/missing.avi" 2>&1 </dev/null) || status=$?
[ "$status" -eq 1 ] && [ "$out" = "$TMP/missing.avi: failed: No such file" ] || fail "unpacked program: status $status, it said: $out"
[ -f "$TMP/config/quillmere/quillmere.ini" ] || fail "unpacked program made no settings file: $out"
echo "package $(basename "$deb"): $depends"
