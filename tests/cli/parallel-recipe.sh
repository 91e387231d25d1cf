#!/bin/sh
# The GNU parallel recipes of quillmere-batch(1), run as documented: local jobs,
# then --sshlogin against a private sshd of this user on a free local port.
# Every source must give its MP3 and exactly one JSON line.
# Usage: parallel-recipe.sh BIN_DIR MEDIA_DIR. Exit 77: skipped (the reason is printed).
set -eu
BIN=$1/quillmere-batch
MEDIA=$2
command -v parallel >/dev/null || { echo "SKIP: GNU parallel is not installed"; exit 77; }

WORK=$(mktemp -d)
SSHD_PID=""
cleanup() {
    if [ -n "$SSHD_PID" ]; then kill "$SSHD_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# A copy of the program with its message table and no settings: the defaults, no records.
mkdir -p "$WORK/bin"
cp "$BIN" "$1/quillmere.dat" "$WORK/bin/"
BIN=$WORK/bin/quillmere-batch

# Sources with a blank, a leading dash and Japanese in their names.
make_library() {
    rm -rf "$WORK/lib" && mkdir -p "$WORK/lib/sub"
    cp "$MEDIA/clip.avi" "$WORK/lib/one film.avi"
    cp "$MEDIA/clip.wmv" "$WORK/lib/-dash.wmv"
    cp "$MEDIA/clip.mpg" "$WORK/lib/sub/日本語.mpg"
    cp "$MEDIA/tone5.wma" "$WORK/lib/sub/tone.wma"
}

# Every source has its MP3 beside it, and results.jsonl one converted line for each.
check() {
    what=$1
    (cd "$WORK/lib" && find . -type f ! -name '*.mp3' | sort) > "$WORK/sources"
    python3 - "$WORK/lib" "$WORK/sources" "$WORK/results.jsonl" "$what" <<'PY'
import json, os, sys
lib, sources, results, what = sys.argv[1:]
expected = [s[:-1] for s in open(sources, encoding="utf-8")]
lines = [json.loads(l) for l in open(results, encoding="utf-8") if l.strip()]
def norm(p): return os.path.normpath(p)
got = sorted(norm(o["source"]) for o in lines)
want = sorted(norm(s) for s in expected)
assert got == want, f"{what}: JSON lines for {got}, sources {want}"
for o in lines:
    assert o["type"] == "source" and o["outcome"] == "converted", f"{what}: {o}"
for s in expected:
    mp3 = os.path.join(lib, os.path.splitext(s)[0] + ".mp3")
    assert os.path.getsize(mp3) > 1000, f"{what}: no MP3 for {s}"
print(f"{what}: {len(lines)} sources, {len(lines)} MP3s, one JSON line each")
PY
}

# Local jobs: one source per job, two at once, summaries left out.
make_library
status=0
(cd "$WORK/lib" && find . -type f -print0 |
    parallel -0 -j2 "$BIN" --json -j1 -- {} | grep -v '"type":"summary"' > "$WORK/results.jsonl") || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: local recipe exited $status"; exit 1; }
check "local jobs"

# Over SSH: this machine's own sshd, as this user, on a free port, with keys made here.
SSHD=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$SSHD" ] || { echo "SKIP (ssh part): openssh-server is not installed"; exit 77; }
command -v rsync >/dev/null || { echo "SKIP (ssh part): rsync is not installed"; exit 77; }
mkdir -p "$WORK/ssh" && chmod 700 "$WORK/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/ssh/user_key"
cp "$WORK/ssh/user_key.pub" "$WORK/ssh/authorized_keys"
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$WORK/ssh/sshd_config" <<CONF
ListenAddress 127.0.0.1:$PORT
HostKey $WORK/ssh/host_key
AuthorizedKeysFile $WORK/ssh/authorized_keys
PidFile $WORK/ssh/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
CONF
cat > "$WORK/ssh/ssh_config" <<CONF
Host here
  HostName 127.0.0.1
  Port $PORT
  User $(id -un)
  IdentityFile $WORK/ssh/user_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
CONF
# Started as root, sshd wants its privilege separation folder.
if [ "$(id -u)" -eq 0 ]; then mkdir -p /run/sshd; fi
"$SSHD" -D -e -f "$WORK/ssh/sshd_config" 2> "$WORK/ssh/sshd.log" &
SSHD_PID=$!
tries=0
until ssh -F "$WORK/ssh/ssh_config" here true 2>/dev/null; do
    tries=$((tries + 1))
    if ! kill -0 "$SSHD_PID" 2>/dev/null || [ "$tries" -ge 100 ]; then
        echo "SKIP (ssh part): no SSH server could be started here:"; cat "$WORK/ssh/sshd.log"; exit 77
    fi
    sleep 0.2
done

make_library
REMOTE=$WORK/remote
status=0
(cd "$WORK/lib" && find . -type f -print0 |
    RSYNC_OLD_ARGS=1 parallel -0 --ssh "ssh -F $WORK/ssh/ssh_config" --sshlogin 2/here --workdir "$REMOTE" \
        --transferfile {} --return {.}.mp3 --cleanup \
        "$BIN" --json -j1 -- {} | grep -v '"type":"summary"' > "$WORK/results.jsonl") || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: SSH recipe exited $status"; cat "$WORK/ssh/sshd.log"; exit 1; }
check "--sshlogin"
# --cleanup left nothing of the sources or their MP3s on the other side.
left=$(find "$REMOTE" -type f 2>/dev/null | wc -l)
[ "$left" -eq 0 ] || { echo "FAIL: the remote side kept $left files:"; find "$REMOTE" -type f; exit 1; }
echo "1 passed, 0 failed"
