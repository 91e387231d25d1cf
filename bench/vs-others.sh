#!/bin/sh
# quillmere-batch against ffmpeg, and both against lame alone (figures, not a test).
# On the same sources at the same bitrate, one file after the other:
#   quillmere-batch --output-dir OUT SRC...          (its temporary WAV, then lame)
#   ffmpeg -nostdin -i SRC -vn -c:a libmp3lame -b:a 128k -joint_stereo 1 OUT
#   lame -b 128 -m j WAV OUT                         on WAVs extracted beforehand: the floor
# for ten 3-minute sources and twenty 5-second clips; prints wall and CPU time,
# peak memory, ratios, and each tool's fixed cost per source and speed.
# Run after scripts/build.sh; see bench/run.sh.
set -eu
. "$(dirname "$0")/common.sh"
[ -x "$BIN/quillmere-batch" ] || { echo "$BIN/quillmere-batch is missing: run scripts/build.sh" >&2; exit 1; }
prepare_media

# quillmere-batch reads the settings beside it: a copy in a folder of its own
# keeps the developer's build/bin/quillmere.ini as it is.
PROG=$SCRATCH/program
mkdir -p "$PROG"
cp "$BIN/quillmere-batch" "$ROOT/data/quillmere.dat" "$PROG/"
printf '[General]\nBitrate=128\n[Options]\nMode=1\n[System]\nPriority=1\n' >"$PROG/quillmere.ini"

echo
echo "== quillmere-batch, ffmpeg, lame alone: $RUNS runs, median (spread = largest - smallest); load at start: $(load)"
OUT=$SCRATCH/out
for run in $(seq "$RUNS"); do
    # Each run starts with another tool, so a drift of the machine's speed is shared out.
    case $((run % 3)) in 1) order="quillmere ffmpeg lame" ;; 2) order="ffmpeg lame quillmere" ;; *) order="lame quillmere ffmpeg" ;; esac
    for set in long clips; do
        n=$(ls "$MEDIA/$set" | wc -l)
        for tool in $order; do
            fresh "$OUT"
            case $tool in
            quillmere)
                warm "$MEDIA/$set"/*
                timed "${set}_$tool" "$PROG/quillmere-batch" --output-dir "$OUT" --overwrite yes "$MEDIA/$set"/* ;;
            ffmpeg)
                warm "$MEDIA/$set"/*
                timed "${set}_$tool" sh -c "$FFMPEG_LOOP" sh "$OUT" "$MEDIA/$set"/* ;;
            lame)
                warm "$MEDIA/wav-$set"/*.wav
                timed "${set}_$tool" sh -c "$LAME_LOOP" sh "$OUT" "$MEDIA/wav-$set"/*.wav ;;
            esac
            [ "$(count_mp3 "$OUT")" -eq "$n" ] || { echo "$tool did not write $n MP3 files" >&2; exit 1; }
        done
        # Ratios within a run: its tools follow each other within a minute or two.
        for tool in quillmere ffmpeg lame; do
            w=$(latest "${set}_${tool}_wall")
            note "${set}_${tool}_per_lame" "$(calc "$w / $(latest "${set}_lame_wall")")"
            note "${set}_${tool}_per_ffmpeg" "$(calc "$w / $(latest "${set}_ffmpeg_wall")")"
        done
    done
    # wall = sources x fixed + seconds of sound / speed, solved from this run's two sets.
    for tool in quillmere ffmpeg lame; do
        t1=$(latest "long_${tool}_wall") t2=$(latest "clips_${tool}_wall")
        note "${tool}_fixed_ms" "$(calc "1000 * ($t1 * 100 - $t2 * 1800) / (10 * 100 - 20 * 1800)")"
        note "${tool}_speed" "$(calc "(10 * 100 - 20 * 1800) / (10 * $t2 - 20 * $t1)")"
    done
done

label() { case $1 in quillmere) echo quillmere-batch ;; ffmpeg) echo "ffmpeg, per file" ;; lame) echo "lame on the WAVs" ;; esac; }
# ratio FIGURE: "median (spread)"
ratio() { printf '%.2f (%.2f)' "$(median "$1")" "$(spread "$1")"; }
printf '   %-10s %-16s %13s %6s %7s %12s %12s %6s\n' set tool "wall s" "CPU s" "peak MB" "/ lame" "/ ffmpeg" others
for set in long clips; do
    case $set in long) title="10 x 3 min" ;; *) title="20 x 5 s" ;; esac
    for tool in quillmere ffmpeg lame; do
        printf '   %-10s %-16s %6.2f (%4.2f) %6.2f %7.1f %12s %12s %5.0f%%\n' "$title" "$(label $tool)" \
            "$(median "${set}_${tool}_wall")" "$(spread "${set}_${tool}_wall")" "$(median "${set}_${tool}_cpu")" \
            "$(largest "${set}_${tool}_rss")" "$(ratio "${set}_${tool}_per_lame")" "$(ratio "${set}_${tool}_per_ffmpeg")" \
            "$(largest "${set}_${tool}_others")"
        title=""
    done
done
echo "   fixed cost per source and speed (wall = sources x fixed + sound / speed, from each run's two sets):"
for tool in quillmere ffmpeg lame; do
    printf '   %-27s %6.1f ms/source (%4.1f) %6.1f x real time (%4.1f)\n' "$(label $tool)" \
        "$(median "${tool}_fixed_ms")" "$(spread "${tool}_fixed_ms")" "$(median "${tool}_speed")" "$(spread "${tool}_speed")"
done
echo "   ratios: the median of each run's own ratios (the machine's speed drifts between runs)."
echo "   peak MB: the largest process of the tool's tree (quillmere-batch: itself or lame, which runs beside it)."
echo "   others: the largest share of the processors that other processes took during one of its runs."
echo "   load at end: $(load); every figure of every run: $FIGURES"
