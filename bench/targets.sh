#!/bin/sh
# The whole table of the parallel-conversion targets, in one run (figures, not a test):
#   - ten 3-minute mixed sources: quillmere-batch with the default jobs against
#     ffmpeg one file after another and ffmpeg two files at once, and with --jobs 1;
#   - twenty 5-second clips: quillmere-batch against ffmpeg one after another;
#   - the extraction's CPU time per minute of sound, beside the recorded figure
#     of the extraction before it was made leaner (bench/extraction-baseline.txt)
#     and, when BENCH_BASELINE names an older driver_bench, measured side by side;
#   - the time per source of 100 and of 1,000 one-second clips (flat or not);
#   - the peak memory of a batch with two jobs.
# Every contender runs BENCH_RUNS times (default 3), interleaved (each run starts
# with another one); the table gives medians and spreads, and how busy the
# machine was. BENCH_QUICK=1: one run, without the 1,000 clips (a check that the
# script works, not figures to quote).
# Run after scripts/build.sh, on a machine nobody else uses, niced or not:
#   nice -n 10 sh bench/targets.sh
set -eu
. "$(dirname "$0")/common.sh"
[ -x "$BIN/quillmere-batch" ] || { echo "$BIN/quillmere-batch is missing: run scripts/build.sh" >&2; exit 1; }
QUICK=${BENCH_QUICK:-0}
[ "$QUICK" = 1 ] && RUNS=1
prepare_media
LOAD_START=$(load)

# One-second clips, one of each kind, linked under 1,000 names (a source's
# temporary WAV and its MP3 take the name of the link, so no two meet).
ONE=$MEDIA/one
if [ ! -f "$ONE/.complete" ]; then
    rm -rf "$ONE" && mkdir -p "$ONE/src"
    for f in "$MEDIA"/clips/clip-00.avi "$MEDIA"/clips/clip-01.wmv "$MEDIA"/clips/clip-02.mpg; do
        n=${f##*/}
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$f" -t 1 -c copy "$ONE/src/$n"
    done
    mkdir -p "$ONE/100" "$ONE/1000"
    i=0
    while [ $i -lt 1000 ]; do
        for f in "$ONE"/src/*; do
            [ $i -lt 1000 ] || break
            name=$(printf 'one-%04d.%s' $i "${f##*.}")
            ln "$f" "$ONE/1000/$name" 2>/dev/null || cp "$f" "$ONE/1000/$name"
            [ $i -lt 100 ] && { ln "$f" "$ONE/100/$name" 2>/dev/null || cp "$f" "$ONE/100/$name"; }
            i=$((i + 1))
        done
    done
    touch "$ONE/.complete"
fi
rm -f "$ONE"/100/*.wav "$ONE"/1000/*.wav

# The program with settings of its own (128 kbit/s joint stereo, lame at normal
# priority), so the developer's build/bin/quillmere.ini stays as it is.
PROG=$SCRATCH/program
mkdir -p "$PROG"
cp "$BIN/quillmere-batch" "$ROOT/data/quillmere.dat" "$PROG/"
printf '[General]\nBitrate=128\n[Options]\nMode=1\n[System]\nPriority=1\n' >"$PROG/quillmere.ini"
if "$PROG/quillmere-batch" --help 2>&1 | grep -q -- '--jobs'; then
    JOBS=yes
else
    JOBS=no   # a program that runs one source at a time: the rows with jobs stay pending
fi
QB="$PROG/quillmere-batch --output-dir $SCRATCH/out --overwrite yes"

# files SET: the sources of a set (the quick check takes three of the long ones).
files() {
    case $1 in
    long) if [ "$QUICK" = 1 ]; then ls "$MEDIA"/long/long-[012].*; else ls "$MEDIA"/long/*; fi ;;
    clips) ls "$MEDIA"/clips/* ;;
    *) ls "$ONE/$1"/* ;;
    esac
}

# run NAME SET TOOL: one timed run of TOOL on the set's sources, then a check of its MP3 files.
run() {
    name=$1 set=$2 tool=$3
    fresh "$SCRATCH/out"
    # shellcheck disable=SC2046
    warm $(files "$set")
    # shellcheck disable=SC2046,SC2086
    case $tool in
    default) timed "$name" $QB $(files "$set") ;;
    jobs1) timed "$name" $QB --jobs 1 $(files "$set") ;;
    ffmpeg) timed "$name" sh -c "$FFMPEG_LOOP" sh "$SCRATCH/out" $(files "$set") ;;
    ffmpeg2) timed "$name" sh -c "$FFMPEG_TWO" sh "$SCRATCH/out" $(files "$set") ;;
    esac
    n=$(files "$set" | wc -l)
    [ "$(count_mp3 "$SCRATCH/out")" -eq "$n" ] || { echo "$name: not $n MP3 files" >&2; cat "$SCRATCH/output" >&2; exit 1; }
}

# rotate N WORD...: the words, starting with the Nth (each run starts with another contender).
rotate() { k=$1; shift; n=$#; i=0; while [ $i -lt $n ]; do eval "printf '%s ' \"\${$(((k + i) % n + 1))}\""; i=$((i + 1)); done; }

echo
echo "== Targets: $RUNS interleaved run(s), median (spread = largest - smallest); jobs option: $JOBS; load at start: $LOAD_START"
LONG_TOOLS="default ffmpeg ffmpeg2"
[ "$JOBS" = yes ] && LONG_TOOLS="default jobs1 ffmpeg ffmpeg2"
for r in $(seq "$RUNS"); do
    for tool in $(rotate "$r" $LONG_TOOLS); do run "long_$tool" long "$tool"; done
    for tool in $(rotate "$r" default ffmpeg); do run "clips_$tool" clips "$tool"; done
    # Ratios within a run: its contenders follow each other within minutes.
    for tool in $LONG_TOOLS; do
        note "long_${tool}_per_ffmpeg" "$(calc "$(latest "long_${tool}_wall") / $(latest long_ffmpeg_wall)")"
        note "long_${tool}_per_ffmpeg2" "$(calc "$(latest "long_${tool}_wall") / $(latest long_ffmpeg2_wall)")"
    done
    note clips_default_per_ffmpeg "$(calc "$(latest clips_default_wall) / $(latest clips_ffmpeg_wall)")"

    # The extraction alone on the long set, and the older one beside it when given.
    for who in $(rotate "$r" now ${BENCH_BASELINE:+then}); do
        fresh "$SCRATCH/wav"
        # shellcheck disable=SC2046
        warm $(files long)
        # shellcheck disable=SC2046
        case $who in
        now) timed extract_now "$BIN/driver_bench" --extract-to "$SCRATCH/wav" $(files long) ;;
        then) timed extract_then "$BENCH_BASELINE" --extract-to "$SCRATCH/wav" $(files long) ;;
        esac
        rm -f "$MEDIA"/long/*.wav
    done

    for n in 100 $([ "$QUICK" = 1 ] || echo 1000); do
        run "one${n}_default" "$n" default
        note "one${n}_ms" "$(calc "1000 * $(latest "one${n}_default_wall") / $n")"
    done
    [ "$QUICK" = 1 ] || note one_growth "$(calc "$(latest one1000_ms) / $(latest one100_ms)")"
done

# Minutes of sound in the sources that were extracted, from their WAVs: the
# samples after our 108-byte header, at the byte rate the header gives (offset 92).
SOUND_MIN=$(for f in $(files long); do
    w=$MEDIA/wav-long/$(basename "${f%.*}").wav
    od -An -tu4 -j 92 -N 4 "$w" | awk -v size="$(stat -c %s "$w")" '{ print (size - 108) / $1 }'
done | awk '{ s += $1 } END { printf "%.3f", s / 60 }')

cell() { printf '%.2f (%.2f)' "$(median "$1")" "$(spread "$1")"; }
verdict() { awk -v v="$(median "$1")" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "NOT met" }'; }
row() {  # row LABEL FIGURE TARGET
    printf '   %-52s %14s   <= %-5s %s\n' "$1" "$(cell "$2")" "$3" "$(verdict "$2" "$3")"
}
pending() { printf '   %-52s %14s   <= %-5s %s\n' "$1" "pending" "$2" "(needs quillmere-batch --jobs)"; }

echo "   wall time relative to ffmpeg (each run's own ratio)"
if [ "$JOBS" = yes ]; then
    row "10 x 3 min, default jobs / ffmpeg one after another" long_default_per_ffmpeg 0.55
    row "10 x 3 min, default jobs / ffmpeg two at once" long_default_per_ffmpeg2 1.0
    row "20 x 5 s, default jobs / ffmpeg one after another" clips_default_per_ffmpeg 0.40
    row "10 x 3 min, --jobs 1 / ffmpeg one after another" long_jobs1_per_ffmpeg 1.10
else
    pending "10 x 3 min, default jobs / ffmpeg one after another" 0.55
    pending "10 x 3 min, default jobs / ffmpeg two at once" 1.0
    pending "20 x 5 s, default jobs / ffmpeg one after another" 0.40
    row "10 x 3 min, one at a time / ffmpeg one after another" long_default_per_ffmpeg 1.10
    printf '   %-52s %14s\n' "20 x 5 s, one at a time / ffmpeg one after another" "$(cell clips_default_per_ffmpeg)"
fi
printf '   %-52s %14s\n' "   ffmpeg two at once / ffmpeg one after another" \
    "$(printf '%.2f' "$(calc "$(median long_ffmpeg2_wall) / $(median long_ffmpeg_wall)")")"

echo "   extraction CPU time per minute of sound ($SOUND_MIN min: the long set through driver_bench --extract-to)"
NOW=$(calc "$(median extract_now_cpu) / $SOUND_MIN")
printf '   %-52s %8.3f s (%.3f)\n' "now" "$NOW" "$(calc "$(spread extract_now_cpu) / $SOUND_MIN")"
BASE_FILE=$ROOT/bench/extraction-baseline.txt
RECORDED=$(sed -n 's/^cpu_per_min //p' "$BASE_FILE")
printf '   %-52s %8.3f s      cut %.0f%% (target >= 40%%)\n' \
    "before, recorded with commit $(sed -n 's/^commit //p' "$BASE_FILE")" "$RECORDED" "$(calc "100 * (1 - $NOW / $RECORDED)")"
printf '     (%s; bench/extraction-baseline.txt)\n' "$(sed -n 's/^measured //p' "$BASE_FILE")"
if [ -n "${BENCH_BASELINE:-}" ]; then
    THEN=$(calc "$(median extract_then_cpu) / $SOUND_MIN")
    printf '   %-52s %8.3f s (%.3f) cut %.0f%% (target >= 40%%)\n' "before, measured now, interleaved (BENCH_BASELINE)" "$THEN" \
        "$(calc "$(spread extract_then_cpu) / $SOUND_MIN")" "$(calc "100 * (1 - $NOW / $THEN)")"
fi

echo "   time per source of one-second clips (everything included: probe, extraction, lame, records)"
printf '   %-52s %8.1f ms (%.1f)   <= 30  %s\n' "100 clips" "$(median one100_ms)" "$(spread one100_ms)" "$(verdict one100_ms 30)"
if [ "$QUICK" != 1 ]; then
    printf '   %-52s %8.1f ms (%.1f)   <= 30  %s\n' "1,000 clips" "$(median one1000_ms)" "$(spread one1000_ms)" "$(verdict one1000_ms 30)"
    printf '   %-52s %8.2f    (%.2f)   flat: 1.00\n' "1,000 / 100, per source" "$(median one_growth)" "$(spread one_growth)"
fi

if [ "$JOBS" = yes ]; then
    printf '   %-52s %8.1f MB         <= 150  %s\n' "peak memory, 10 x 3 min with two jobs (largest process)" \
        "$(largest long_default_rss)" "$(awk -v v="$(largest long_default_rss)" 'BEGIN { print (v <= 150) ? "met" : "NOT met" }')"
else
    printf '   %-52s %8.1f MB         (one job: two jobs pending)\n' "peak memory, 10 x 3 min (largest process)" "$(largest long_default_rss)"
fi

others=$(grep '_others ' "$FIGURES" | cut -d' ' -f2 | sort -g | tail -n 1)
printf '   other processes took at most %.0f%% of the processors during a run; load at start: %s, at end: %s\n' \
    "$others" "$LOAD_START" "$(load)"
echo "   every figure of every run: $FIGURES"
