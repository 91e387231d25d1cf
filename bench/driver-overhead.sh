#!/bin/sh
# What the conversion driver adds to each source, and a whole batch beside
# lame alone (figures, not a test):
#  - twenty 5-second sources through the driver: batch time minus the time of
#    extraction and encoding as measured inside the program (driver_bench);
#  - ten 3-minute sources: the batch time beside lame alone, one file after the
#    other, on the same WAVs (written beforehand by the same extraction graph).
# lame runs at normal priority in both. Run after scripts/build.sh; see bench/run.sh.
set -eu
. "$(dirname "$0")/common.sh"
prepare_media

echo
echo "== Driver overhead: $RUNS runs, median (spread = largest - smallest); load at start: $(load)"
for run in $(seq "$RUNS"); do
    timed clipsrun "$BIN/driver_bench" "$MEDIA"/clips/*
    record clips "$SCRATCH/output"
    [ "$run" -eq 1 ] && sed -n '1s/^.*; /   /p' "$SCRATCH/output"

    # The long batch and lame alone take turns, so a change of load hits both.
    fresh "$SCRATCH/out"
    warm "$MEDIA"/long/*
    timed longrun "$BIN/driver_bench" --out-dir "$SCRATCH/out" "$MEDIA"/long/*
    record long "$SCRATCH/output"
    fresh "$SCRATCH/out"
    warm "$MEDIA"/wav-long/*.wav
    timed lame sh -c "$LAME_LOOP" sh "$SCRATCH/out" "$MEDIA"/wav-long/*.wav
    [ "$(count_mp3 "$SCRATCH/out")" -eq 10 ] || { echo "lame alone did not write ten MP3 files" >&2; exit 1; }
    # The speed of this virtual machine's processors drifts: compare within a run.
    note ratio "$(calc "$(latest long_batch_s) / $(latest lame_wall)")"
done

row() {  # row SET LABEL FIGURE [per-source]
    m=$(median "$1_$3")
    printf '   %-44s %8.3f s (%.3f)' "$2" "$m" "$(spread "$1_$3")"
    [ -n "${4:-}" ] && printf ' %8.1f ms/source' "$(calc "$m * 1000 / $(median "$1_sources")")"
    echo
}
echo "   twenty 5-second sources ($(median clips_sound_s) s of sound)"
row clips "adding the sources (each probed; before Go)" add_s per
row clips "batch" batch_s
row clips "extraction (graph build -> end of stream)" extract_s per
row clips "  of which graph build, till playing" build_s per
row clips "encoding (lame started -> reaped)" encode_s per
row clips "  lame's own CPU time" lamecpu_s per
row clips "overhead = batch - extraction - encoding" overhead_s per
row clips "  hand-over (end of stream -> lame running)" handover_s per
row clips "  after lame (reaped -> next source)" after_s per
row clips "  batch start (Go -> first source named)" start_s
echo "   ten 3-minute sources ($(median long_sound_s) s of sound)"
row long "batch" batch_s
row long "  extraction" extract_s per
row long "  encoding" encode_s per
row long "    lame's own CPU time" lamecpu_s per
row long "  overhead" overhead_s per
printf '   %-44s %8.3f s (%.3f)\n' "lame alone on the same WAVs" "$(median lame_wall)" "$(spread lame_wall)"
printf '   %-44s %8.3f s\n' "  lame's own CPU time" "$(median lame_cpu)"
printf '   %-44s %8.2f   (%.2f)  the median of each run'"'"'s own ratio\n' "batch / lame alone" "$(median ratio)" "$(spread ratio)"
printf '   other processes used at most %.0f%% of the processors during a run; load at end: %s\n' \
    "$(for f in clipsrun longrun lame; do values ${f}_others; done | sort -g | tail -n 1)" "$(load)"
echo "   every figure of every run: $FIGURES"
