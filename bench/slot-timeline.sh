#!/bin/sh
# Each job slot's timeline, the cores' idle time, the batch's CPU and wall
# against ffmpeg in one pass, and the driver thread's longest stall, for the
# bench set (four 2-minute sources: AVI/MP3, WMV/WMA, MPEG/MP2, AVI/AC-3, pink
# noise) with default jobs, then for one 30-minute source and, with
# BENCH_TWO_HOURS=1, one 2-hour source. Figures only; sources kept in
# $BUILD_DIR/bench-media/timeline.
set -eu
cd "$(dirname "$0")/.."
BIN=$(cd "${BUILD_DIR:-build}" && pwd)/bin
MEDIA=$(cd "${BUILD_DIR:-build}" && pwd)/bench-media/timeline
[ -x "$BIN/slot_timeline_bench" ] || { echo "build slot_timeline_bench first" >&2; exit 1; }
mkdir -p "$MEDIA"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# source FILE SECONDS VIDEO-OPTIONS AUDIO-OPTIONS RATE
make_source() {
    [ -f "$1" ] && return 0
    # shellcheck disable=SC2086
    ff -f lavfi -i "testsrc=size=160x120:rate=25:duration=$2" \
       -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:r=$5:d=$2,pan=stereo|c0=c0|c1=c0" \
       $3 $4 -shortest "$1.part.${1##*.}" && mv "$1.part.${1##*.}" "$1"
}
make_source "$MEDIA/mp3.avi" 120 "-c:v mpeg4 -q:v 8" "-c:a libmp3lame -b:a 192k" 44100
make_source "$MEDIA/wma.wmv" 120 "-c:v wmv2 -b:v 300k" "-c:a wmav2 -b:a 128k" 44100
make_source "$MEDIA/mp2.mpg" 120 "-c:v mpeg1video -b:v 400k" "-c:a mp2 -b:a 224k -f mpeg" 48000
make_source "$MEDIA/ac3.avi" 120 "-c:v mpeg4 -q:v 8" "-c:a ac3 -b:a 192k" 48000
make_source "$MEDIA/long-30min.avi" 1800 "-c:v mpeg4 -q:v 8" "-c:a libmp3lame -b:a 192k" 44100
echo "== bench set, default jobs (load $(cut -d' ' -f1-3 /proc/loadavg))"
"$BIN/slot_timeline_bench" --ffmpeg "$MEDIA/mp3.avi" "$MEDIA/wma.wmv" "$MEDIA/mp2.mpg" "$MEDIA/ac3.avi"
echo "== 30-minute source (load $(cut -d' ' -f1-3 /proc/loadavg))"
"$BIN/slot_timeline_bench" --ffmpeg "$MEDIA/long-30min.avi"
if [ "${BENCH_TWO_HOURS:-0}" = 1 ]; then
    make_source "$MEDIA/long-2h.avi" 7200 "-c:v mpeg4 -q:v 8" "-c:a libmp3lame -b:a 192k" 44100
    echo "== 2-hour source (load $(cut -d' ' -f1-3 /proc/loadavg))"
    "$BIN/slot_timeline_bench" --ffmpeg "$MEDIA/long-2h.avi"
fi
