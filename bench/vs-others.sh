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
cp "$BIN/quillmere-batch" "$ROOT/app/quillmere.dat" "$PROG/"
printf '[General]\nBitrate=128\n[Options]\nMode=1\n[System]\nPriority=1\n' >"$PROG/quillmere.ini"

echo
echo "== quillmere-batch, ffmpeg, lame alone: $RUNS runs, median (spread = largest - smallest); load at start: $(load)"
OUT=$SCRATCH/out
for set in long clips; do
    n=$(ls "$MEDIA/$set" | wc -l)
    for run in $(seq "$RUNS"); do
        # Each run starts with another tool, so a change of load is shared out.
        case $((run % 3)) in 1) order="quillmere ffmpeg lame" ;; 2) order="ffmpeg lame quillmere" ;; *) order="lame quillmere ffmpeg" ;; esac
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
    done
done

label() { case $1 in quillmere) echo quillmere-batch ;; ffmpeg) echo "ffmpeg, per file" ;; lame) echo "lame on the WAVs" ;; esac; }
printf '   %-11s %-17s %8s %7s %7s %8s %7s %8s %7s\n' set tool "wall s" spread "CPU s" "peak MB" "/ lame" "/ ffmpeg" "others"
for set in long clips; do
    case $set in long) title="10 x 3 min" ;; *) title="20 x 5 s" ;; esac
    for tool in quillmere ffmpeg lame; do
        w=$(median "${set}_${tool}_wall")
        printf '   %-11s %-17s %8.2f %7.2f %7.2f %8.1f %7.2f %8.2f %6.0f%%\n' "$title" "$(label $tool)" "$w" \
            "$(spread "${set}_${tool}_wall")" "$(median "${set}_${tool}_cpu")" "$(largest "${set}_${tool}_rss")" \
            "$(calc "$w / $(median "${set}_lame_wall")")" "$(calc "$w / $(median "${set}_ffmpeg_wall")")" \
            "$(largest "${set}_${tool}_others")"
        title=""
    done
done
# wall = sources x fixed + seconds of sound / speed, solved from the two sets.
echo "   fixed cost per source and speed, from both sets (wall = sources x fixed + sound / speed):"
for tool in quillmere ffmpeg lame; do
    t1=$(median "long_${tool}_wall") t2=$(median "clips_${tool}_wall")
    fixed=$(calc "($t1 * 100 - $t2 * 1800) / (10 * 100 - 20 * 1800)")
    rate=$(calc "(10 * $t2 - 20 * $t1) / (10 * 100 - 20 * 1800)")
    printf '   %-29s %7.1f ms/source %8.1f x real time\n' "$(label $tool)" "$(calc "$fixed * 1000")" "$(calc "1 / $rate")"
done
echo "   peak MB: the largest process of the tool's tree (quillmere-batch: itself or lame, which runs beside it)."
echo "   others: the largest share of the processors that other processes took during one of its runs."
echo "   load at end: $(load)"
