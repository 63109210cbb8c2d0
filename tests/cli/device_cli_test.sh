#!/usr/bin/env bash
# `keltodfu update`, `versions`, `boot` and Ctrl-C, run under keltodfu-sim.
set -u
bin=$1
sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 6000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 || exit 1
head -c 60000 /dev/urandom > "$work/bigbody"
"$bin" image create "$work/bigbody" "$work/big.img" --version 1.2.3+4 || exit 1

# A whole update, then the versions, on one bus.
"$sim" --device vid=046d,pid=c077,interface=2,app=1.0.0+0 -- sh -c \
    "'$bin' update '$work/fw.img' --json > '$work/update.json' && '$bin' versions --json > '$work/versions.json'"
rc=$?
[ $rc -eq 0 ] || fail "update under the simulator exited $rc"
tail -n 1 "$work/update.json" | grep -q '"event": "end", "result": "success"' || fail "no final success object"
grep -q '"step": "download", "result": "success"' "$work/update.json" || fail "no download success event"
grep -q '"app": "1.2.3+4"' "$work/versions.json" || fail "new version not read back: $(cat "$work/versions.json")"

# A hidraw interface that numbers its reports gets the collection framing,
# end to end through the preloaded simulator.
"$sim" --report "$work/hidraw.json" --device "collection=1,path=/dev/hidraw9" -- \
    "$bin" update "$work/fw.img" > /dev/null 2>&1 || fail "update of a hidraw collection interface"
grep -q '"refused_frames": 0' "$work/hidraw.json" || fail "hidraw collection frames refused: $(cat "$work/hidraw.json")"

# A failing step names itself and exits 1.
"$sim" --device bad-crc=1 -- "$bin" update "$work/fw.img" > "$work/out" 2> "$work/err"
rc=$?
[ $rc -eq 1 ] || fail "bad CRC exited $rc"
grep -q "failed at step: Verify download" "$work/err" || fail "failing step not named: $(cat "$work/err")"

# --path picks the interface at that path even when another answers first.
p0='\\?\hid#vid_046d&pid_c077&mi_02#1&aa&0&0000#{x}'
p1='\\?\hid#vid_046d&pid_c077&mi_02#1&bb&0&0000#{x}'
"$sim" --report "$work/report.json" --device "path=$p0" --device "path=$p1" -- \
    "$bin" update "$work/fw.img" --path "$p1" > /dev/null 2>&1 || fail "update by --path"
grep '"id": 1' "$work/report.json" | grep -q '"restarts": 1' || fail "the device at --path was not updated"
grep '"id": 0' "$work/report.json" | grep -q '"image_bytes": 0' || fail "another device received image bytes"

# When the first interface does not answer, the one that did is named.
"$sim" --device "path=$p0,drop=55" --device "path=$p1" -- "$bin" update "$work/fw.img" \
    > "$work/named.out" 2>&1 || fail "update past a silent interface"
grep -qF "Interface: " "$work/named.out" && grep "Interface: " "$work/named.out" | grep -qF "(port 1-2, $p1)" ||
    fail "the interface used is not named: $(grep -A2 'Open USB' "$work/named.out")"

# Boot mode on and off.
"$sim" --report "$work/boot.json" --device "" -- "$bin" boot enter > /dev/null || fail "boot enter"
grep -q '"boot_mode": true' "$work/boot.json" || fail "boot mode not entered"

# Ctrl-C, a termination and a hang-up (a dropped SSH session) during the
# download: DFU mode left, interface closed, exit 128 + the signal, and the
# simulated device ends with its normal function on and no restart.
for sig in INT:130 TERM:143 HUP:129; do
    name=${sig%%:*}; want=${sig##*:}
    "$sim" --report "$work/stop.json" --device link-ms=2 -- sh -c \
        "'$bin' update '$work/big.img' --json > '$work/stop.out' 2>&1 & pid=\$!
         for i in \$(seq 200); do grep -q '\"step\": \"download\"' '$work/stop.out' && break; sleep 0.05; done
         kill -$name \$pid; wait \$pid; echo \$? > '$work/stop.rc'"
    [ "$(cat "$work/stop.rc" 2>/dev/null)" = "$want" ] || fail "SIG$name exit status $(cat "$work/stop.rc" 2>/dev/null)"
    grep -q '"step": "leave_dfu", "result": "success"' "$work/stop.out" || fail "DFU mode not left after SIG$name"
    grep -q '"step": "close"' "$work/stop.out" || fail "no close after SIG$name"
    grep -q '"result": "stopped"' "$work/stop.out" || fail "no stopped end object after SIG$name"
    grep -q '"mouse_enabled": true' "$work/stop.json" || fail "device still in DFU mode after SIG$name"
    grep -q '"restarts": 0' "$work/stop.json" || fail "device restarted after SIG$name"
done

# A stop during the wait for the restarted device waits for its verdict; a
# second stop is seen at once, not when the wait ends.
"$sim" --device restart=never -- sh -c \
    "'$bin' update '$work/fw.img' --json > '$work/wait.out' 2>&1 & pid=\$!
     for i in \$(seq 200); do grep -q '\"step\": \"wait_restart\"' '$work/wait.out' && break; sleep 0.05; done
     kill -INT \$pid
     for i in \$(seq 200); do grep -q '\"event\": \"stopping\"' '$work/wait.out' && break; sleep 0.05; done
     kill -INT \$pid; wait \$pid; echo \$? > '$work/wait.rc'"
[ "$(cat "$work/wait.rc" 2>/dev/null)" = 130 ] || fail "Ctrl-C in the restart wait: exit $(cat "$work/wait.rc" 2>/dev/null)"
python3 - "$work/wait.out" <<'PY' || fail "Ctrl-C in the restart wait was not seen at once"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")]
start = next(l["elapsed_ms"] for l in lines if l.get("step") == "wait_restart")
end = max(l.get("elapsed_ms", 0) for l in lines)
assert end - start < 5000, (start, end)  # the wait itself lasts 10 s
PY

# On a terminal the download's progress line shows bytes sent of the total,
# the rate and the time left (captured through a pseudo-terminal).
"$sim" --device link-ms=1 -- script -qfec "'$bin' update '$work/big.img'" /dev/null \
    > "$work/tty.out" 2>&1 || fail "update on a terminal"
tr '\r' '\n' < "$work/tty.out" | grep -Eq '[0-9.]+ KiB / [0-9.]+ KiB  [0-9.]+ (B|KiB)/s  [0-9]+:[0-9]{2} left' ||
    fail "no bytes, rate and time left on the terminal: $(tr '\r' '\n' < "$work/tty.out" | grep KiB | tail -n 2)"

# An image with more sectors than an acknowledgement can number is refused
# before anything is sent, with the numbers.
head -c 70000 /dev/zero > "$work/body70k"
"$bin" image create "$work/body70k" "$work/70k.img" --version 1.2.3+4 || exit 1
"$sim" --report "$work/sectors.json" --device "" -- "$bin" update "$work/70k.img" --buffer 1 \
    > /dev/null 2> "$work/sectors.err"
rc=$?
[ $rc -eq 1 ] || fail "too many sectors exited $rc"
grep -q "needs 70072 sectors" "$work/sectors.err" || fail "sector numbers not told: $(cat "$work/sectors.err")"
grep -q '"frames": 0' "$work/sectors.json" || fail "something was sent before the sector refusal"

# Usage errors.
"$bin" update "$work/fw.img" --buffer 0 > /dev/null 2>&1; [ $? -eq 2 ] || fail "--buffer 0 is not a usage error"
"$bin" boot sideways > /dev/null 2>&1; [ $? -eq 2 ] || fail "boot sideways is not a usage error"
"$bin" update "$work/missing.img" > /dev/null 2>&1; [ $? -eq 1 ] || fail "missing image is not a failure"
for option in --path --device; do
    "$bin" update "$work/fw.img" $option "" > /dev/null 2>&1; [ $? -eq 2 ] || fail "empty $option is not a usage error"
done

# --leave-dfu says what happened and promises nothing about the next restart.
"$sim" --device "" -- "$bin" update "$work/fw.img" --leave-dfu > "$work/leave.out" 2>&1 || fail "update --leave-dfu"
grep -q "image downloaded and verified, DFU mode left, device not restarted" "$work/leave.out" ||
    fail "--leave-dfu final line: $(tail -n 2 "$work/leave.out")"
grep -q "installs\|next restart" "$work/leave.out" && fail "--leave-dfu promises an install"
"$bin" update --help | grep -q "not restarted" || fail "--leave-dfu help"
"$sim" --device "" -- "$bin" update "$work/fw.img" --leave-dfu --json 2> /dev/null | tail -n 1 |
    grep -q '"completion": "left_dfu_mode", "restarted": false' || fail "--leave-dfu JSON end object"

# Device strings reach the terminal with their control characters escaped.
"$sim" --device $'product=Evil\x1b]0;t\x07' -- "$bin" list > "$work/list.out" || fail "list"
grep -q $'\x1b' "$work/list.out" && fail "an escape character reached the terminal"

[ "$failures" -eq 0 ] && echo "all device command checks passed"
exit $((failures > 0))
