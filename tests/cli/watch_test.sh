#!/usr/bin/env bash
# A line where boards come and go: keltodfu update --watch on a simulated bus
# whose devices are plugged in and out (keltodfu-sim ctl) while it runs, and
# keltodfu list --watch.
set -u
bin=$1
sim=$2
work=$(mktemp -d)
bus=
cleanup() {
    [ -n "$bus" ] && kill "$bus" 2> /dev/null && wait "$bus" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 6000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 > /dev/null || exit 1

# Serves a bus of the given devices; the commands below run on it.
serve() {
    rm -f "$work/bus.out"
    "$sim" --socket "$work/bus.sock" --report "$work/bus.sim" "$@" > "$work/bus.out" 2>&1 &
    bus=$!
    for _ in $(seq 200); do grep -q '^LD_PRELOAD=' "$work/bus.out" && break; sleep 0.05; done
}
# Ends the bus (its report is written then).
unserve() {
    kill -TERM "$bus"; wait "$bus" 2> /dev/null; bus=
}
# The simulated hidapi for the programs below (set as their environment, so
# that $! is the program itself).
preload() { sed -n 's/^LD_PRELOAD=//p' "$work/bus.out"; }
ctl() { "$sim" ctl --socket "$work/bus.sock" "$@" > /dev/null || fail "ctl $*"; }

# Waits until FILE has a line matching PATTERN (up to 30 s).
await() {
    for _ in $(seq 600); do grep -q "$2" "$1" 2> /dev/null && return 0; sleep 0.05; done
    fail "never saw '$2': $(tail -n 3 "$1")"
    return 1
}
# The number of lines of FILE that match PATTERN.
count() { grep -c "$2" "$1"; }

# One device at the start; more plugged in while the watch runs: one that
# already runs the image, one that never comes back; then the first one and
# the current one are unplugged and plugged in again (new plug-ins). Devices
# restart under new nodes and must never be taken for new plug-ins.
serve --device "port=1-1,serial=A,restart=new-path"
KELTODFU_SIM_SOCKET=$work/bus.sock LD_PRELOAD=$(preload) \
    "$bin" update "$work/fw.img" --watch --skip-current --json --record "$work/line.jsonl" \
    > "$work/line.out" 2>&1 &
watch=$!
await "$work/line.out" '"port": "1-1".*"result": "updated"'
ctl add port=1-2,restart=lowest-free,restart-delay=200
ctl add port=1-3,app=1.2.3+4
ctl add port=1-4,restart=never,restart-delay=50
await "$work/line.out" '"port": "1-2".*"result": "updated"'
await "$work/line.out" '"port": "1-3".*"result": "skipped"'
ctl unplug 0
ctl unplug 2
sleep 0.6
ctl plug 0
ctl plug 2
await "$work/line.out" '"port": "1-4".*"result": "failed"'
for _ in $(seq 200); do [ "$(count "$work/line.out" '"event": "device"')" -ge 6 ] && break; sleep 0.05; done
sleep 1
kill -INT $watch
wait $watch
rc=$?
unserve
[ $rc = 1 ] || fail "a watch with a failed device: exit $rc"
python3 - "$work/line.out" "$work/line.jsonl" "$work/bus.sim" <<'PY' || fail "the line: $(cat "$work/line.out")"
import json, sys
out, rec, bus = sys.argv[1:4]
events = [json.loads(l) for l in open(out)]
ends = [e for e in events if e["event"] == "device"]
by_port = {}
for e in ends:
    by_port.setdefault(e["port"], []).append(e["result"])
# Once per plug-in, never after a device's own restart.
assert by_port == {"1-1": ["updated", "skipped"], "1-2": ["updated"], "1-3": ["skipped", "skipped"],
                   "1-4": ["failed"]}, by_port
failed = [e for e in ends if e["result"] == "failed"][0]
assert failed["failed_step"] == "wait_restart" and failed["before"] == "1.0.0+0", failed
end = events[-1]
assert end["event"] == "end" and end["updated"] == 2 and end["skipped"] == 3, end
assert [f["port"] for f in end["failed"]] == ["1-4"], end
records = [json.loads(l) for l in open(rec)]
assert sorted(r["result"] for r in records) == ["failure", "skipped", "skipped", "skipped",
                                                 "success", "success"], records
devices = {d["port"]: d for d in map(json.loads, open(bus))}
assert devices["1-1"]["restarts"] == 1 and devices["1-2"]["restarts"] == 1, devices
assert devices["1-3"]["restarts"] == 0 and devices["1-3"]["image_bytes"] == 0, devices
PY

# Ctrl-C during downloads: every run stops in order (DFU mode left), and the
# summary names them.
serve --device "port=2-1,ack-delay=30" --device "port=2-2,ack-delay=30"
KELTODFU_SIM_SOCKET=$work/bus.sock LD_PRELOAD=$(preload) \
    "$bin" update "$work/fw.img" --watch > "$work/stop.out" 2>&1 &
watch=$!
for _ in $(seq 400); do [ "$(count "$work/stop.out" 'plugged in')" = 2 ] && break; sleep 0.05; done
sleep 0.5
kill -INT $watch
wait $watch
rc=$?
unserve
[ $rc = 130 ] || fail "Ctrl-C during downloads: exit $rc: $(cat "$work/stop.out")"
grep -q '^0 updated, 2 failed, 0 skipped' "$work/stop.out" || fail "stop summary: $(cat "$work/stop.out")"
[ "$(count "$work/bus.sim" '"mouse_enabled": true')" = 2 ] || fail "Ctrl-C left DFU mode on: $(cat "$work/bus.sim")"

# list --watch: interfaces as they come and go, with their ports.
serve --device "port=3-1"
KELTODFU_SIM_SOCKET=$work/bus.sock LD_PRELOAD=$(preload) "$bin" list --watch > "$work/list.out" 2>&1 &
lister=$!
await "$work/list.out" '^+	.*	3-1$'
ctl add port=3-2
await "$work/list.out" '^+	.*	3-2$'
ctl unplug 0
await "$work/list.out" '^-	.*	3-1$'
kill -INT $lister
wait $lister || fail "list --watch: exit $?"
unserve

[ "$failures" -eq 0 ] && echo "all watch checks passed"
exit $((failures > 0))
