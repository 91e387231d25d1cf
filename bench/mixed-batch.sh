#!/bin/sh
# A mixed batch (figures, not a test): eight sources of 1 to 10 minutes, listed
# so that the longest comes last. quillmere-batch with the default jobs against
# ffmpeg two at once taking the files in list order, each the next file as it
# becomes free (xargs -P 2). Starting the longest first, the batch should not
# end with one core busy and the other idle: target <= 0.90 of ffmpeg's wall time.
# Every contender runs BENCH_RUNS times (default 3), interleaved; medians and
# spreads are printed with the load. BENCH_QUICK=1: one run on sources of 1 to
# 10 times 10 seconds (a check that the script works, not figures to quote).
# Run after scripts/build.sh, on a machine nobody else uses:
#   sh bench/mixed-batch.sh
set -eu
. "$(dirname "$0")/common.sh"
[ -x "$BIN/quillmere-batch" ] || { echo "$BIN/quillmere-batch is missing: run scripts/build.sh" >&2; exit 1; }
QUICK=${BENCH_QUICK:-0}
UNIT=60
[ "$QUICK" = 1 ] && RUNS=1 UNIT=10
LENGTHS="2 6 1 4 3 1 5 10"   # in list order, in units of UNIT seconds

# Sound like the other bench sets (drifting tones over noise) under a small picture.
SET=$MEDIA/mixed-$UNIT
if [ ! -f "$SET/.complete" ]; then
    echo "Making the mixed batch in $SET (kept for the next run)..."
    rm -rf "$SET" && mkdir -p "$SET"
    k=0
    for m in $LENGTHS; do
        d=$((m * UNIT))
        case $((k % 3)) in
        0) ext=avi video="-c:v mpeg4 -q:v 8" audio="-c:a libmp3lame -b:a 192k" rate=44100 ;;
        1) ext=wmv video="-c:v wmv2 -b:v 300k" audio="-c:a wmav2 -b:a 128k" rate=44100 ;;
        *) ext=mpg video="-c:v mpeg1video -b:v 400k" audio="-c:a mp2 -b:a 224k -f mpeg" rate=48000 ;;
        esac
        a=$((180 + 23 * k)) b=$((440 + 37 * k))
        # shellcheck disable=SC2086
        ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=160x120:rate=25:duration=$d" \
            -f lavfi -i "aevalsrc=0.22*sin(2*PI*$a*t+3*sin(2*PI*0.7*t))+0.06*(2*random(0)-1)|0.14*sin(2*PI*$b*t)*(0.5+0.5*cos(2*PI*2*t))+0.06*(2*random(1)-1):s=$rate:d=$d" \
            $video $audio "$SET/$k-${m}x$UNIT.$ext"
        k=$((k + 1))
    done
    touch "$SET/.complete"
fi
rm -f "$SET"/*.wav
# In list order: each name starts with its place.
files() { ls "$SET"/[0-7]-*; }

PROG=$SCRATCH/program
mkdir -p "$PROG"
cp "$BIN/quillmere-batch" "$ROOT/data/quillmere.dat" "$PROG/"
printf '[General]\nBitrate=128\n[Options]\nMode=1\n[System]\nPriority=1\n' >"$PROG/quillmere.ini"
QB="$PROG/quillmere-batch --output-dir $SCRATCH/out --overwrite yes"
# One ffmpeg per file: sh -c "$ONE_FFMPEG" sh OUT_DIR FILE.
ONE_FFMPEG='n=${2##*/}; exec ffmpeg -nostdin -hide_banner -loglevel error -y -i "$2" -vn -c:a libmp3lame -b:a 128k -joint_stereo 1 "$1/${n%.*}.mp3"'
export ONE_FFMPEG
FFMPEG_QUEUE='out=$1; shift; printf "%s\n" "$@" | xargs -d "\n" -P 2 -n 1 sh -c "$ONE_FFMPEG" sh "$out"'

run() {
    name=$1
    fresh "$SCRATCH/out"
    # shellcheck disable=SC2046
    warm $(files)
    # shellcheck disable=SC2046,SC2086
    case $name in
    mixed_default) timed "$name" $QB $(files) ;;
    mixed_ffmpeg2) timed "$name" sh -c "$FFMPEG_QUEUE" sh "$SCRATCH/out" $(files) ;;
    esac
    n=$(files | wc -l)
    [ "$(count_mp3 "$SCRATCH/out")" -eq "$n" ] || { echo "$name: not $n MP3 files" >&2; cat "$SCRATCH/output" >&2; exit 1; }
}

LOAD_START=$(load)
for r in $(seq "$RUNS"); do
    if [ $((r % 2)) -eq 1 ]; then order="mixed_default mixed_ffmpeg2"; else order="mixed_ffmpeg2 mixed_default"; fi
    for name in $order; do run "$name"; done
    note mixed_ratio "$(calc "$(latest mixed_default_wall) / $(latest mixed_ffmpeg2_wall)")"
done

cell() { printf '%.2f (%.2f)' "$(median "$1")" "$(spread "$1")"; }
echo
echo "== Mixed batch: $RUNS interleaved run(s), median (spread = largest - smallest); load at start: $LOAD_START"
echo "   sources in list order, x $UNIT s: $LENGTHS"
printf '   %-52s %14s s\n' "quillmere-batch, default jobs" "$(cell mixed_default_wall)"
printf '   %-52s %14s s\n' "ffmpeg two at once, in list order" "$(cell mixed_ffmpeg2_wall)"
printf '   %-52s %14s   <= 0.90 %s\n' "default jobs / ffmpeg two at once" "$(cell mixed_ratio)" \
    "$(awk -v v="$(median mixed_ratio)" 'BEGIN { print (v <= 0.90) ? "met" : "NOT met" }')"
others=$(grep '_others ' "$FIGURES" | cut -d' ' -f2 | sort -g | tail -n 1)
printf '   other processes took at most %.0f%% of the processors during a run; load at start: %s, at end: %s\n' \
    "$others" "$LOAD_START" "$(load)"
echo "   every figure of every run: $FIGURES"
