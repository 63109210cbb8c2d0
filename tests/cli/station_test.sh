#!/usr/bin/env bash
# `keltodfu update --all`: eight simulated devices at once, two failing at
# different steps, devices coming back under new paths in another order than
# they were updated, JSON output, and Ctrl-C in the middle.
set -u
bin=$1
sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 6000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 || exit 1
head -c 200000 /dev/urandom > "$work/bigbody"
"$bin" image create "$work/bigbody" "$work/big.img" --version 1.2.3+4 || exit 1

# Eight devices with serial numbers; the later ones come back sooner. Device 2
# reports a wrong CRC-32, device 5 does not answer the start.
devices=()
for i in 0 1 2 3 4 5 6 7; do
    d="app=1.0.0+0,serial=SN$i,restart=new-path,restart-delay=$((400 - i * 40))"
    [ $i = 2 ] && d="$d,bad-crc=1"
    [ $i = 5 ] && d="$d,drop=02"
    devices+=(--device "$d")
done
"$sim" --report "$work/r.json" "${devices[@]}" -- "$bin" update "$work/fw.img" --all \
    > "$work/out" 2> "$work/err"
rc=$?
[ $rc -eq 1 ] || fail "station with two failures exited $rc"
grep -q "^6 of 8 devices updated" "$work/out" || fail "summary: $(tail -n 4 "$work/out")"
grep -q "0&0002#.*at step: Verify download" "$work/out" || fail "the CRC failure is not named"
grep -q "0&0005#.*at step: Start firmware upgrade" "$work/out" || fail "the start failure is not named"
[ "$(grep -c '"app": "1.2.3+4"' "$work/r.json")" = 6 ] || fail "not six devices hold the new version"
[ "$(grep -c '"restarts": 1' "$work/r.json")" = 6 ] || fail "not six devices restarted once"

# JSON: every event line names its device; the end object lists the failures.
"$sim" "${devices[@]}" -- "$bin" update "$work/fw.img" --all --json > "$work/json" 2> /dev/null
python3 - "$work/json" <<'PY' || fail "station JSON"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
end = lines[-1]
assert end["event"] == "end" and end["result"] == "failure" and end["updated"] == 6, end
assert sorted(f["step"] for f in end["failed"]) == ["finish", "start"], end
assert all("device" in l for l in lines[:-1]), lines[0]
PY

# Every device sound: exit 0.
"$sim" --device "" --device "" --device "" -- "$bin" update "$work/fw.img" --all --jobs 2 \
    > /dev/null 2>&1 || fail "three sound devices, two at a time"

# Ctrl-C in the middle: every device leaves DFU mode and none restarts.
"$sim" --report "$work/stop.json" --device link-ms=1 --device link-ms=1 -- sh -c \
    "'$bin' update '$work/big.img' --all --json > '$work/stop.out' 2>&1 & pid=\$!
     for i in \$(seq 200); do grep -q '\"step\": \"download\"' '$work/stop.out' && break; sleep 0.05; done
     kill -INT \$pid; wait \$pid; echo \$? > '$work/stop.rc'"
[ "$(cat "$work/stop.rc" 2>/dev/null)" = 130 ] || fail "Ctrl-C exit status $(cat "$work/stop.rc" 2>/dev/null)"
[ "$(grep -c '"mouse_enabled": true' "$work/stop.json")" = 2 ] || fail "a device stayed in DFU mode"
grep -q '"restarts": 1' "$work/stop.json" && fail "a device restarted after Ctrl-C"
grep -q '"result": "stopped"' "$work/stop.out" || fail "no stopped end object"

# Which device came back: device 0 never returns, device 1 comes back under
# a new path. Its port tells that the new path is device 1's, with or without
# serial numbers. Where the system cannot tell ports, serial numbers tell it;
# without them it cannot be told apart, and nothing is counted as updated on
# a guess.
for kind in ports serials none; do
    s0=; s1=; p=
    [ $kind = serials ] && { s0=",serial=SN-A"; s1=",serial=SN-B"; }
    [ $kind = ports ] || p=",port=none"
    "$sim" --report "$work/who.json" --device "app=1.0.0+0,restart=never$s0$p" \
        --device "app=1.0.0+0,restart=new-path$s1$p" -- \
        "$bin" update "$work/fw.img" --all --allow-unidentified --json > "$work/who.out" 2> /dev/null
    python3 - "$work/who.out" "$kind" <<'PY' || fail "wrong device credited ($kind): $(tail -n 1 "$work/who.out")"
import json, sys
end = json.loads(open(sys.argv[1]).read().splitlines()[-1])
if sys.argv[2] != "none":
    assert end["updated"] == 1 and not end["returns_ambiguous"], end
    assert len(end["failed"]) == 1, end
    assert end["failed"][0]["step"] == "wait_restart" and "0&0000#" in end["failed"][0]["device"], end
else:
    assert end["updated"] == 0 and end["returns_ambiguous"], end
PY
done

# A healthy mixed station, twenty times: two devices come back under their
# own paths, three under new ones (told apart by their serial numbers).
mixed=(--device "serial=M0" --device "serial=M1,restart-delay=150"
       --device "serial=M2,restart=new-path" --device "serial=M3,restart=new-path,restart-delay=100"
       --device "serial=M4,restart=new-path,restart-delay=50")
bad=0
for run in $(seq 20); do
    "$sim" "${mixed[@]}" -- "$bin" update "$work/fw.img" --all > "$work/mixed.out" 2>&1 ||
        bad=$((bad + 1))
done
[ $bad -eq 0 ] || fail "$bad of 20 healthy mixed stations failed: $(tail -n 3 "$work/mixed.out")"

# Ctrl-C while some devices are back and others still awaited: the summary
# counts the devices that came back with the image as updated.
"$sim" --report "$work/late.json" --device "serial=L0,restart-delay=50" \
    --device "serial=L1,restart-delay=50" --device "serial=L2,restart=never" -- sh -c \
    "'$bin' update '$work/fw.img' --all --json > '$work/late.out' 2>&1 & pid=\$!
     for i in \$(seq 200); do
         [ \$(grep -c '\"step\": \"wait_restart\", \"result\": \"success\"' '$work/late.out') -ge 2 ] && break
         sleep 0.05
     done
     kill -INT \$pid; wait \$pid; echo \$? > '$work/late.rc'"
[ "$(cat "$work/late.rc" 2>/dev/null)" = 130 ] || fail "Ctrl-C in the wait: exit $(cat "$work/late.rc" 2>/dev/null)"
python3 - "$work/late.out" <<'PY' || fail "summary after Ctrl-C: $(tail -n 1 "$work/late.out")"
import json, sys
end = json.loads(open(sys.argv[1]).read().splitlines()[-1])
assert end["result"] == "stopped" and end["updated"] == 2 and len(end["failed"]) == 1, end
PY
[ "$(grep -c '"app": "1.2.3+4"' "$work/late.json")" = 2 ] || fail "not two devices hold the new version"

# A device that cannot be opened is named with the reason.
"$sim" --device "" --device "open=denied" -- "$bin" update "$work/fw.img" --all > "$work/deny.out" 2>&1
grep -A1 "^failed:" "$work/deny.out" | grep -q "permission denied" ||
    fail "no reason for the refused open: $(tail -n 3 "$work/deny.out")"

# Usage.
"$bin" update "$work/fw.img" --all --path x > /dev/null 2>&1; [ $? -eq 2 ] || fail "--all with --path"
"$bin" update "$work/fw.img" --jobs 2 > /dev/null 2>&1; [ $? -eq 2 ] || fail "--jobs without --all"

[ "$failures" -eq 0 ] && echo "all station checks passed"
exit $((failures > 0))
