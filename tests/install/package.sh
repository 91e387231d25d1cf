#!/bin/sh
# Makes the Debian package of the build with the package script, lints it, checks
# its dependencies and files, unpacks it into a scratch root and runs both
# programs from there.
#   package.sh SOURCE_DIR BUILD_DIR
set -eu
SRC=$1
BUILD=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$(BUILD_DIR="$BUILD" "$SRC/scripts/package.sh" --no-build "$TMP") || fail "package script failed"
[ -f "$deb" ] || fail "no package: $deb"
case "$(basename "$deb")" in quillmere_1.1-1_*.deb) ;; *) fail "package name: $deb" ;; esac
info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info"

# No error and no warning; of the informational tags, none about hardening.
if command -v lintian >/dev/null 2>&1; then
    status=0
    lint=$(lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" 2>&1) || status=$?
    [ "$status" -eq 0 ] || fail "lintian (status $status): $lint"
    hardening=$(echo "$lint" | grep 'hardening-' || true)
    [ -z "$hardening" ] || fail "built without Debian's hardening flags: $hardening"
    echo "lintian: ${lint:-clean}"
else
    echo "lintian is not installed: package not linted"
fi

depends=$(dpkg-deb --field "$deb" Depends)
for p in libqt6widgets6 libqt6svg6 qt6-qpa-plugins libgstreamer1.0-0 libgstreamer-plugins-base1.0-0 \
         gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly \
         gstreamer1.0-plugins-bad gstreamer1.0-libav lame fonts-liberation; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$p\( \|$\)" || fail "Depends lacks $p: $info"
done
[ "$(dpkg-deb --field "$deb" Package)" = quillmere ] || fail "package name field: $info"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for f in ./usr/bin/quillmere ./usr/bin/quillmere-batch ./usr/share/quillmere/quillmere.dat \
         ./usr/share/quillmere/quillmere.html ./usr/share/quillmere/translations/quillmere_de.qm \
         ./usr/share/applications/org.quillmere.Quillmere.desktop ./usr/share/dbus-1/services/org.quillmere.Quillmere.service \
         ./usr/share/icons/hicolor/scalable/apps/org.quillmere.Quillmere.svg \
         ./usr/share/metainfo/org.quillmere.Quillmere.metainfo.xml \
         ./usr/share/man/man1/quillmere.1.gz ./usr/share/man/man1/quillmere-batch.1.gz \
         ./usr/share/doc/quillmere/copyright ./usr/share/doc/quillmere/changelog.Debian.gz \
         ./usr/share/doc/quillmere/changelog.gz ./usr/share/doc/quillmere/examples/slurm/convert.sh; do
    echo "$contents" | grep -qx "$f" || fail "package lacks $f: $contents"
done
# Only the program's own files, nothing of the build or the tests.
extra=$(echo "$contents" | grep -v '/$' | grep -v -e '^./usr/bin/quillmere\(-batch\)\?$' -e '^./usr/share/' || true)
[ -z "$extra" ] || fail "package holds more: $extra"

dpkg-deb -x "$deb" "$TMP/root" || fail "dpkg-deb -x"
R="$TMP/root/usr"
# The changelog is the one of this version.
zcat "$R/share/doc/quillmere/changelog.Debian.gz" | head -n 1 | grep -q '^quillmere (1\.1-1) ' ||
    fail "changelog: $(zcat "$R/share/doc/quillmere/changelog.Debian.gz" | head -n 3)"

# Both programs answer --help and --version without a display.
for program in quillmere quillmere-batch; do
    for option in --help --version; do
        status=0
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$TMP" XDG_CONFIG_HOME="$TMP/config" \
              "$R/bin/$program" "$option" 2>&1 </dev/null) || status=$?
        [ "$status" -eq 0 ] || fail "$program $option: status $status, it said: $out"
        case "$option" in
        --version) echo "$out" | grep -q '1\.1' || fail "$program $option said: $out" ;;
        --help) echo "$out" | grep -q -- '--version' || fail "$program $option said: $out" ;;
        esac
    done
done

# The unpacked programs find their installed files.
mkdir -p "$TMP/config"
status=0
out=$(env HOME="$TMP" XDG_CONFIG_HOME="$TMP/config" XDG_CACHE_HOME="$TMP/cache" \
      "$R/bin/quillmere-batch" --records "$TMP/missing.avi" 2>&1 </dev/null) || status=$?
[ "$status" -eq 1 ] && [ "$out" = "$TMP/missing.avi: failed: No such file" ] || fail "unpacked program: status $status, it said: $out"
[ -f "$TMP/config/quillmere/quillmere.ini" ] || fail "unpacked program made no settings file: $out"
echo "package $(basename "$deb"): $depends"
