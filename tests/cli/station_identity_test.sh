#!/usr/bin/env bash
# Which device came back is decided by the port it is plugged into: stations
# of identical devices without serial numbers that come back under new paths
# (twenty times each), a device back with its old firmware named by its
# port, and single updates while a neighbour restarts in another process.
set -u
bin=$1
sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 6000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 > /dev/null || exit 1

# `list` names each interface's port, in text and JSON.
"$sim" --device "port=1-1.3" --device "port=none" -- "$bin" list > "$work/list" 2>&1
[ "$(cut -f4 "$work/list" | tr '\n' ' ')" = "1-1.3 - " ] || fail "list ports: $(cat "$work/list")"
"$sim" --device "port=1-1.3,serial=S" -- "$bin" list --json > "$work/list.json" 2>&1
python3 - "$work/list.json" <<'PY' || fail "list JSON: $(cat "$work/list.json")"
import json, sys
l = json.load(open(sys.argv[1]))
assert l[0]["port"] == "1-1.3" and l[0]["serial"] == "S", l
PY

# Runs one station of the given devices $runs times; checks every device's
# result from the JSON end object and the record: $expect_updated updated,
# and the failed ones at the ports named in $expect_failed (space-separated).
station() {
    local name=$1 runs=$2 expect_updated=$3 expect_failed=$4
    shift 4
    local bad=0 run
    for run in $(seq "$runs"); do
        rm -f "$work/$name.jsonl"
        "$sim" --report "$work/$name.sim" "$@" -- "$bin" update "$work/fw.img" --all --json \
            --record "$work/$name.jsonl" > "$work/$name.out" 2> "$work/$name.err"
        if ! python3 - "$work/$name.out" "$work/$name.jsonl" "$work/$name.sim" "$expect_updated" \
            "$expect_failed" <<'PY'
import json, sys
out, rec, sim, updated, failed = sys.argv[1:6]
end = json.loads(open(out).read().splitlines()[-1])
want_failed = sorted(failed.split())
assert end["updated"] == int(updated), end
assert sorted(f["port"] for f in end["failed"]) == want_failed, end
assert not end["returns_ambiguous"], end
records = [json.loads(l) for l in open(rec)]
devices = {d["port"]: d for d in map(json.loads, open(sim))}
for r in records:
    port = r["device"]["port"]
    d = devices[port]
    # The record agrees with the device at that port.
    if r["result"] == "success":
        assert d["app"] == "1.2.3+4" and r["after"] == "1.2.3+4", (r, d)
    else:
        assert port in want_failed, r
        assert r["after"] in (None, d["app"]), (r, d)
        if r["failed_step"] == "wait_restart" and d["present"]:
            assert r["reason"] == "came back with firmware " + d["app"], r
assert sorted(r["device"]["port"] for r in records if r["result"] != "success") == want_failed
PY
        then
            bad=$((bad + 1))
            echo "--- $name run $run" >&2
            tail -n 2 "$work/$name.out" >&2
        fi
    done
    [ $bad -eq 0 ] || fail "$name: $bad of $runs stations wrong"
}

# Five healthy devices without serial numbers: two come back at their own
# paths, three under new ones.
station five 20 5 "" \
    --device "port=1-1" --device "port=1-2,restart-delay=150" \
    --device "port=1-3,restart=new-path" --device "port=1-4,restart=new-path,restart-delay=100" \
    --device "port=1-5,restart=new-path,restart-delay=50"
# Four healthy devices that take the lowest free node at their return, later
# ones sooner: they exchange nodes.
station four 20 4 "" \
    --device "port=2-1,restart=lowest-free,restart-delay=400" \
    --device "port=2-2,restart=lowest-free,restart-delay=300" \
    --device "port=2-3,restart=lowest-free,restart-delay=200" \
    --device "port=2-4,restart=lowest-free,restart-delay=100"
# One device back with its old firmware at its own path, two healthy ones
# under new paths: the old one is named by its port.
station old 20 2 "3-1" \
    --device "port=3-1,restart=old-version" \
    --device "port=3-2,restart=new-path,restart-delay=100" \
    --device "port=3-3,restart=new-path,restart-delay=50"
grep -q '^failed: port 3-1 ' <("$sim" --device "port=3-1,restart=old-version" \
    --device "port=3-2,restart=new-path" -- "$bin" update "$work/fw.img" --all 2>&1) ||
    fail "the text summary does not name the port of the failed device"

# Single updates while a neighbour restarts in another process: X is updated,
# Y restarts under a new path already running the image's version.
sock=$work/bus.sock
neighbour() {  # $1: X's restart mode; $2: extra keys of Y
    "$sim" --socket "$sock" --device "port=1-1,app=1.0.0+0,restart=$1" \
        --device "port=1-2,app=1.2.3+4,restart=new-path,restart-delay=1500$2" -- sh -c '
        x=$("$0" list --json | python3 -c "import json,sys; print(json.load(sys.stdin)[0][\"path\"])")
        y=$("$0" list --json | python3 -c "import json,sys; print(json.load(sys.stdin)[1][\"path\"])")
        "$0" restart --path "$y" > /dev/null 2>&1 &
        "$0" update "$1" --path "$x" --json
        echo "rc=$?"; wait' "$bin" "$work/fw.img" > "$work/n.out" 2>&1
}
for run in 1 2 3; do
    neighbour never ""
    grep -q '"result": "timeout"' "$work/n.out" && grep -q '^rc=1' "$work/n.out" ||
        fail "X never came back but: $(grep -E 'wait_restart|rc=' "$work/n.out" | tr '\n' ' ')"
    neighbour old-version ",link-ms=1"
    grep -q '"result": "old_firmware".*"version": "1.0.0+0"' "$work/n.out" &&
        grep -q '^rc=1' "$work/n.out" ||
        fail "X came back old but: $(grep -E 'wait_restart|rc=' "$work/n.out" | tr '\n' ' ')"
done

# Without ports, devices without serial numbers can be told apart only by
# their paths: a station of several refuses to start (no record file made)
# unless told to go on; serial numbers or ports let it start.
unidentified() {  # $1: expected exit status; the rest: the devices and options
    local want=$1
    shift
    rm -f "$work/u.jsonl"
    "$sim" "${@:1:4}" -- "$bin" update "$work/fw.img" --all --record "$work/u.jsonl" \
        "${@:5}" > "$work/u.out" 2>&1
    local rc=$?
    [ $rc = "$want" ] || fail "unidentified ($*): exit $rc: $(tail -n 2 "$work/u.out")"
}
unidentified 1 --device port=none --device port=none
grep -q "2 interfaces have neither a port nor a serial number" "$work/u.out" ||
    fail "unidentified: $(cat "$work/u.out")"
[ ! -e "$work/u.jsonl" ] || fail "a refused station made its record file"
unidentified 0 --device port=none --device port=none --allow-unidentified
unidentified 0 --device port=none,serial=A --device port=none,serial=B
unidentified 0 --device port=1-1 --device port=1-2

# A timeout says what was seen instead: another board at the port, or the
# device at another port.
seen() {  # $1: device; $2: the text expected
    "$sim" --device "$1" -- "$bin" update "$work/fw.img" --json > "$work/seen.out" 2>&1
    grep -q "\"seen\": \"$2\"" "$work/seen.out" || fail "seen ($1): $(grep wait_restart "$work/seen.out")"
}
seen "port=1-3,serial=S1,return-serial=S2,restart-delay=100" \
    "a device with serial S2 is at port 1-3; the device with serial S1 did not come back"
seen "port=1-3,serial=S1,return-serial=,restart-delay=100" \
    "a device without a serial number is at port 1-3; the device with serial S1 did not come back"
seen "port=1-3,serial=S1,return-port=1-4,restart-delay=100" \
    "the device with serial S1 is at port 1-4, not at its port 1-3"

[ "$failures" -eq 0 ] && echo "all station identity checks passed"
exit $((failures > 0))
