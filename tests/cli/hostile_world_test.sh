#!/usr/bin/env bash
# The command line when the world misbehaves: a reader that goes away, a full
# disk under the record file, another station holding the record lock, a
# stop after the restart went out, FIFOs and the image as outputs, control
# bytes in file names, and versions in both forms.
set -u
bin=$1
sim=$2
work=$(mktemp -d)
mnt=
cleanup() {
    [ -n "$mnt" ] && umount "$mnt" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 6000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 > /dev/null || exit 1
head -c 40000 /dev/urandom > "$work/bigbody"
"$bin" image create "$work/bigbody" "$work/big.img" --version 1.2.3+4 > /dev/null || exit 1

# A reader that goes away: DFU mode is left, the record says stopped, and the
# exit status says the output was closed (128 + SIGPIPE).
for all in "" "--all"; do
    devices=(--device "app=1.0.0+0,link-ms=1")
    [ -n "$all" ] && devices+=(--device "app=1.0.0+0,link-ms=1")
    rm -f "$work/pipe.jsonl"
    "$sim" --report "$work/pipe.sim" "${devices[@]}" -- bash -c \
        '"$0" update "$1" $2 --json --record "$3" | head -n 12 > /dev/null; echo "${PIPESTATUS[0]}" > "$4"' \
        "$bin" "$work/big.img" "$all" "$work/pipe.jsonl" "$work/pipe.rc" > /dev/null 2>&1
    [ "$(cat "$work/pipe.rc")" = 141 ] || fail "closed output ($all): exit $(cat "$work/pipe.rc")"
    n=${all:+2}; n=${n:-1}
    [ "$(grep -c '"mouse_enabled": true' "$work/pipe.sim")" = "$n" ] ||
        fail "closed output ($all) left a device in DFU mode: $(cat "$work/pipe.sim")"
    [ "$(grep -c '"result": "stopped"' "$work/pipe.jsonl" 2> /dev/null)" = "$n" ] ||
        fail "closed output ($all): records $(cat "$work/pipe.jsonl" 2> /dev/null)"
done

# A full disk under the record file: only whole lines stay, the reason is the
# real one, and the final result says the device was updated but not recorded.
if mkdir -p "$work/small" && mount -t tmpfs -o size=16k tmpfs "$work/small" 2> /dev/null; then
    mnt=$work/small
    rec=$mnt/rec.jsonl
    # One whole line that leaves 100 bytes of its last page, then the rest filled.
    python3 -c 'import sys; open(sys.argv[1], "w").write("{\"pad\": \"" + "x" * (4096 - 100 - 12) + "\"}\n")' "$rec"
    dd if=/dev/zero of="$mnt/fill" bs=4096 2> /dev/null
    "$sim" --report "$work/full.sim" --device "" -- "$bin" update "$work/fw.img" --json \
        --record "$rec" > "$work/full.out" 2> "$work/full.err"
    rc=$?
    [ $rc -eq 1 ] || fail "full disk: exit $rc"
    grep -qi "no space" "$work/full.err" || fail "full disk: reason $(cat "$work/full.err")"
    python3 - "$rec" "$work/full.out" <<'PY' || fail "full disk: $(tail -c 300 "$rec"; tail -n 1 "$work/full.out")"
import json, sys
lines = open(sys.argv[1]).read().split("\n")
assert lines[-1] == "" and all(json.loads(l) for l in lines[:-1]), "a fragment stayed"
end = json.loads(open(sys.argv[2]).read().splitlines()[-1])
assert end["result"] == "failure" and end["device_updated"] and not end["record_written"], end
PY
    grep -q '"app": "1.2.3+4"' "$work/full.sim" || fail "full disk: the device was not updated"
    # Room again: the next line joins no fragment.
    rm -f "$mnt/fill"
    "$sim" --device "" -- "$bin" update "$work/fw.img" --record "$rec" > /dev/null 2>&1 ||
        fail "record after the disk had room again"
    python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' "$rec" ||
        fail "record lines after a full disk are not whole"
    umount "$mnt" && mnt=
else
    echo "note: no tmpfs can be mounted here; the full-disk case is skipped"
fi

# Another station holds the record lock: a termination ends the wait, and the
# device is not left in DFU mode.
: > "$work/held.jsonl"
flock "$work/held.jsonl" -c "exec sleep 30" &
holder=$!
sleep 0.2
"$sim" --report "$work/held.sim" --device "" -- sh -c \
    '"$0" update "$1" --record "$2" > /dev/null 2>&1 & pid=$!
     sleep 2; kill -TERM $pid; wait $pid; echo $? > "$3"' \
    "$bin" "$work/fw.img" "$work/held.jsonl" "$work/held.rc" > /dev/null 2>&1
kill "$holder" 2> /dev/null
wait "$holder" 2> /dev/null
rc=$(cat "$work/held.rc")
[ "$rc" != 0 ] && [ -n "$rc" ] || fail "a stop in the lock wait: exit '$rc'"
grep -q '"mouse_enabled": true' "$work/held.sim" || fail "lock wait: device left in DFU mode"

# A stop once the restart went out waits for the device (and says so): the
# result is what came back. A second stop ends the wait at once; the result
# and the record then say the restart was sent.
late() {  # $1: device; $2: stops; checks exit $3 and the end and record by $4
    rm -f "$work/late.jsonl"
    "$sim" --device "$1" -- sh -c \
        '"$0" update "$1" --json --record "$2" > "$3" 2>&1 & pid=$!
         for i in $(seq 200); do grep -q "\"step\": \"wait_restart\"" "$3" && break; sleep 0.05; done
         kill -INT $pid
         if [ "$5" = 2 ]; then
             for i in $(seq 100); do grep -q "\"event\": \"stopping\"" "$3" && break; sleep 0.05; done
             kill -INT $pid
         fi
         wait $pid; echo $? > "$4"' \
        "$bin" "$work/fw.img" "$work/late.jsonl" "$work/late.out" "$work/late.rc" "$2" > /dev/null 2>&1
    [ "$(cat "$work/late.rc")" = "$3" ] || fail "stop after the restart ($1, $2 stops): exit $(cat "$work/late.rc")"
    python3 - "$work/late.out" "$work/late.jsonl" "$4" <<'PY' || fail "stop after the restart ($1, $2 stops): $(tail -n 2 "$work/late.out")"
import json, sys
out, rec, want = sys.argv[1:4]
events = [json.loads(l) for l in open(out) if l.startswith("{")]
end, record = events[-1], json.loads(open(rec).read())
assert any(e.get("event") == "stopping" for e in events), events
if want == "updated":
    assert end["result"] == "success" and record["result"] == "success", (end, record)
    assert record["after"] == "1.2.3+4", record
elif want == "old":
    assert end["result"] == "failure" and end["reason"] == "old_firmware", end
    assert record["result"] == "failure" and record["after"] == "1.0.0+0", record
else:
    assert end["result"] == "stopped" and end["restart_sent"], end
    assert record["result"] == "stopped" and record["restart_sent"], record
PY
}
late "restart-delay=1500" 1 0 updated
late "restart-delay=500,restart=old-version" 1 1 old
late "restart-delay=5000" 2 130 stopped

# Ctrl-\ and the signals whose default ends a process stop in order too:
# DFU mode left, the record line written.
for sig in QUIT USR1 ALRM; do
    rm -f "$work/sig.jsonl"
    "$sim" --report "$work/sig.sim" --device "ack-delay=20" -- sh -c \
        '"$0" update "$1" --json --record "$2" > "$3" 2>&1 & pid=$!
         for i in $(seq 200); do grep -q "\"bytes_sent\": [1-9]" "$3" && break; sleep 0.02; done
         kill -$5 $pid; wait $pid; echo $? > "$4"' \
        "$bin" "$work/fw.img" "$work/sig.jsonl" "$work/sig.out" "$work/sig.rc" "$sig" > /dev/null 2>&1
    [ "$(cat "$work/sig.rc")" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exit $(cat "$work/sig.rc")"
    grep -q '"mouse_enabled": true' "$work/sig.sim" || fail "SIG$sig: device left in DFU mode"
    grep -q '"result": "stopped"' "$work/sig.jsonl" || fail "SIG$sig: no record line"
done

# FIFOs are refused at once, as record file and as export info's file.
mkfifo "$work/fifo"
timeout 10 "$sim" --device "" -- "$bin" update "$work/fw.img" --record "$work/fifo" \
    > /dev/null 2> "$work/fifo.err"
rc=$?
[ $rc -eq 1 ] && grep -q "not a regular file" "$work/fifo.err" ||
    fail "FIFO as record: exit $rc, $(cat "$work/fifo.err")"
timeout 10 "$bin" export info "$work/fifo" > /dev/null 2> "$work/fifo.err"
rc=$?
[ $rc -eq 1 ] || fail "FIFO as export info's file: exit $rc"

# The record never names the image.
sum=$(sha256sum < "$work/fw.img")
"$sim" --device "" -- "$bin" update "$work/fw.img" --record "$work/../$(basename "$work")/fw.img" \
    > /dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "--record naming the image: exit $rc"
[ "$(sha256sum < "$work/fw.img")" = "$sum" ] || fail "the image was changed"

# Control bytes of file names are shown escaped; a backslash as it is.
esc=$(printf '\033[31mx.img')
"$bin" update "$work/$esc" > "$work/esc.out" 2>&1
grep -q $'\033' "$work/esc.out" && fail "a raw escape byte reached the terminal"
grep -qiF '\x1b[31mx.img' "$work/esc.out" || fail "the escaped name is not shown: $(cat -v "$work/esc.out")"
cp "$work/fw.img" "$work/a\\b.img"
"$bin" image info "$work/a\\b.img" | grep -q '^file .*a\\b.img$' ||
    fail "image info doubles a backslash: $("$bin" image info "$work/a\\b.img" | head -n 1)"

# Versions in both forms.
"$sim" --device "controller=1.2.5+6,app=1.0.0+0" -- "$bin" versions --json > "$work/v.json"
python3 - "$work/v.json" <<'PY' || fail "versions JSON: $(cat "$work/v.json")"
import json, sys
v = json.load(open(sys.argv[1]))
assert v["controller"] == "1.2.5+6" and v["controller_hex"] == "01-02-0005-00000006", v
assert v["app"] == "1.0.0+0" and v["app_hex"] == "01-00-0000-00000000", v
PY

[ "$failures" -eq 0 ] && echo "all hostile-world checks passed"
exit $((failures > 0))
