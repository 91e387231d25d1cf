#!/bin/sh
# The Slurm array recipe of quillmere-batch(1), dist/slurm/convert.sh as the manual
# page quotes it, run on a one-node cluster of this machine (munged, slurmctld and
# slurmd in a private folder) over a shared library with damaged sources: a whole
# run, the same array submitted again, then a run interrupted once some MP3s exist
# (a task killed, the others cancelled) and submitted again. Every check runs; the
# figures are printed at the end.
# Usage: slurm-recipe.sh BIN_DIR MEDIA_DIR SOURCE_DIR. Exit 77: skipped (the reason is printed).
set -eu
BEGAN=$(date +%s)
BIN_DIR=$1
MEDIA=$2
SRC=$3
RECIPE=$SRC/dist/slurm/convert.sh
PAGE=$SRC/dist/quillmere-batch.1
TASKS=4
PATH=$PATH:/usr/sbin:/sbin
for tool in munged slurmctld slurmd sbatch squeue scancel sinfo jq ffmpeg ffprobe python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d)
# munged wants every folder up to its socket open to all.
chmod 755 "$WORK"
CLUSTER=$WORK/cluster
MUNGED_PID="" CTLD_PID="" SLURMD_PID=""
export SLURM_CONF=$CLUSTER/slurm.conf

# The processes of this run that the daemons leave behind: the job steps (whose
# folder is the cluster's) and everything that names a path in the private folder.
ours() {
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [ "$pid" != $$ ] || continue
        case $(readlink "$dir/cwd" 2>/dev/null) in "$CLUSTER"*) echo "$pid"; continue ;; esac
        if { tr '\0' ' ' < "$dir/cmdline"; } 2>/dev/null | grep -qF "$WORK/"; then echo "$pid"; fi
    done
}
stop() {   # PID: TERM, then KILL after 10 s
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || return 0
    n=0
    while kill -0 "$1" 2>/dev/null && [ "$n" -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    trap - EXIT INT TERM
    if [ -n "$CTLD_PID" ] && kill -0 "$CTLD_PID" 2>/dev/null; then
        jobs=$(squeue -h -o %F 2>/dev/null | sort -u)
        [ -z "$jobs" ] || scancel --signal=KILL $jobs 2>/dev/null || true
        n=0
        while [ -n "$(squeue -h 2>/dev/null)" ] && [ "$n" -lt 150 ]; do sleep 0.2; n=$((n + 1)); done
    fi
    stop "$SLURMD_PID"
    stop "$CTLD_PID"
    for pid in $(ours); do
        [ "$pid" = "$MUNGED_PID" ] || kill -9 "$pid" 2>/dev/null || true
    done
    stop "$MUNGED_PID"
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "FAIL: $*"; FAILED=1; }
FAILED=0
elapsed() { echo $(($(date +%s) - BEGAN)); }

# The manual page quotes the recipe and the summary line as they are run here.
python3 - "$PAGE" "$RECIPE" "$SRC/README.md" > "$WORK/summary.sh" <<'PY' || fail "the manual page or README differ from the recipe"
import re, sys
page, recipe, readme = (open(p, encoding="utf-8").read() for p in sys.argv[1:])
def text(roff): return roff.replace("\\-", "-").replace("\\e", "\\")
blocks = [text(b) for b in re.findall(r"^\.nf\n(.*?)^\.fi\n", page, re.S | re.M)]
if recipe not in blocks:
    sys.exit("quillmere-batch(1) does not quote dist/slurm/convert.sh as it is")
jq = [l for b in blocks for l in b.splitlines() if l.startswith("jq -cs 'reduce")]
if len(jq) != 1:
    sys.exit(f"quillmere-batch(1) should give one summary line, not {len(jq)}")
if jq[0] not in readme.splitlines() and "    " + jq[0] not in readme.splitlines():
    sys.exit("README.md does not give the summary line of the manual page")
if "dist/slurm/convert.sh" not in readme:
    sys.exit("README.md does not name dist/slurm/convert.sh")
print(jq[0])
PY

# A copy of the program with its message table and no settings, on the jobs' PATH.
mkdir -p "$WORK/bin"
cp "$BIN_DIR/quillmere-batch" "$BIN_DIR/quillmere.dat" "$WORK/bin/"
PATH=$WORK/bin:$PATH
export PATH

# The shared library: 36 sources of 5 s in subfolders, with blanks, a leading
# dash and non-Latin letters in their names, and four damaged ones.
LIB=$WORK/shared/videos
OUT=$WORK/shared/mp3
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
mkdir -p "$WORK/gen"
LENGTH=5
TONE="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=$LENGTH"
ff $TONE -ac 2 -c:a libmp3lame -b:a 64k "$WORK/gen/long.avi"
ff $TONE -ac 2 -c:a wmav2 -b:a 64k "$WORK/gen/long.wma"
ff $TONE -ac 2 -c:a libvorbis "$WORK/gen/long.ogg"
while read -r folder base ext; do
    mkdir -p "$LIB/$folder"
    for i in 1 2 3 4 5 6; do cp "$WORK/gen/long.$ext" "$LIB/$folder/$base $i.$ext"; done
done <<'LIST'
. film avi
. -dash ogg
Série_télé épisode wma
日本語_フォルダ 第話 avi
Фильмы фильм ogg
deep/a_b/c track wma
LIST
# Blanks in folder names too (read splits on them above).
mv "$LIB/Série_télé" "$LIB/Série télé"
mv "$LIB/日本語_フォルダ" "$LIB/日本語 フォルダ"
mv "$LIB/deep/a_b" "$LIB/deep/a b"
mkdir -p "$LIB/broken"
cp "$MEDIA/truncated.avi" "$LIB/broken/cut in the middle.avi"
cp "$MEDIA/not-media.avi" "$LIB/broken/not media.avi"
: > "$LIB/broken/empty.wma"
head -c 12000 "$WORK/gen/long.avi" > "$LIB/日本語 フォルダ/壊れた.avi"
# Each damaged source, the reason it fails with; the other sources convert.
cat > "$WORK/damaged.json" <<'JSON'
{"./broken/cut in the middle.avi": "cut-short",
 "./broken/not media.avi": "unsupported-format",
 "./broken/empty.wma": "unsupported-format",
 "./日本語 フォルダ/壊れた.avi": "cut-short"}
JSON

cat > "$WORK/check.py" <<'PY'
# check.py MODE LIB OUT JOBDIR DAMAGED JOB [JOB...] : prints FAIL lines, exits 1 on any.
import glob, json, os, subprocess, sys
mode, lib, out, jobdir, damaged_file, *jobs = sys.argv[1:]
damaged = json.load(open(damaged_file, encoding="utf-8"))
sources = [l.rstrip("\n") for l in open(os.path.join(jobdir, "sources.txt"), encoding="utf-8")]
good = [s for s in sources if s not in damaged]
failures = []
def fail(text): failures.append(text)
def mp3_of(s): return os.path.normpath(os.path.join(out, os.path.splitext(s)[0] + ".mp3"))

def results(job):
    """Every source line of a submission, and each task's lines and exit status."""
    lines, tasks = [], {}
    for path in sorted(glob.glob(os.path.join(jobdir, f"results.{job}.*.jsonl"))):
        task = path.split(".")[-2]
        objs = [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
        objs = [o for o in objs if o["type"] == "source"]
        status_file = path[:-len(".jsonl")] + ".status"
        status = int(open(status_file).read()) if os.path.exists(status_file) else None
        tasks[task] = (objs, status)
        lines += objs
    return lines, tasks

def by_source(lines, what):
    seen = {}
    for o in lines:
        s = o["source"]
        if s in seen: fail(f"{what}: {s} has more than one result: {seen[s]} and {o}")
        seen[s] = o
    for s in set(seen) - set(sources): fail(f"{what}: a result for {s}, which is no source")
    return seen

def statuses_agree(tasks, what, every_task=True):
    if every_task and len(tasks) != int(os.environ["TASKS"]):
        fail(f"{what}: {len(tasks)} tasks wrote results, not {os.environ['TASKS']}")
    for task, (objs, status) in tasks.items():
        want = 123 if any(o["outcome"] == "failed" for o in objs) else 0
        # Interrupted, xargs tells of a signal (125, 143) instead.
        if not every_task and status not in (0, 123): continue
        if status != want:
            fail(f"{what}: task {task} exited {status}, its results say {want}")

def complete(s):
    mp3 = mp3_of(s)
    if not os.path.isfile(mp3): return fail(f"{mp3} is missing")
    seconds = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", mp3],
                                   capture_output=True, text=True).stdout or 0)
    length = float(os.environ["LENGTH"])
    if abs(seconds - length) > 0.5: fail(f"{mp3} lasts {seconds} s, not the source's {length} s")

def no_leftovers(what):
    allowed = {mp3_of(s) for s in good} | {mp3_of(s) for s, r in damaged.items() if r == "cut-short"}
    for top in (lib, out):
        for root, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(root, name)
                if name.startswith(".") or name.startswith("quillmere-") or name.lower().endswith(".wav"):
                    fail(f"{what}: {path} was left behind")
                elif top == out and name in files and path not in allowed:
                    fail(f"{what}: {path} is no MP3 of a source")

if mode == "whole":
    lines, tasks = results(jobs[0])
    seen = by_source(lines, "whole run")
    for s in sources:
        o = seen.get(s)
        if o is None: fail(f"whole run: no result for {s}")
        elif s in damaged and (o["outcome"], o["reason"]) != ("failed", damaged[s]):
            fail(f"whole run: {s} should fail with {damaged[s]}: {o}")
        elif s not in damaged:
            if o["outcome"] != "converted": fail(f"whole run: {s} was not converted: {o}")
            elif os.path.normpath(o["mp3"]) != mp3_of(s): fail(f"whole run: {s} went to {o['mp3']}, not {mp3_of(s)}")
            complete(s)
    statuses_agree(tasks, "whole run")
    no_leftovers("whole run")
elif mode == "again":
    lines, tasks = results(jobs[0])
    seen = by_source(lines, "submitted again")
    for s in sources:
        o = seen.get(s)
        if o is None: fail(f"submitted again: no result for {s}")
        elif s in damaged and (o["outcome"], o["reason"]) != ("failed", damaged[s]):
            fail(f"submitted again: {s} should fail again with {damaged[s]} (an incomplete MP3 is no "
                 f"finished conversion): {o}")
        elif s not in damaged and (o["outcome"], o["reason"]) != ("skipped", "exists"):
            fail(f"submitted again: {s} should be skipped, its MP3 exists: {o}")
    statuses_agree(tasks, "submitted again")
    no_leftovers("submitted again")
elif mode == "resumed":
    snapshot = json.load(open(os.path.join(jobdir, "snapshot.json"), encoding="utf-8"))
    lines_a, tasks_a = results(jobs[0])
    lines_b, tasks_b = results(jobs[1])
    seen_a = by_source(lines_a, "cancelled run")
    seen_b = by_source(lines_b, "resubmitted run")
    before = sorted(s for s, o in seen_a.items() if o["outcome"] == "converted")
    after = sorted(s for s, o in seen_b.items() if o["outcome"] == "converted")
    twice = sorted(set(before) & set(after))
    for s in twice: fail(f"{s} was converted before the cancel and again after it")
    for s in good:
        if s not in before and s not in after: fail(f"{s} was never converted: {seen_a.get(s)}, {seen_b.get(s)}")
    for s in sources:
        o = seen_b.get(s)
        if o is None: fail(f"resubmitted run: no result for {s}")
        elif s in damaged and (o["outcome"], o["reason"]) != ("failed", damaged[s]):
            fail(f"resubmitted run: {s} should fail with {damaged[s]}: {o}")
        elif s in before and (o["outcome"], o["reason"]) != ("skipped", "exists"):
            fail(f"resubmitted run: {s}, converted before the cancel, should be skipped: {o}")
    # The MP3s standing after the cancel are those the JSON lines call converted, untouched since.
    for s in good:
        mp3 = mp3_of(s)
        if mp3 in snapshot:
            if s not in before: fail(f"{mp3} stood after the cancel, but no task said it converted {s}")
            st = os.stat(mp3)
            if [st.st_ino, st.st_mtime_ns] != snapshot[mp3]: fail(f"{mp3} was written again after the cancel")
        complete(s)
    statuses_agree(tasks_a, "cancelled run", every_task=False)
    statuses_agree(tasks_b, "resubmitted run")
    no_leftovers("resubmitted run")
    print(f"interrupted run: {os.environ['TASKS']} tasks, {len(good)} good sources: {len(before)} converted before "
          f"the cancel, {len(after)} after it, {len(twice)} twice; "
          f"{sum(1 for o in lines_a if o['outcome'] == 'failed')} failed before the cancel; "
          f"{sum(1 for o in lines_a if o['outcome'] == 'stopped')} stopped by scancel; "
          f"{sum(1 for t in tasks_a.values() if t[1] is None)} tasks ended without a status, "
          f"{int(os.environ['TASKS']) - len(tasks_a)} not yet started")
for f in failures: print("FAIL:", f)
sys.exit(1 if failures else 0)
PY
export TASKS LENGTH

# The cluster: munge with a key of its own, one node of two CPUs named as this machine.
mkdir -p "$CLUSTER/munge" "$CLUSTER/state" "$CLUSTER/spool" "$CLUSTER/log"
chmod 755 "$CLUSTER" "$CLUSTER/munge"
dd if=/dev/urandom of="$CLUSTER/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 600 "$CLUSTER/munge/munge.key"
munged -F --socket="$CLUSTER/munge/socket" --key-file="$CLUSTER/munge/munge.key" \
    --pid-file="$CLUSTER/munge/munged.pid" --log-file="$CLUSTER/munge/munged.log" \
    --seed-file="$CLUSTER/munge/munged.seed" 2> "$CLUSTER/munge/stderr" &
MUNGED_PID=$!
n=0
until [ -S "$CLUSTER/munge/socket" ]; do
    n=$((n + 1))
    if ! kill -0 "$MUNGED_PID" 2>/dev/null || [ "$n" -ge 150 ]; then
        echo "SKIP: munged could not be started here:"; cat "$CLUSTER/munge/stderr" "$CLUSTER/munge/munged.log" 2>/dev/null
        exit 77
    fi
    sleep 0.2
done
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
NODE=$(hostname -s)
cat > "$SLURM_CONF" <<CONF
ClusterName=quillmere
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
AuthInfo=socket=$CLUSTER/munge/socket
CredType=cred/munge
StateSaveLocation=$CLUSTER/state
SlurmdSpoolDir=$CLUSTER/spool
SlurmctldPidFile=$CLUSTER/slurmctld.pid
SlurmdPidFile=$CLUSTER/slurmd.pid
SlurmctldLogFile=$CLUSTER/log/slurmctld.log
SlurmdLogFile=$CLUSTER/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MailProg=/bin/true
KillWait=5
NodeName=$NODE NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
# The job steps take slurmd's folder as theirs: that is how ours() knows them.
(cd "$CLUSTER" && exec slurmctld -D -f "$SLURM_CONF") > "$CLUSTER/log/slurmctld.out" 2>&1 &
CTLD_PID=$!
(cd "$CLUSTER" && exec slurmd -D -f "$SLURM_CONF") > "$CLUSTER/log/slurmd.out" 2>&1 &
SLURMD_PID=$!
n=0
until [ "$(sinfo -h -N -o %t 2>/dev/null)" = idle ]; do
    n=$((n + 1))
    if ! kill -0 "$CTLD_PID" 2>/dev/null || ! kill -0 "$SLURMD_PID" 2>/dev/null || [ "$n" -ge 300 ]; then
        echo "SKIP: no Slurm node became idle here (sinfo: $(sinfo -h -N -o %t 2>&1)):"
        tail -n 20 "$CLUSTER/log/"*
        exit 77
    fi
    sleep 0.2
done
echo "cluster up after $(elapsed) s"

# sbatch as the manual page says, from the folder of sources.txt; prints the job id.
submit() {
    (cd "$1" && sbatch --parsable --array=0-$((TASKS - 1)) "$RECIPE" "$LIB" "$OUT")
}
# Until the cluster has no job left (bounded): a job is listed until its processes have ended.
drain() {
    n=0
    while [ -n "$(squeue -h)" ]; do
        n=$((n + 1))
        if [ "$n" -ge 6000 ]; then fail "the array did not end in 20 minutes"; squeue; exit 1; fi
        sleep 0.2
    done
}
check() {
    python3 "$WORK/check.py" "$1" "$LIB" "$OUT" "$2" "$WORK/damaged.json" $3 || {
        fail "$1 (job $3)"
        # What the tasks said besides the skips.
        for job in $3; do
            for f in "$2/slurm-${job}_"*.out; do
                [ -f "$f" ] && grep -v ': skipped: MP3 exists$' "$f" | sed "s|^|  $(basename "$f"): |"
            done
        done
        true
    }
}
report() {   # the manual page's summary line over every submission's results in a folder
    (cd "$1" && sh "$WORK/summary.sh") 2>&1 | sed "s/^/  $2: /"
}
the_sources() {
    mkdir -p "$1"
    (cd "$LIB" && find . -type f | sort) > "$1/sources.txt"
}

# A whole run, then the same array again: nothing is converted twice.
the_sources "$WORK/job1"
JOB=$(submit "$WORK/job1")
drain
check whole "$WORK/job1" "$JOB"
echo "whole run: $(elapsed) s"
JOB2=$(submit "$WORK/job1")
drain
check again "$WORK/job1" "$JOB2"
echo "submitted again: $(elapsed) s"
report "$WORK/job1" "whole run and the same array again"

# A fresh output folder, then the array interrupted once six MP3s stand: the pending
# tasks cancelled, one running task killed in the middle of a conversion as a lost node
# would be (SIGKILL to every process of it), the others cancelled with scancel, which
# gives them SIGTERM. Then the array is submitted again.
rm -rf "$OUT"
the_sources "$WORK/job2"
mp3s() { find "$OUT" -name '*.mp3' ! -name '.*' 2>/dev/null | wc -l; }
temporaries() { find "$LIB" "$OUT" \( -name '.*' -o -iname '*.wav' \) -type f 2>/dev/null | wc -l; }
JOB=$(submit "$WORK/job2")
n=0
until [ "$(mp3s)" -ge 6 ]; do
    n=$((n + 1))
    [ -n "$(squeue -h)" ] || { fail "the array ended before six MP3s stood"; break; }
    [ "$n" -lt 6000 ] || { fail "no six MP3s in 10 minutes"; break; }
    sleep 0.1
done
scancel --state=PENDING "$JOB"
# Freezes the job's processes until one of them holds a WAV or an MP3 part open; kills
# that task's processes, lets the others go on. Prints the task.
KILLED=$(python3 - "$JOB" "$LIB" "$OUT" <<'PY'
import os, signal, sys, time
job, lib, out = sys.argv[1:]
def processes():
    """The job's processes and their tasks: those whose environment names the job, and
    their descendants (a process in the middle of exec shows no environment)."""
    found, parent = {}, {}
    for pid in map(int, filter(str.isdigit, os.listdir("/proc"))):
        try:
            parent[pid] = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
            env = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
        except (OSError, IndexError, ValueError): continue
        if f"SLURM_ARRAY_JOB_ID={job}".encode() in env:
            found[pid] = next((e[20:].decode() for e in env if e.startswith(b"SLURM_ARRAY_TASK_ID=")), "")
    grown = True
    while grown:
        grown = False
        for pid, ppid in parent.items():
            if pid not in found and ppid in found:
                found[pid] = found[ppid]
                grown = True
    return found
def converting(pid):
    """The WAV or MP3 part the process holds open, if any."""
    try: fds = os.listdir(f"/proc/{pid}/fd")
    except OSError: return None
    for fd in fds:
        try: target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError: continue
        if (target.startswith(lib) and target.lower().endswith(".wav")) or \
           (target.startswith(out) and target.endswith(".quillmere-part")): return target
    return None
def signal_all(pids, sig):
    for pid in pids:
        try: os.kill(pid, sig)
        except OSError: pass
def state(pid):
    try: return open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError): return "gone"
def freeze():
    """Stops every process of the job, those forked meanwhile too: until a look finds none new."""
    procs = {}
    while True:
        new = {p: t for p, t in processes().items() if p not in procs}
        if not new: return procs
        signal_all(new, signal.SIGSTOP)
        procs.update(new)
        until = time.monotonic() + 5
        while any(state(p) not in ("T", "t", "Z", "X", "gone") for p in new) and time.monotonic() < until:
            time.sleep(0.001)
deadline = time.monotonic() + 300
while time.monotonic() < deadline:
    procs = freeze()
    task, held = next(((t, converting(p)) for p, t in procs.items() if converting(p)), (None, None))
    if task is not None:
        victims = [p for p, t in procs.items() if t == task]
        names = []
        for p in victims:
            try: names.append(open(f"/proc/{p}/comm").read().strip())
            except OSError: names.append("?")
        print(f"killing task {task} ({' '.join(names)}) while it writes {os.path.basename(held)}; "
              f"the others: {len(procs) - len(victims)} processes", file=sys.stderr)
        signal_all(victims, signal.SIGKILL)
        signal_all([p for p, t in procs.items() if t != task], signal.SIGCONT)
        print(task)
        sys.exit(0)
    signal_all(procs, signal.SIGCONT)
    if not procs: break
    time.sleep(0.05)
sys.exit("no conversion under way was caught")
PY
) || fail "no task could be killed mid-conversion"
scancel "$JOB"
drain
# A run started after the kill may already have removed what the killed one left.
echo "interrupted after $(elapsed) s: task $KILLED killed, the others cancelled; $(mp3s) MP3s stand," \
     "$(temporaries) temporary files (WAVs, MP3 parts) still there"
python3 - "$OUT" > "$WORK/job2/snapshot.json" <<'PY'
import json, os, sys
snap = {}
for root, dirs, files in os.walk(sys.argv[1]):
    for name in files:
        if name.endswith(".mp3") and not name.startswith("."):
            st = os.stat(os.path.join(root, name))
            snap[os.path.normpath(os.path.join(root, name))] = [st.st_ino, st.st_mtime_ns]
json.dump(snap, sys.stdout)
PY
JOB2=$(submit "$WORK/job2")
drain
check resumed "$WORK/job2" "$JOB $JOB2"
report "$WORK/job2" "cancelled and resubmitted"

echo "duration: $(elapsed) s"
if [ "$FAILED" -ne 0 ]; then echo "1 failed"; exit 1; fi
echo "1 passed, 0 failed"
