#!/usr/bin/env bash
# The programs on the real USB and HID stack: simulated devices brought up as
# USB gadgets on dummy_hcd's buses (keltodfu-sim --gadget), listed and
# updated by the unchanged keltodfu with the system's own hidapi. Runs inside
# the VM as root (scripts/vm_test.sh starts it).
#   tests/vm/run.sh BUILD_DIR
#   tests/vm/run.sh --in CASE ARGS...   (a case's part that runs under the simulator)
set -u
self=$(readlink -f "$0")

# JSON rows of `keltodfu list --json`: the path of the row with serial $1.
path_of() { "$bin" list --json | python3 -c '
import json, sys
print(next(r["path"] for r in json.load(sys.stdin) if (r["serial"] or "") == sys.argv[1]))' "$1"; }

# Waits until the --json lines in $1 hold an event that matches $2.
wait_event() {
  for _ in $(seq 1 600); do
    grep -q "$2" "$1" 2> /dev/null && return 0
    sleep 0.05
  done
  return 1
}

if [ "${1:-}" = "--in" ]; then
  case=$2 bin=$3 work=$4
  shift 4
  case $case in
    two-sectors)  # one update at each sector size, each device by its serial
      for buf in 256 1024; do
        "$bin" update "$work/fw.img" --path "$(path_of "S$buf")" --buffer "$buf" --json \
          > "$work/update-$buf.json" 2>&1 || exit 1
      done ;;
    held-node)  # another program holds the node open while the device restarts
      node=$("$bin" list | cut -f 3)
      (exec 3< "$node"; sleep 30) &
      holder=$!
      "$bin" update "$work/fw.img" --json > "$work/held.json" 2>&1
      rc=$?
      after=$("$bin" list | cut -f 3)
      kill $holder
      echo "$node $after" > "$work/held.nodes"
      exit $rc ;;
    failures)  # each device by its serial, one after another
      for s in "$@"; do
        "$bin" update "$work/fw.img" --path "$(path_of "$s")" --json > "$work/fail-$s.json" 2>&1
        echo $? > "$work/fail-$s.rc"
      done ;;
    interrupt)  # Ctrl-C during the download
      "$bin" update "$work/fw.img" --json > "$work/int.json" 2>&1 &
      pid=$!
      wait_event "$work/int.json" '"bytes_sent": [1-9]' || echo "no download seen"
      kill -INT $pid
      wait $pid
      echo $? > "$work/int.rc" ;;
    neighbour)  # a neighbour restarted by another process during the wait
      "$bin" update "$work/fw.img" --path "$(path_of "")" --json > "$work/nb.json" 2>&1 &
      pid=$!
      wait_event "$work/nb.json" '"step": "wait_restart"' || echo "no wait seen"
      "$bin" restart --path "$(path_of NB)" || echo "the neighbour did not restart"
      wait $pid
      echo $? > "$work/nb.rc" ;;
    permission)  # a user without access, then with the udev rule's access given by hand
      user=65534
      run_dir=/tmp/user-run && mkdir -p -m 0700 $run_dir && chown $user $run_dir
      as_user() { setpriv --reuid=$user --regid=$user --clear-groups \
        env XDG_RUNTIME_DIR=$run_dir "$@"; }
      as_user "$bin" update "$work/fw.img" > "$work/perm-denied.out" 2>&1
      echo $? > "$work/perm-denied.rc"
      # What the rule's uaccess tag gives the seat's user, for every node as it appears.
      (while :; do
         for n in /dev/hidraw*; do
           [ -c "$n" ] || continue
           setfacl -m u:$user:rw "$n" 2> /dev/null || chown $user "$n" 2> /dev/null
         done
         sleep 0.02
       done) &
      granter=$!
      as_user "$bin" update "$work/fw.img" > "$work/perm-granted.out" 2>&1
      echo $? > "$work/perm-granted.rc"
      kill $granter ;;
  esac
  exit 0
fi

build=$(readlink -f "$1")
bin=$build/bin/keltodfu
sim=$build/bin/keltodfu-sim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # the check without access runs as another user
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
t0=$SECONDS
section() { echo "-- $1 ($((SECONDS - t0)) s)"; }
# Runs CASE's inner part under gadgets made from the remaining --device options.
gadgets() {
  local case=$1 report=$2
  shift 2
  local devices=() extra=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do devices+=(--device "$1"); shift; done
  [ $# -gt 0 ] && { shift; extra=("$@"); }
  "$sim" --gadget --report "$work/$report" "${devices[@]}" -- \
    "$self" --in "$case" "$bin" "$work" "${extra[@]}"
}
. "$(dirname "$self")/json_expect.sh"

head -c 20000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 > /dev/null || exit 1

section "list: one row per interface, with its port"
"$sim" --gadget --device collection=1,serial=A --device collection=0,serial=B -- \
  sh -c '"$0" list > "$1/list.txt"; "$0" list --json > "$1/list.json";
         "$0" list --vid 0 --pid 0 --filter "" > "$1/list-all.txt"' "$bin" "$work" ||
  fail "list under gadgets"
[ "$(wc -l < "$work/list.txt")" = 2 ] || fail "list rows: $(cat "$work/list.txt")"
[ "$(cut -f 4 "$work/list.txt" | sort | tr '\n' ' ')" = "1-1 2-1 " ] ||
  fail "list ports: $(cat "$work/list.txt")"
py 'sorted((r["serial"], r["port"]) for r in j[0]) == [("A", "1-1"), ("B", "2-1")]' \
  "$work/list.json" || fail "list --json: $(cat "$work/list.json")"
# With two devices their first interfaces are not HID ones: each vendor
# interface once, the one with two top-level collections too.
[ "$(cut -f 3 "$work/list-all.txt" | sort -u | wc -l)" = 2 ] &&
  [ "$(wc -l < "$work/list-all.txt")" = 2 ] || fail "every interface: $(cat "$work/list-all.txt")"

section "versions, and a device's keyboard, mouse and vendor interfaces"
"$sim" --gadget --device controller=1.1.0+7,app=1.0.2+5,collection=1 -- \
  sh -c '"$0" versions --json > "$1/versions.json";
         "$0" list --vid 0 --pid 0 --filter "" > "$1/list-one.txt"' "$bin" "$work" || fail "versions"
py 'j[0]["controller"] == "1.1.0+7" and j[0]["app"] == "1.0.2+5"' \
  "$work/versions.json" || fail "versions: $(cat "$work/versions.json")"
[ "$(cut -f 3 "$work/list-one.txt" | sort -u | wc -l)" = 3 ] &&
  [ "$(grep -c "mi_0[012]" "$work/list-one.txt")" = 3 ] || fail "interfaces: $(cat "$work/list-one.txt")"

section "update at 256- and 1024-byte sectors"
gadgets two-sectors sectors.sim app=1.0.0+0,buffer=256,serial=S256 \
  app=1.0.0+0,buffer=1024,serial=S1024,collection=1 || fail "updates: $(cat "$work"/update-*.json)"
py 'all(d["app"] == "1.2.3+4" and d["restarts"] == 1 and d["protocol_errors"] == 0
        and d["refused_frames"] == 0 for d in j[0])' "$work/sectors.sim" ||
  fail "devices after the updates: $(cat "$work/sectors.sim")"

section "a restart while another program holds the old node"
gadgets held-node held.sim app=1.0.0+0,collection=1 || fail "update with the node held: $(cat "$work/held.json")"
read -r before after < "$work/held.nodes"
[ -n "$after" ] && [ "$before" != "$after" ] || fail "node after the restart: $before -> $after"
py 'j[0][0]["app"] == "1.2.3+4"' "$work/held.sim" || fail "held node: $(cat "$work/held.sim")"

section "a device that stays on the bus a moment after acknowledging the restart"
"$sim" --gadget --report "$work/leave.sim" --device app=1.0.0+0,leave-delay=150 -- \
  "$bin" update "$work/fw.img" --json > "$work/leave.json" 2>&1 ||
  fail "update with a late departure: $(tail -3 "$work/leave.json")"
py 'j[0][0]["app"] == "1.2.3+4" and j[0][0]["restarts"] == 1' "$work/leave.sim" ||
  fail "late departure: $(cat "$work/leave.sim")"

section "failures, each with its own reason"
# The kernel's HID gadget function serves four devices at once.
gadgets failures failures.sim serial=NEVER,restart=never serial=OLD,restart=old-version \
  serial=GONE,disconnect-after=4096 -- NEVER OLD GONE
gadgets failures failures2.sim serial=DROP,drop=3 serial=CRC,bad-crc=1 -- DROP CRC
check_failure() {  # SERIAL STEP TEXT: failed at STEP, TEXT among its lines
  local f=$work/fail-$1.json
  [ "$(cat "$work/fail-$1.rc")" = 1 ] || fail "$1: exit $(cat "$work/fail-$1.rc")"
  STEP=$2 py 'j[0][-1]["result"] == "failure" and [e["step"] for e in j[0] if e.get("event") == "result"
        and e["result"] not in ("success", "send_ok", "exec_ok")][0] == __import__("os").environ["STEP"]' \
    "$f" || fail "$1 did not fail at $2: $(tail -3 "$f")"
  grep -q "$3" "$f" || fail "$1: no '$3' in $(tail -4 "$f")"
}
check_failure NEVER wait_restart '"result": "timeout"'
check_failure OLD wait_restart '"reason": "old_firmware"'
check_failure GONE download '"result": "gone"'
check_failure DROP finish '"cause": "no_reply"'
check_failure CRC finish '"result": "exec_fail"'
# Where the device is still there, DFU mode was left.
py 'all(d["mouse_enabled"] for d in j[0] + j[1] if d["present"])' \
  "$work/failures.sim" "$work/failures2.sim" ||
  fail "DFU mode left: $(cat "$work/failures.sim" "$work/failures2.sim")"

section "Ctrl-C during the download"
gadgets interrupt int.sim app=1.0.0+0,ack-delay=30
[ "$(cat "$work/int.rc")" = 130 ] || fail "Ctrl-C: exit $(cat "$work/int.rc")"
py 'j[0][0]["mouse_enabled"] and j[0][0]["app"] == "1.0.0+0"' "$work/int.sim" ||
  fail "after Ctrl-C: $(cat "$work/int.sim")"

section "a station of four on four buses"
"$sim" --gadget --report "$work/station.sim" --device app=1.0.0+0,serial=ST1 --device app=1.0.0+0 \
  --device app=1.0.0+0 --device app=1.0.0+0,serial=ST4,restart=never -- \
  "$bin" update "$work/fw.img" --all --jobs 4 --json --record "$work/station.jsonl" \
  > "$work/station.json" 2>&1
py 'j[0][-1]["updated"] == 3 and [f["port"] for f in j[0][-1]["failed"]] == ["4-1"]' \
  "$work/station.json" || fail "station: $(tail -1 "$work/station.json")"
py 'len(j[0]) == 4 and all((r["result"] == "success") == (r["device"]["port"] != "4-1") for r in j[0])
and all(r["after"] == "1.2.3+4" for r in j[0] if r["result"] == "success")
and [(r["failed_step"], r["after"]) for r in j[0] if r["result"] != "success"] == [("wait_restart", None)]' \
  "$work/station.jsonl" || fail "station records: $(cat "$work/station.jsonl")"

section "a line: four gadgets bound one after another while --watch runs"
"$bin" update "$work/fw.img" --watch --json --record "$work/watch.jsonl" > "$work/watch.json" 2>&1 &
watcher=$!
"$sim" --gadget --report "$work/watch.sim" --device app=1.0.0+0,serial=W1 --device app=1.0.0+0 \
  --device app=1.0.0+0,serial=W3 --device app=1.0.0+0 -- sh -c '
  for _ in $(seq 1200); do
    [ "$(grep -c "\"event\": \"device\"" "$0")" -ge 4 ] && exit 0
    sleep 0.05
  done
  exit 1' "$work/watch.json" || fail "watch: not four devices ended: $(cat "$work/watch.json")"
kill -INT $watcher
wait $watcher
rc=$?
[ $rc = 0 ] || fail "watch: exit $rc: $(tail -3 "$work/watch.json")"
py '[(e["result"], e["port"]) for e in j[0] if e["event"] == "device"] and
sorted((e["result"], e["port"]) for e in j[0] if e["event"] == "device")
  == [("updated", p) for p in ["1-1", "2-1", "3-1", "4-1"]]
and j[0][-1]["event"] == "end" and j[0][-1]["updated"] == 4' "$work/watch.json" ||
  fail "watch: $(cat "$work/watch.json")"
py 'len(j[0]) == 4 and all(r["result"] == "success" and r["after"] == "1.2.3+4" for r in j[0])
and sorted(r["device"]["port"] for r in j[0]) == ["1-1", "2-1", "3-1", "4-1"]' \
  "$work/watch.jsonl" || fail "watch records: $(cat "$work/watch.jsonl")"
py 'all(d["restarts"] == 1 and d["app"] == "1.2.3+4" for d in j[0])' "$work/watch.sim" ||
  fail "watch devices: $(cat "$work/watch.sim")"

section "a neighbour restarted by another program is not the updated device"
gadgets neighbour nb.sim app=1.0.0+0,restart=never app=1.2.3+4,serial=NB
[ "$(cat "$work/nb.rc")" = 1 ] || fail "neighbour credited: $(tail -2 "$work/nb.json")"

section "a user without access to the node"
if [ "$(id -u)" = 0 ]; then
  gadgets permission perm.sim app=1.0.0+0
  [ "$(cat "$work/perm-denied.rc")" = 1 ] && grep -q udev "$work/perm-denied.out" ||
    fail "denied: $(cat "$work/perm-denied.out")"
  [ "$(cat "$work/perm-granted.rc")" = 0 ] || fail "granted: $(cat "$work/perm-granted.out")"
fi

section "windows: the exported updater and the tool's page"
if "$bin" export create "$work/fw.img" "$work/upd" --title VM --language en > /dev/null; then
  for case in Updater Tool; do
    "$sim" --gadget --report "$work/window-$case.sim" --device app=1.0.0+0,collection=1 -- \
      "$build/bin/vm_window_tests" --gtest_filter="*$case*" --updater "$work/upd" \
      --image "$work/fw.img" > "$work/window-$case.out" 2>&1 ||
      fail "$case window: $(tail -20 "$work/window-$case.out")"
    py 'j[0][0]["app"] == "1.2.3+4" and j[0][0]["restarts"] == 1' "$work/window-$case.sim" ||
      fail "$case window's device: $(cat "$work/window-$case.sim")"
  done
else
  fail "export create"
fi

section "speed"
"$build/bin/bench_update" --gadget || fail "the benchmark on the real stack"

section "done"
[ "$failures" = 0 ] && echo "real USB stack: every check passed"
exit $((failures > 0))
