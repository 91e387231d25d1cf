#!/bin/sh
# Makes the benchmark sources: ten 3-minute files (4 AVI, 3 WMV, 3 MPEG) in
# OUT/long and twenty 5-second clips (7 AVI, 7 WMV, 6 MPEG) in OUT/clips.
# Each has a small test picture and a stereo sound track of drifting tones over
# a little noise, so that lame has something like music to work on.
# Usage: make-media.sh OUT. Kept until this script changes.
set -eu
OUT=${1:?output folder}
STAMP="$OUT/.made-by-$(cksum < "$0" | cut -d' ' -f1)"
[ -f "$STAMP" ] && exit 0
rm -rf "$OUT/long" "$OUT/clips"
mkdir -p "$OUT/long" "$OUT/clips"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# make FILE SECONDS KIND INDEX
make() {
    f=$1 d=$2 kind=$3 k=$4
    a=$((180 + 23 * k)) b=$((440 + 37 * k)) c=$((660 + 29 * k))
    left="0.22*sin(2*PI*$a*t+3*sin(2*PI*0.7*t))*(0.6+0.4*sin(2*PI*0.5*t))+0.14*sin(2*PI*$b*t)*(0.5+0.5*sin(2*PI*3*t))+0.06*(2*random(0)-1)"
    right="0.22*sin(2*PI*$c*t+2*sin(2*PI*0.9*t))*(0.6+0.4*cos(2*PI*0.4*t))+0.14*sin(2*PI*$((b * 3 / 2))*t)*(0.5+0.5*cos(2*PI*2*t))+0.06*(2*random(1)-1)"
    case $kind in
    avi) rate=44100 video="-c:v mpeg4 -q:v 8" audio="-c:a libmp3lame -b:a 192k" ;;
    wmv) rate=44100 video="-c:v wmv2 -b:v 600k" audio="-c:a wmav2 -b:a 128k" ;;
    mpg) rate=48000 video="-c:v mpeg1video -b:v 900k" audio="-c:a mp2 -b:a 224k -f mpeg" ;;
    esac
    # shellcheck disable=SC2086
    ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=$d" \
       -f lavfi -i "aevalsrc=$left|$right:s=$rate:d=$d" \
       $video $audio "$f"
}

# Two at a time (the machine has two cores); any failure fails the whole run.
PIDS=""
bg() { "$@" & PIDS="$PIDS $!"; }
join() { for p in $PIDS; do wait "$p"; done; PIDS=""; }
for k in 0 1 2 3 4 5 6 7 8 9; do
    case $k in 0|3|6|9) kind=avi ;; 1|4|7) kind=wmv ;; *) kind=mpg ;; esac
    bg make "$OUT/long/long-$k.$kind" 180 "$kind" "$k"
    [ $((k % 2)) -eq 1 ] && join
done
for k in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19; do
    case $((k % 3)) in 0) kind=avi ;; 1) kind=wmv ;; *) kind=mpg ;; esac
    bg make "$OUT/clips/clip-$(printf %02d "$k").$kind" 5 "$kind" "$k"
    [ $((k % 2)) -eq 1 ] && join
done
rm -f "$OUT"/.made-by-*
touch "$STAMP"
