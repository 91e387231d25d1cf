#!/bin/sh
# Installs the build into a temporary DESTDIR, checks the installed files with
# their validators, then converts a fixture with the installed quillmere-batch:
# its settings and list file go to the user's configuration folder, nothing
# beside the executable.
#   install-layout.sh BUILD_DIR MEDIA_DIR
set -eu
BUILD=$1
MEDIA=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$TMP/root" cmake --install "$BUILD" --prefix /usr >"$TMP/install.log" 2>&1 ||
    { cat "$TMP/install.log" >&2; fail "cmake --install failed"; }
R="$TMP/root/usr"
for f in bin/quillmere bin/quillmere-batch share/quillmere/quillmere.dat \
         share/applications/org.quillmere.Quillmere.desktop share/dbus-1/services/org.quillmere.Quillmere.service \
         share/icons/hicolor/scalable/apps/org.quillmere.Quillmere.svg \
         share/metainfo/org.quillmere.Quillmere.metainfo.xml \
         share/quillmere/quillmere.html share/quillmere/translations/quillmere_de.qm \
         share/man/man1/quillmere.1.gz share/man/man1/quillmere-batch.1.gz \
         share/doc/quillmere/copyright share/doc/quillmere/changelog.Debian.gz share/doc/quillmere/changelog.gz \
         share/doc/quillmere/examples/slurm/convert.sh; do
    [ -f "$R/$f" ] || fail "not installed: $f (installed: $(cd "$R" && find . -type f | sort | tr '\n' ' '))"
done
[ -x "$R/bin/quillmere" ] && [ -x "$R/bin/quillmere-batch" ] || fail "programs not executable"

said=$(desktop-file-validate "$R/share/applications/org.quillmere.Quillmere.desktop" 2>&1) && [ -z "$said" ] || fail "desktop entry: $said"
# The desktop starts the installed program by its path when the entry is opened.
grep -qx "Exec=/usr/bin/quillmere" "$R/share/dbus-1/services/org.quillmere.Quillmere.service" || fail "D-Bus service: $(cat "$R/share/dbus-1/services/org.quillmere.Quillmere.service")"
appstreamcli validate --no-net --strict "$R/share/metainfo/org.quillmere.Quillmere.metainfo.xml" || fail "metainfo"
for page in quillmere quillmere-batch; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$R/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page $page: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$R/share/man/man1/$page.1.gz" 2>/dev/null | grep -q 'XDG_CONFIG_HOME/quillmere' ||
        fail "man page $page does not say where the files live"
done

bin_before=$(ls -A "$R/bin")
mkdir "$TMP/media" "$TMP/home" "$TMP/config" "$TMP/cache" "$TMP/state"
cp "$MEDIA/clip.avi" "$TMP/media/one film.avi"
source_hash=$(sha1sum <"$TMP/media/one film.avi")
status=0
out=$(cd "$TMP" && env HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/config" XDG_CACHE_HOME="$TMP/cache" XDG_STATE_HOME="$TMP/state" \
      "$R/bin/quillmere-batch" --records "$TMP/media/one film.avi" 2>&1 </dev/null) || status=$?
said="status $status, the program said: $out"
[ "$status" -eq 0 ] || fail "conversion: $said"
[ "$out" = "$TMP/media/one film.avi -> $TMP/media/one film.mp3" ] || fail "result line: $said"
[ -s "$TMP/media/one film.mp3" ] || fail "no MP3: $said"
[ "$(sha1sum <"$TMP/media/one film.avi")" = "$source_hash" ] || fail "source changed"
[ "$(ls -A "$TMP/media" | tr '\n' '|')" = "one film.avi|one film.mp3|" ] || fail "left in the media folder: $(ls -A "$TMP/media")"
ini="$TMP/config/quillmere/quillmere.ini"
[ -f "$ini" ] || fail "no settings file in the configuration folder: $said"
grep -q '^\[System\]' "$ini" && grep -q '^Priority=' "$ini" && grep -q '^\[General\]' "$ini" ||
    fail "settings file without the defaults: $(cat "$ini")"
[ -f "$TMP/config/quillmere/quillmere.lst" ] || fail "no list file in the configuration folder"
[ "$(ls -A "$R/bin")" = "$bin_before" ] || fail "written beside the executable: $(ls -A "$R/bin")"
[ -z "$(ls -A "$TMP/home")" ] || fail "written to HOME: $(find "$TMP/home")"
# The run's journal of temporary files goes with a clean end; its folder stays.
[ -z "$(ls -A "$TMP/state/quillmere")" ] || fail "journal left: $(find "$TMP/state")"

# Without XDG_CONFIG_HOME the files go to ~/.config/quillmere.
status=0
out=$(env -u XDG_CONFIG_HOME HOME="$TMP/home" XDG_CACHE_HOME="$TMP/cache" \
      "$R/bin/quillmere-batch" --records "$TMP/media/missing.avi" 2>&1 </dev/null) || status=$?
[ "$status" -eq 1 ] || fail "missing source: status $status, the program said: $out"
[ -f "$TMP/home/.config/quillmere/quillmere.ini" ] || fail "no ~/.config/quillmere/quillmere.ini: $out"
[ "$(ls -A "$R/bin")" = "$bin_before" ] || fail "written beside the executable: $(ls -A "$R/bin")"
echo "installed copy keeps its files in the configuration folder"
