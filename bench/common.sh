# Shared by the benchmark scripts (sourced, POSIX sh): paths, the media and
# their WAVs, timed runs and the statistics of repeated figures.
# Environment: BUILD_DIR (default build), BENCH_RUNS (repetitions, default 3).

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=$(cd "${BUILD_DIR:-build}" && pwd)
BIN=$BUILD_DIR/bin
MEDIA=$BUILD_DIR/bench-media
RUNS=${BENCH_RUNS:-3}

for tool in ffmpeg lame /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
[ -x "$BIN/driver_bench" ] || { echo "$BIN/driver_bench is missing: run scripts/build.sh" >&2; exit 1; }

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-bench.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
trap 'exit 130' INT TERM
# Every figure of every run, kept for a closer look: NAME VALUE per line.
mkdir -p "$BUILD_DIR/bench-results"
FIGURES=$BUILD_DIR/bench-results/$(basename "$0" .sh)-$(date +%Y%m%d-%H%M%S).txt
: >"$FIGURES"

load() { cut -d' ' -f1-3 /proc/loadavg; }

# The sources (long: ten 3-minute files, clips: twenty 5-second ones) and their
# WAVs, written by our own extraction graph, for lame alone. Both are kept in
# $MEDIA; the WAVs are made again when the program or the sources are newer.
prepare_media() {
    echo "Making the benchmark media in $MEDIA (kept for the next run)..."
    sh "$ROOT/bench/make-media.sh" "$MEDIA"
    # A run that was interrupted may have left its temporary WAV beside a source.
    rm -f "$MEDIA"/long/*.wav "$MEDIA"/clips/*.wav
    for set in long clips; do
        wavs=$MEDIA/wav-$set
        if [ ! -f "$wavs/.complete" ] || [ "$BIN/driver_bench" -nt "$wavs/.complete" ] ||
           [ -n "$(find "$MEDIA" -maxdepth 1 -name '.made-by-*' -newer "$wavs/.complete")" ]; then
            rm -rf "$wavs"
            mkdir -p "$wavs"
            "$BIN/driver_bench" --extract-to "$wavs" "$MEDIA/$set"/* >/dev/null
            touch "$wavs/.complete"
        fi
    done
}

# Reads every byte of the given files, so each contender starts with them in the page cache.
warm() { cat "$@" >/dev/null; }

HZ=$(getconf CLK_TCK)
CPUS=$(nproc)
# Busy and total clock ticks of all processors so far.
cpu_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }

# Waits (at most BENCH_QUIET_WAIT seconds, default 900) until other processes
# leave the processors nearly idle for two seconds: the machine may be shared.
wait_quiet() {
    [ "${BENCH_QUIET_WAIT:-900}" -gt 0 ] || return 0
    waited=0
    while [ "$waited" -lt "${BENCH_QUIET_WAIT:-900}" ]; do
        before=$(cpu_ticks)
        sleep 2
        busy=$(cpu_ticks | awk -v b="$before" '{ split(b, B, " "); print ($1 - B[1]) / ($2 - B[2] + 1e-9) }')
        awk -v b="$busy" 'BEGIN { exit !(b < 0.15) }' && return 0
        waited=$((waited + 12))
        sleep 10
    done
    echo "   (still busy after ${BENCH_QUIET_WAIT:-900} s: going on)" >&2
}

# timed NAME COMMAND...: runs the command under GNU time, on a quiet machine, and
# records NAME_wall, NAME_cpu (user + system, children included), NAME_rss (peak
# resident set of the largest process of the tree, MB) and NAME_others (share of
# all processors that other processes used meanwhile, %). A run that others
# disturbed by more than BENCH_MAX_OTHERS % (default 10) is done again, at most
# three times. The command's output is kept in $SCRATCH/output.
timed() {
    name=$1
    shift
    for attempt in 1 2 3 4; do
        wait_quiet
        before=$(cpu_ticks)
        /usr/bin/time -f '%e %U %S %M' -o "$SCRATCH/time" "$@" >"$SCRATCH/output" ||
            { echo "failed: $*" >&2; cat "$SCRATCH/output" >&2; exit 1; }
        after=$(cpu_ticks)
        others=$(awk -v b="$before" -v a="$after" -v hz="$HZ" -v cpus="$CPUS" '{
            split(b, B, " "); split(a, A, " ")
            others = (A[1] - B[1]) / hz - ($2 + $3)
            share = 0
            if (others > 0 && $1 > 0) share = 100 * others / ($1 * cpus)
            printf "%.1f", share
        }' "$SCRATCH/time")
        awk -v o="$others" -v m="${BENCH_MAX_OTHERS:-10}" 'BEGIN { exit !(o <= m) }' && break
    done
    awk -v n="$name" -v o="$others" '{
        printf "%s_wall %s\n%s_cpu %.2f\n%s_rss %.1f\n%s_others %s\n", n, $1, n, $2 + $3, n, $4 / 1024, n, o
    }' "$SCRATCH/time" >>"$FIGURES"
}

# record PREFIX FILE: the "RESULT key=value ..." line of a driver_bench output as PREFIX_key figures.
record() {
    sed -n 's/^RESULT //p' "$2" | tr ' ' '\n' | sed -n "s/^\([a-z_]*\)=/$1_\1 /p" >>"$FIGURES"
}

# The recorded values of a figure, and the latest one.
values() { sed -n "s/^$1 //p" "$FIGURES"; }
latest() { values "$1" | tail -n 1; }
# note NAME VALUE: records a figure computed by the script.
note() { echo "$1 $2" >>"$FIGURES"; }
# Median and spread (largest minus smallest) of a figure.
median() { values "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { values "$1" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print hi - lo }'; }
largest() { values "$1" | sort -g | tail -n 1; }
# calc EXPRESSION: floating-point arithmetic.
calc() { awk "BEGIN { printf \"%.6g\", $1 }"; }

# count_mp3 DIR: the MP3 files written there.
count_mp3() { find "$1" -name '*.mp3' -size +0 | wc -l; }

# Loops for `timed`, one file after the other: sh -c "$LOOP" sh OUT_DIR FILE...
LAME_LOOP='out=$1; shift; for f; do n=${f##*/}; lame -b 128 -m j "$f" "$out/${n%.*}.mp3" 2>/dev/null || exit 1; done'
FFMPEG_LOOP='out=$1; shift; for f; do n=${f##*/}
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$f" -vn -c:a libmp3lame -b:a 128k -joint_stereo 1 "$out/${n%.*}.mp3" || exit 1
done'

# Two ffmpeg loops at once, each on every other file, in the order given.
FFMPEG_TWO='out=$1; shift; a=""; b=""; i=0
    for f; do if [ $((i % 2)) -eq 0 ]; then a="$a
$f"; else b="$b
$f"; fi; i=$((i + 1)); done
    loop() { while IFS= read -r f; do [ -n "$f" ] || continue; n=${f##*/}
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$f" -vn -c:a libmp3lame -b:a 128k -joint_stereo 1 "$out/${n%.*}.mp3" || return 1
    done; }
    printf "%s\n" "$a" | loop & p1=$!
    printf "%s\n" "$b" | loop & p2=$!
    wait $p1 && wait $p2'

# fresh DIR: an empty folder for a run's MP3 files.
fresh() { rm -rf "$1"; mkdir -p "$1"; }
