#!/bin/sh
# The conversion against the floor (figures, not a test): one table of
#  - per codec (MP3 in AVI, WMA in WMV, MP2 in MPEG, AC-3 in AVI), each on a
#    stereo source and on a mono-in-two-channels one: CPU time (user + system,
#    the whole process tree) per minute of sound of quillmere-batch --jobs 1
#    against ffmpeg one pass (-vn -c:a libmp3lame), and lame's CPU time on our
#    WAV against its CPU time on ffmpeg's WAV of the same source (best of runs);
#  - the whole codec set: default jobs against ffmpeg two at once, --jobs 1
#    against ffmpeg one after another (wall time, each run's own ratio);
#  - a mixed batch (eight sources of 1 to 10 units, a long one last): default
#    jobs against ffmpeg two at once taking the files in list order;
#  - the CPU time outside lame per one-second clip (driver_bench: its CPU time
#    minus that of the lame processes it reaped);
#  - the window (ui_stall_bench): adding N files (longest stall, time until all
#    are listed, peak memory) and a batch of M one-second clips (longest stall).
# With BENCH_BEFORE=DIR (the build folder of an older commit) the figures of
# our program are measured for both builds, interleaved, and printed side by
# side; BENCH_BEFORE_COMMIT=COMMIT builds that commit first (a git worktree
# in $TMPDIR; ccache makes it quick when the sources have been built before).
#
#   sh bench/floor.sh                   full: 2-minute codec sources, units of
#                                       a minute, 3 runs, 10,000 files, 1,000 clips
#   BENCH_QUICK=1 sh bench/floor.sh     quick: 20-second sources, units of 10 s,
#                                       1 run (unless BENCH_RUNS says), 2,000 files, 100 clips
# Run after scripts/build.sh on a machine nobody else uses; the load and the
# share of the processors that others took are printed with the figures.
set -eu
. "$(dirname "$0")/common.sh"
for b in quillmere-batch ui_stall_bench; do
    [ -x "$BIN/$b" ] || { echo "$BIN/$b is missing: run scripts/build.sh" >&2; exit 1; }
done
QUICK=${BENCH_QUICK:-0}
if [ "$QUICK" = 1 ]; then
    # A quick check does not wait for a quiet machine, nor run again when others were busy.
    BENCH_QUIET_WAIT=${BENCH_QUIET_WAIT:-0} BENCH_MAX_OTHERS=${BENCH_MAX_OTHERS:-100}
    RUNS=${BENCH_RUNS:-1} CODEC_S=20 UNIT=10 ADD_FILES=${BENCH_ADD_FILES:-2000} CLIPS=${BENCH_CLIPS:-100}
else
    CODEC_S=120 UNIT=60 ADD_FILES=${BENCH_ADD_FILES:-10000} CLIPS=${BENCH_CLIPS:-1000}
fi

# The older build, when asked for.
if [ -n "${BENCH_BEFORE_COMMIT:-}" ] && [ -z "${BENCH_BEFORE:-}" ]; then
    tree=${TMPDIR:-/tmp}/quillmere-before-$BENCH_BEFORE_COMMIT
    if [ ! -d "$tree" ]; then
        git -C "$ROOT" worktree add --detach "$tree" "$BENCH_BEFORE_COMMIT" >/dev/null 2>&1 ||
            { echo "cannot check out $BENCH_BEFORE_COMMIT in $tree" >&2; exit 1; }
    fi
    echo "Building $BENCH_BEFORE_COMMIT in $tree/build..."
    (cd "$tree" && export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1 &&
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null &&
        cmake --build build --parallel "$(nproc)" --target quillmere-batch driver_bench ui_stall_bench >/dev/null)
    BENCH_BEFORE=$tree/build
fi
BUILDS=now
if [ -n "${BENCH_BEFORE:-}" ]; then
    for b in quillmere-batch driver_bench; do
        [ -x "$BENCH_BEFORE/bin/$b" ] || { echo "$BENCH_BEFORE/bin/$b is missing" >&2; exit 1; }
    done
    BUILDS="now before"
fi
binof() { if [ "$1" = before ]; then echo "$BENCH_BEFORE/bin"; else echo "$BIN"; fi; }
LOAD_START=$(load)

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
CODECS="mp3 wma mp2 ac3"
# codec_args CODEC: container, video and audio options, rate.
codec_args() {
    case $1 in
    mp3) echo "avi|-c:v mpeg4 -q:v 8|-c:a libmp3lame -b:a 192k|44100" ;;
    wma) echo "wmv|-c:v wmv2 -b:v 300k|-c:a wmav2 -b:a 128k|44100" ;;
    mp2) echo "mpg|-c:v mpeg1video -b:v 400k|-c:a mp2 -b:a 224k -f mpeg|48000" ;;
    ac3) echo "avi|-c:v mpeg4 -q:v 8|-c:a ac3 -b:a 192k|48000" ;;
    esac
}
# make_source FILE SECONDS CODEC KIND: a small picture and a sound track of
# drifting tones over noise (stereo) or pink noise on both channels (mono2).
make_source() {
    f=$1 d=$2
    IFS='|' read -r _ video audio rate <<EOF
$(codec_args "$3")
EOF
    case $4 in
    stereo) sound="aevalsrc=0.22*sin(2*PI*220*t+3*sin(2*PI*0.7*t))*(0.6+0.4*sin(2*PI*0.5*t))+0.06*(2*random(0)-1)|0.14*sin(2*PI*660*t)*(0.5+0.5*cos(2*PI*2*t))+0.06*(2*random(1)-1):s=$rate:d=$d" ;;
    mono2) sound="anoisesrc=color=pink:amplitude=0.3:r=$rate:d=$d,pan=stereo|c0=c0|c1=c0" ;;
    esac
    # shellcheck disable=SC2086
    ff -f lavfi -i "testsrc=size=160x120:rate=25:duration=$d" -f lavfi -i "$sound" $video $audio -shortest "$f"
}

CODEC_SET=$MEDIA/codecs-$CODEC_S
if [ ! -f "$CODEC_SET/.complete" ]; then
    echo "Making the codec set in $CODEC_SET (kept for the next run)..."
    rm -rf "$CODEC_SET" && mkdir -p "$CODEC_SET"
    for c in $CODECS; do
        ext=$(codec_args "$c" | cut -d'|' -f1)
        for kind in stereo mono2; do make_source "$CODEC_SET/$c-$kind.$ext" "$CODEC_S" "$c" "$kind"; done
    done
    touch "$CODEC_SET/.complete"
fi
MIXED_SET=$MEDIA/mixed-$UNIT
LENGTHS="2 6 1 4 3 1 5 10"   # in list order, in units
if [ ! -f "$MIXED_SET/.complete" ]; then
    echo "Making the mixed batch in $MIXED_SET (kept for the next run)..."
    rm -rf "$MIXED_SET" && mkdir -p "$MIXED_SET"
    k=0
    for m in $LENGTHS; do
        c=$(echo $CODECS | cut -d' ' -f$((k % 4 + 1)))
        make_source "$MIXED_SET/$k-${m}x$UNIT.$(codec_args "$c" | cut -d'|' -f1)" $((m * UNIT)) "$c" stereo
        k=$((k + 1))
    done
    touch "$MIXED_SET/.complete"
fi
ONE_SET=$MEDIA/one-second-$CLIPS
if [ ! -f "$ONE_SET/.complete" ]; then
    echo "Making $CLIPS one-second clips in $ONE_SET (links to three, kept for the next run)..."
    rm -rf "$ONE_SET" && mkdir -p "$ONE_SET/src" "$ONE_SET/clips"
    for c in mp3 wma mp2; do make_source "$ONE_SET/src/$c.$(codec_args "$c" | cut -d'|' -f1)" 1 "$c" stereo; done
    i=0
    while [ $i -lt "$CLIPS" ]; do
        for f in "$ONE_SET"/src/*; do
            [ $i -lt "$CLIPS" ] || break
            name=$ONE_SET/clips/one-$(printf %04d $i).${f##*.}
            ln "$f" "$name" 2>/dev/null || cp "$f" "$name"
            i=$((i + 1))
        done
    done
    touch "$ONE_SET/.complete"
fi
rm -f "$CODEC_SET"/*.wav "$MIXED_SET"/*.wav "$ONE_SET"/clips/*.wav

# The programs with settings of their own (128 kbit/s joint stereo, lame at
# normal priority), so the developer's build/bin/quillmere.ini stays as it is.
for who in $BUILDS; do
    mkdir -p "$SCRATCH/program-$who"
    cp "$(binof "$who")/quillmere-batch" "$ROOT/data/quillmere.dat" "$SCRATCH/program-$who/"
    printf '[General]\nBitrate=128\n[Options]\nMode=1\n[System]\nPriority=1\n' >"$SCRATCH/program-$who/quillmere.ini"
done
ONE_FFMPEG='n=${2##*/}; exec ffmpeg -nostdin -hide_banner -loglevel error -y -i "$2" -vn -c:a libmp3lame -b:a 128k -joint_stereo 1 "$1/${n%.*}.mp3"'
export ONE_FFMPEG
FFMPEG_QUEUE='out=$1; shift; printf "%s\n" "$@" | xargs -d "\n" -P 2 -n 1 sh -c "$ONE_FFMPEG" sh "$out"'

# run NAME TOOL FILE...: one timed run, then a check of its MP3 files.
run() {
    name=$1 tool=$2
    shift 2
    fresh "$SCRATCH/out"
    warm "$@"
    case $tool in
    default-*) timed "$name" "$SCRATCH/program-${tool#default-}/quillmere-batch" --output-dir "$SCRATCH/out" --overwrite yes "$@" ;;
    jobs1-*) timed "$name" "$SCRATCH/program-${tool#jobs1-}/quillmere-batch" --output-dir "$SCRATCH/out" --overwrite yes --jobs 1 "$@" ;;
    ffmpeg1) timed "$name" sh -c "$FFMPEG_LOOP" sh "$SCRATCH/out" "$@" ;;
    ffmpeg2) timed "$name" sh -c "$FFMPEG_TWO" sh "$SCRATCH/out" "$@" ;;
    ffmpeg2q) timed "$name" sh -c "$FFMPEG_QUEUE" sh "$SCRATCH/out" "$@" ;;
    esac
    [ "$(count_mp3 "$SCRATCH/out")" -eq $# ] || { echo "$name: not $# MP3 files" >&2; cat "$SCRATCH/output" >&2; exit 1; }
}
# rotate N WORD...: the words, starting with the Nth (each run starts with another contender).
rotate() { k=$1; shift; n=$#; i=0; while [ $i -lt $n ]; do eval "printf '%s ' \"\${$(((k + i) % n + 1))}\""; i=$((i + 1)); done; }
codec_files() { ls "$CODEC_SET/$1"-*; }
sound_min() {   # seconds of sound of the files (ffprobe's audio duration), in minutes
    for f; do ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 "$f"; done |
        awk '{ s += $1 } END { printf "%.4f", s / 60 }'
}

echo
echo "== Against the floor: $RUNS interleaved run(s), median (spread = largest - smallest); load at start: $LOAD_START"
for r in $(seq "$RUNS"); do
    # Per codec: CPU of the whole conversion, one source after the other.
    for c in $CODECS; do
        # shellcheck disable=SC2046
        for tool in $(rotate "$r" $(for w in $BUILDS; do echo "jobs1-$w"; done) ffmpeg1); do
            run "${c}_$tool" "$tool" $(codec_files "$c")
        done
    done
    # The whole codec set: wall times within this run.
    # shellcheck disable=SC2046
    for tool in $(rotate "$r" default-now ffmpeg2 $([ "$BUILDS" = now ] || echo default-before)); do
        run "set_$tool" "$tool" $(ls "$CODEC_SET"/*.*)
    done
    for w in $BUILDS; do
        note "set_default_${w}_per_ffmpeg2" "$(calc "$(latest "set_default-${w}_wall") / $(latest set_ffmpeg2_wall)")"
        j=0 f=0
        for c in $CODECS; do
            j=$(calc "$j + $(latest "${c}_jobs1-${w}_wall")") f=$(calc "$f + $(latest "${c}_ffmpeg1_wall")")
        done
        note "set_jobs1_${w}_per_ffmpeg1" "$(calc "$j / $f")"
    done
    # The mixed batch, in list order (each name starts with its place).
    # shellcheck disable=SC2046
    for tool in $(rotate "$r" default-now ffmpeg2q $([ "$BUILDS" = now ] || echo default-before)); do
        run "mixed_$tool" "$tool" $(ls "$MIXED_SET"/[0-7]-*)
    done
    for w in $BUILDS; do
        note "mixed_${w}_per_ffmpeg2" "$(calc "$(latest "mixed_default-${w}_wall") / $(latest mixed_ffmpeg2q_wall)")"
    done
    # CPU outside lame per one-second clip.
    for w in $(rotate "$r" $BUILDS); do
        fresh "$SCRATCH/out"
        warm "$ONE_SET"/clips/*
        timed "clips_$w" "$(binof "$w")/driver_bench" --out-dir "$SCRATCH/out" "$ONE_SET"/clips/*
        record "clips_$w" "$SCRATCH/output"
        rm -f "$ONE_SET"/clips/*.wav
        note "clips_${w}_outside_ms" "$(calc "1000 * ($(latest "clips_${w}_cpu") - $(latest "clips_${w}_lamecpu_s")) / $CLIPS")"
    done
done

# lame on our WAV and on ffmpeg's WAV of each source, best of at least three
# runs: a single run of a second or two varies more than the ratio looked for.
LAME_RUNS=$(( RUNS > 3 ? RUNS : 3 ))
mkdir -p "$SCRATCH/wav-ffmpeg"
for w in $BUILDS; do
    mkdir -p "$SCRATCH/wav-$w"
    "$(binof "$w")/driver_bench" --extract-to "$SCRATCH/wav-$w" "$CODEC_SET"/*.* >/dev/null
done
for f in "$CODEC_SET"/*.*; do
    n=${f##*/}
    ff -i "$f" -vn -c:a pcm_s16le "$SCRATCH/wav-ffmpeg/${n%.*}.wav"
done
for r in $(seq "$LAME_RUNS"); do
    for f in "$CODEC_SET"/*.*; do
        n=${f##*/} n=${n%.*}
        for w in $(rotate "$r" ffmpeg $BUILDS); do
            timed "lame_${n}_$w" lame --silent -b 128 -m j "$SCRATCH/wav-$w/$n.wav" "$SCRATCH/out.mp3"
        done
    done
done
# Frames where left and right differ, in our WAV (after the 108-byte header) and ffmpeg's.
unequal() {
    python3 - "$1" "$2" <<'EOF'
import array, operator, sys
def samples(path, skip):
    data = open(path, 'rb').read()
    if skip < 0: skip = data.find(b'data') + 8
    return array.array('h', data[skip:skip + (len(data) - skip) // 4 * 4])
ours, theirs = samples(sys.argv[1], 108), samples(sys.argv[2], -1)
count = lambda a: f"{sum(map(operator.ne, a[0::2], a[1::2]))}/{len(a) // 2}"
print(count(ours), count(theirs), "(the same samples)" if ours == theirs else "")
EOF
}

# The window: adding files (probed, and once more taken as playable unprobed:
# the list's own part), then a batch of clips.
for w in $BUILDS; do
    ui=$(binof "$w")/ui_stall_bench
    [ -x "$ui" ] || continue
    timed "ui_$w" "$ui" --files "$ADD_FILES" --batch 0 "$ONE_SET"/src/*
    record "ui_$w" "$SCRATCH/output"
    timed "uibatch_$w" "$ui" --files 1 --batch "$CLIPS" "$ONE_SET"/src/*
    record "uibatch_$w" "$SCRATCH/output"
done
timed ui_unprobed "$BIN/ui_stall_bench" --files "$ADD_FILES" --batch 0 --unprobed "$ONE_SET"/src/*
record ui_unprobed "$SCRATCH/output"

SOUND_ALL=$(printf %.2f "$(sound_min "$CODEC_SET"/*.*)")
MIXED_MIN=$(printf %.1f "$(sound_min "$MIXED_SET"/*.*)")
cell() { printf '%.2f (%.2f)' "$(median "$1")" "$(spread "$1")"; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "NOT met" }'; }
# bcol COMMAND...: the older build's figure, or a dash without one.
bcol() { if [ "$BUILDS" = now ]; then echo "-"; else "$@"; fi; }
per_min() { calc "$(median "$1") / $2"; }
r3() { case $1 in -) echo - ;; *) printf '%.3f' "$1" ;; esac; }
HDR='   %-54s %13s %13s %13s  %s\n'
echo "   sources: per codec a ${CODEC_S}-s stereo source and a ${CODEC_S}-s mono-in-two-channels one ($SOUND_ALL min of sound in all)"
printf "$HDR" "" "now" "before" "ffmpeg" "now/ffmpeg, target"
echo "   CPU s per minute of sound, --jobs 1 vs ffmpeg one pass"
tn=0 tb=0 tf=0
for c in $CODECS; do
    m=$(sound_min $(codec_files "$c"))
    now=$(calc "$(median "${c}_jobs1-now_cpu") / $m")
    bef=$(bcol per_min "${c}_jobs1-before_cpu" "$m")
    ffm=$(calc "$(median "${c}_ffmpeg1_cpu") / $m")
    tn=$(calc "$tn + $(median "${c}_jobs1-now_cpu")") tf=$(calc "$tf + $(median "${c}_ffmpeg1_cpu")")
    [ "$BUILDS" = now ] || tb=$(calc "$tb + $(median "${c}_jobs1-before_cpu")")
    printf "$HDR" "  $c ($(codec_args "$c" | cut -d'|' -f1))" "$(r3 "$now")" "$(r3 "$bef")" "$(r3 "$ffm")" \
        "$(printf '%.3f' "$(calc "$now / $ffm")") <= 1.00 $(verdict "$(calc "$now / $ffm")" 1.00)"
done
r=$(calc "$tn / $tf")
printf "$HDR" "  all codecs" "$(r3 "$(calc "$tn / $SOUND_ALL")")" "$(r3 "$(bcol calc "$tb / $SOUND_ALL")")" "$(r3 "$(calc "$tf / $SOUND_ALL")")" \
    "$(printf '%.3f' "$r") <= 1.00 $(verdict "$r" 1.00)"

echo "   lame's CPU s on our WAV vs on ffmpeg's WAV (best of $LAME_RUNS)     frames with left != right: ours, ffmpeg's"
for f in "$CODEC_SET"/*.*; do
    n=${f##*/} n=${n%.*}
    best() { values "lame_${n}_$1_cpu" | sort -g | head -n 1; }
    r=$(calc "$(best now) / $(best ffmpeg)")
    printf "$HDR" "  $n" "$(best now)" "$(bcol best before)" "$(best ffmpeg)" \
        "$(printf '%.3f' "$r") <= 1.02 $(verdict "$r" 1.02)   $(unequal "$SCRATCH/wav-now/$n.wav" "$SCRATCH/wav-ffmpeg/$n.wav")"
done

echo "   wall time, each run's own ratio"
printf "$HDR" "  codec set, default jobs / ffmpeg two at once" "$(cell set_default_now_per_ffmpeg2)" \
    "$(bcol cell set_default_before_per_ffmpeg2)" "" "<= 1.00 $(verdict "$(median set_default_now_per_ffmpeg2)" 1.00)"
printf "$HDR" "  codec set, --jobs 1 / ffmpeg one after another" "$(cell set_jobs1_now_per_ffmpeg1)" \
    "$(bcol cell set_jobs1_before_per_ffmpeg1)" "" "<= 1.05 $(verdict "$(median set_jobs1_now_per_ffmpeg1)" 1.05)"
printf "$HDR" "  mixed batch ($MIXED_MIN min), default / ffmpeg 2, list order" "$(cell mixed_now_per_ffmpeg2)" \
    "$(bcol cell mixed_before_per_ffmpeg2)" "" "<= 0.90 $(verdict "$(median mixed_now_per_ffmpeg2)" 0.90)"
printf '     %s\n' "seconds: default jobs $(cell set_default-now_wall), ffmpeg two at once $(cell set_ffmpeg2_wall); mixed $(cell mixed_default-now_wall) vs $(cell mixed_ffmpeg2q_wall)"

echo "   per one-second clip ($CLIPS clips through the driver, --jobs 1)"
printf "$HDR" "  CPU ms outside lame" "$(cell clips_now_outside_ms)" "$(bcol cell clips_before_outside_ms)" "" \
    "<= 15 $(verdict "$(median clips_now_outside_ms)" 15)"
echo "   the window (ui_stall_bench; offscreen)"
uirow() {  # uirow LABEL RUN KEY TARGET
    printf "$HDR" "  $1" "$(latest "$2_now_$3")" "$(bcol latest "$2_before_$3")" "" "<= $4 $(verdict "$(latest "$2_now_$3")" "$4")"
}
uirow "adding $ADD_FILES files: longest stall, ms" ui add_stall_ms 100
uirow "  time until all listed, s" ui add_s "$(calc "20 * $ADD_FILES / 10000")"
uirow "  peak memory, MB" ui add_peak_mb 200
uirow "batch of $CLIPS clips: longest stall, ms" uibatch batch_stall_ms 100
printf "$HDR" "  adding $ADD_FILES files unprobed (the list alone): all listed, s" "$(latest ui_unprobed_add_s)" "" "" \
    "longest stall $(latest ui_unprobed_add_stall_ms) ms"
printf "$HDR" "  CPU s of the adding process, probed / unprobed" "$(latest ui_now_cpu)" "$(bcol latest ui_before_cpu)" "" \
    "unprobed $(latest ui_unprobed_cpu)"
[ "$ADD_FILES" = 10000 ] || echo "     (the time target is 20 s for 10,000 files: scaled to the files added)"

others=$(grep '_others ' "$FIGURES" | cut -d' ' -f2 | sort -g | tail -n 1)
printf '   other processes took at most %.0f%% of the processors during a run; load at start: %s, at end: %s\n' \
    "$others" "$LOAD_START" "$(load)"
[ "$QUICK" = 1 ] && echo "   quick mode: short sources, fewer files and clips; a check that the bench works more than figures to quote"
echo "   every figure of every run: $FIGURES"
