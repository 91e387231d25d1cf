#!/bin/sh
# What a conversion costs against ffmpeg, with the loudness analysis on and off
# (figures, not a test), on the ten 3-minute sources of bench/make-media.sh:
#   - CPU time (user + system, lame included) of quillmere-batch --jobs 1 with
#     the analysis on, against ffmpeg one pass plus the analysis alone: our own
#     meter (loudness_bench) over the WAV files our extraction wrote, fed as the
#     WAV writer feeds it; and with --replaygain off against ffmpeg one pass;
#   - wall time of the default jobs against ffmpeg two at once, and of --jobs 1
#     against ffmpeg one after another.
# Every ratio is taken within a round; the table gives the median of the rounds
# (BENCH_RUNS, default 5, interleaved: each round starts with another contender)
# and their spread (largest - smallest). BENCH_BEFORE=DIR (an older build
# folder) times its quillmere-batch in the same rounds, beside this one, and
# BENCH_OTHERS="LABEL=DIR ..." more builds; --replaygain off, which the
# loudness analysis does not touch, is timed for this build only.
# Run after scripts/build.sh; on a shared machine the share of the processors
# that others took is printed with the figures:
#   BENCH_QUIET_WAIT=0 BENCH_MAX_OTHERS=100 sh bench/conversion-cost.sh
set -eu
RUNS_WANTED=${BENCH_RUNS:-5}
. "$(dirname "$0")/common.sh"
RUNS=$RUNS_WANTED
for b in quillmere-batch loudness_bench; do
    [ -x "$BIN/$b" ] || { echo "$BIN/$b is missing: run scripts/build.sh" >&2; exit 1; }
done
BUILDS=now
for other in ${BENCH_BEFORE:+before=$BENCH_BEFORE} ${BENCH_OTHERS:-}; do
    [ -x "${other#*=}/bin/quillmere-batch" ] || { echo "${other#*=}/bin/quillmere-batch is missing" >&2; exit 1; }
    BUILDS="$BUILDS ${other%%=*}"
done
# dir_of LABEL: the build folder's programs.
dir_of() {
    [ "$1" = now ] && { echo "$BIN"; return; }
    for other in ${BENCH_BEFORE:+before=$BENCH_BEFORE} ${BENCH_OTHERS:-}; do
        if [ "${other%%=*}" = "$1" ]; then echo "${other#*=}/bin"; fi
    done
}
prepare_media
LOAD_START=$(load)
UPTIME_START=$(uptime)

# The programs with settings of their own (128 kbit/s joint stereo, lame at
# normal priority), so the developer's build/bin/quillmere.ini stays as it is.
for who in $BUILDS; do
    dir=$(dir_of "$who")
    mkdir -p "$SCRATCH/program-$who"
    cp "$dir/quillmere-batch" "$ROOT/data/quillmere.dat" "$SCRATCH/program-$who/"
    printf '[General]\nBitrate=128\n[Options]\nMode=1\n[System]\nPriority=1\n' >"$SCRATCH/program-$who/quillmere.ini"
done
SOURCES=$(ls "$MEDIA"/long/*)
WAVS=$(ls "$MEDIA"/wav-long/*.wav)

# run NAME TOOL: one timed run on the sources, then a check of its MP3 files.
run() {
    name=$1 tool=$2
    fresh "$SCRATCH/out"
    # shellcheck disable=SC2086
    warm $SOURCES
    qb() { echo "$SCRATCH/program-$1/quillmere-batch --output-dir $SCRATCH/out --overwrite yes"; }
    # shellcheck disable=SC2046,SC2086
    case $tool in
    on-*) timed "$name" $(qb "${tool#on-}") --jobs 1 $SOURCES ;;
    off-*) timed "$name" $(qb "${tool#off-}") --jobs 1 --replaygain off $SOURCES ;;
    default-*) timed "$name" $(qb "${tool#default-}") $SOURCES ;;
    ffmpeg1) timed "$name" sh -c "$FFMPEG_LOOP" sh "$SCRATCH/out" $SOURCES ;;
    ffmpeg2) timed "$name" sh -c "$FFMPEG_TWO" sh "$SCRATCH/out" $SOURCES ;;
    esac
    n=$(echo "$SOURCES" | wc -l)
    [ "$(count_mp3 "$SCRATCH/out")" -eq "$n" ] || { echo "$name: not $n MP3 files" >&2; cat "$SCRATCH/output" >&2; exit 1; }
    rm -f "$MEDIA"/long/*.wav
}
# rotate N WORD...: the words, starting with the Nth.
rotate() { k=$1; shift; n=$#; i=0; while [ $i -lt $n ]; do eval "printf '%s ' \"\${$(((k + i) % n + 1))}\""; i=$((i + 1)); done; }

TOOLS="ffmpeg1 ffmpeg2 analysis off-now"
for who in $BUILDS; do TOOLS="$TOOLS on-$who default-$who"; done
echo
echo "== Conversion cost against ffmpeg: $RUNS interleaved round(s), median (spread = largest - smallest)"
echo "   $UPTIME_START"
for r in $(seq "$RUNS"); do
    # shellcheck disable=SC2086
    for tool in $(rotate "$r" $TOOLS); do
        case $tool in
        analysis)
            # shellcheck disable=SC2086
            warm $WAVS
            # shellcheck disable=SC2086
            timed analysis "$BIN/loudness_bench" $WAVS ;;
        *) run "$tool" "$tool" ;;
        esac
    done
    for who in $BUILDS; do
        note "cpu_on_$who" "$(calc "$(latest "on-${who}_cpu") / ($(latest ffmpeg1_cpu) + $(latest analysis_cpu))")"
        note "cpu_on_ffmpeg_$who" "$(calc "$(latest "on-${who}_cpu") / $(latest ffmpeg1_cpu)")"
        note "wall_default_$who" "$(calc "$(latest "default-${who}_wall") / $(latest ffmpeg2_wall)")"
        note "wall_jobs1_$who" "$(calc "$(latest "on-${who}_wall") / $(latest ffmpeg1_wall)")"
    done
    note cpu_off_now "$(calc "$(latest off-now_cpu) / $(latest ffmpeg1_cpu)")"
    note analysis_per_ffmpeg "$(calc "$(latest analysis_cpu) / $(latest ffmpeg1_cpu)")"
    echo "   round $r done; load $(load)"
done

cell() { [ -n "$(values "$1")" ] || { echo -; return; }; printf '%.3f (%.3f)' "$(median "$1")" "$(spread "$1")"; }
verdict() { awk -v v="$(median "$1")" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "NOT met" }'; }
row() {  # row LABEL FIGURE TARGET: one column per build
    printf '   %-56s' "$1"
    for who in $BUILDS; do printf ' %15s' "$(cell "${2}_$who")"; done
    printf '  <= %s %s\n' "$3" "$(verdict "${2}_now" "$3")"
}
printf '   %-56s' ""
for who in $BUILDS; do printf ' %15s' "$who"; done
printf '  target (for now)\n'
echo "   CPU of --jobs 1 (lame included), 10 x 3 min"
row "analysis on / (ffmpeg one pass + the analysis alone)" cpu_on 1.00
row "--replaygain off / ffmpeg one pass" cpu_off 1.00
printf '   %-56s' "analysis on / ffmpeg one pass"
for who in $BUILDS; do printf ' %15s' "$(cell "cpu_on_ffmpeg_$who")"; done
echo
echo "   wall time"
row "default jobs / ffmpeg two at once" wall_default 1.00
row "--jobs 1 / ffmpeg one after another" wall_jobs1 1.05
echo "   seconds (median, spread)"
for f in ffmpeg1_cpu ffmpeg1_wall ffmpeg2_wall analysis_cpu; do
    printf '     %-20s %s\n' "$f" "$(cell "$f")"
done
for who in $BUILDS; do
    for f in "on-${who}_cpu" "off-${who}_cpu" "on-${who}_wall" "off-${who}_wall" "default-${who}_wall"; do
        [ -n "$(values "$f")" ] || continue
        printf '     %-20s %s\n' "$f" "$(cell "$f")"
    done
done
printf '     %-20s %s\n' "analysis/ffmpeg cpu" "$(cell analysis_per_ffmpeg)"
others=$(grep '_others ' "$FIGURES" | cut -d' ' -f2 | sort -g)
printf '   other processes took %s%% of the processors during a run (median), at most %s%%; load at start: %s, at end: %s\n' \
    "$(echo "$others" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" "$(echo "$others" | tail -n 1)" "$LOAD_START" "$(load)"
echo "   every figure of every run: $FIGURES"
