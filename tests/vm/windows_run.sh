#!/usr/bin/env bash
# The Windows programs on the real USB and HID stack: simulated devices
# brought up as USB gadgets (keltodfu-sim --gadget), presented by Wine's HID
# bus (winebus over hidraw) to the unchanged keltodfu.exe, an exported
# KELTODfu.exe and the tool's page. Runs inside the VM as root
# (scripts/vm_windows_test.sh starts it and prepares WORK: the Wine prefix,
# the programs, the image and the exported updater).
#   tests/vm/windows_run.sh LINUX_BUILD WORK
#   tests/vm/windows_run.sh --in CASE WORK ARGS...   (a case's part under the gadgets)
set -u
self=$(readlink -f "$0")
export WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver WINEDEBUG=-all
# Wine 8 lacks two configuration-manager calls that hidapi needs: the test's
# stand-in beside the programs serves them (tests/windows/wine_gap/).
export WINEDLLOVERRIDES="cfgmgr32=n,b;winemenubuilder.exe=d"
# The programs run from the VM's own disk: a large program run from the 9p
# share crashes under Wine.
win_dir=/tmp/win
exe=$win_dir/keltodfu.exe

win() { "$WINE" "$@" 2> /dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
# Rows of `keltodfu.exe list --json`.
rows() { win "$exe" list --json | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))'; }
# Until Wine lists N matching interfaces (its bus follows udev's events).
wait_listed() {
  for _ in $(seq 1 120); do
    [ "$(rows 2> /dev/null)" = "$1" ] && return 0
    sleep 0.25
  done
  echo "Wine did not list $1 interfaces: $(win "$exe" list --json)"
  return 1
}
# The path of the listed interface with serial $1.
path_of() { win "$exe" list --json | python3 -c '
import json, sys
print(next(r["path"] for r in json.load(sys.stdin) if (r["serial"] or "") == sys.argv[1]))' "$1"; }
wait_event() {  # until the --json lines in $1 hold an event that matches $2
  for _ in $(seq 1 1200); do
    tr -d '\r' < "$1" 2> /dev/null | grep -q "$2" && return 0
    sleep 0.05
  done
  return 1
}

if [ "${1:-}" = "--in" ]; then
  case=$2 work=$3
  shift 3
  case $case in
    sectors)  # the list, versions, then one update at each sector size
      wait_listed 2 || exit 1
      win "$exe" list > "$work/list.txt"
      win "$exe" list --json > "$work/list.json"
      win "$exe" versions --path "$(path_of S256)" --json > "$work/versions.json"
      for buf in 256 1024; do
        win "$exe" update "$work/fw.img" --path "$(path_of "S$buf")" --buffer "$buf" --json \
          > "$work/update-$buf.json"
      done ;;
    failures)  # each device by its serial, one after another; Ctrl-C on the last
      wait_listed 4 || exit 1
      for s in "$@"; do
        win "$exe" update "$work/fw.img" --path "$(path_of "$s")" --json > "$work/fail-$s.json"
        echo $? > "$work/fail-$s.rc"
      done
      : > "$work/int.raw"
      "$WINE" "$exe" update "$work/fw.img" --path "$(path_of INT)" --json > "$work/int.raw" 2>&1 &
      pid=$!
      wait_event "$work/int.raw" '"bytes_sent": [1-9]' || echo "no download seen"
      kill -INT $pid
      wait $pid
      echo $? > "$work/int.rc"
      tr -d '\r' < "$work/int.raw" > "$work/int.json" ;;
    station)  # every listed device, one at a time
      wait_listed 3 || exit 1
      win "$exe" update "$work/fw.img" --all --jobs 1 --json --record 'Z:'"$work/station.jsonl" \
        > "$work/station.json" ;;
    plugged)  # until the watch has ended a run on each device plugged in
      for _ in $(seq 1 2400); do
        [ "$(tr -d '\r' < "$work/watch.raw" | grep -c '"event": "device"')" -ge "$1" ] && exit 0
        sleep 0.05
      done
      exit 1 ;;
    updater)  # the exported updater's window: one press updates the device
      wait_listed 1 || exit 1
      drive() { win "$win_dir/updater_driver.exe" "$@"; }
      (cd "$win_dir" && "$WINE" KELTODfu-VM.exe > /dev/null 2>&1) &
      pid=$!
      title="VM Updater"
      drive wait "$title" 120 || { echo "no updater window"; kill $pid; exit 1; }
      echo "devices listed: $(drive count "$title" 1001)" > "$work/updater.txt"
      drive shot "$title" 'Z:'"$work/updater_idle.png"
      drive click "$title" 1003
      drive wait-log "$title" "Upgrade Success" 180 || echo "no success" >> "$work/updater.txt"
      drive shot "$title" 'Z:'"$work/updater_done.png"
      drive log "$title" > "$work/updater.log"
      echo "progress: $(drive progress "$title")" >> "$work/updater.txt"
      drive close "$title"
      drive wait-gone "$title" 30 || kill $pid
      wait $pid ;;
    tool)  # the tool's DFU page: one press updates the device
      wait_listed 1 || exit 1
      (cd "$win_dir" && win vm_window_tests.exe --gtest_filter='*Tool*' \
        --image 'Z:'"$work/fw.img") > "$work/tool.out" 2>&1
      echo $? > "$work/tool.rc" ;;
  esac
  exit 0
fi

build=$(readlink -f "$1")
work=$(readlink -f "$2")
sim=$build/bin/keltodfu-sim
export WINEPREFIX=$work/wineprefix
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
  "$sim" --gadget --vendor-hid-only --report "$work/$report" "${devices[@]}" -- \
    "$self" --in "$case" "$work" "${extra[@]}"
}
# Wine 8's HID bus unlinks a removed device from its list twice; when two
# devices leave at once the list breaks and no later device is seen. Each
# gadget has one HID interface, the runs restart one device at a time, and
# Wine starts afresh after a case whose devices all leave together.
fresh_wine() {
  "$WINESERVER" -k 2> /dev/null
  "$WINESERVER" -w 2> /dev/null
  "$WINESERVER" -p
}
. "$(dirname "$self")/json_expect.sh"

# Wine under an emulated CPU shows a restarted device again 5 to 12 s after
# its restart, against the programs' 10 s wait. A run whose only failure is
# that wait's timeout, while the device itself installed the image and
# restarted once, is counted as a late return, not as a fault of the
# program; every other outcome is checked as it stands, and some return
# must be seen in time.
returns_in_time=0
late_returns=0
# Whether the run of --json lines in $1 ended in success (in time) or only
# in the restart wait's timeout (late); anything else fails the check.
return_seen() {  # FILE WHAT
  if py 'j[0][-1].get("result") == "success"' "$1"; then
    returns_in_time=$((returns_in_time + 1))
  elif py '[(e["step"], e["result"]) for e in j[0] if e.get("event") == "result" and e["result"]
        not in ("success", "send_ok", "exec_ok")] == [("wait_restart", "timeout")]' "$1"; then
    late_returns=$((late_returns + 1))
    echo "note: $2: Wine did not show the restarted device within the 10 s wait"
  else
    fail "$2: $(tail -n 3 "$1")"
  fi
}
# The same for a window's log in $1 (the updater's, the tool page's).
window_return_seen() {  # FILE SUCCESS_TEXT WHAT
  if grep -q "$2" "$1"; then
    returns_in_time=$((returns_in_time + 1))
  elif grep -A1 "Wait for device initialization" "$1" | grep -q "Timeout failure!"; then
    late_returns=$((late_returns + 1))
    echo "note: $3: Wine did not show the restarted device within the 10 s wait"
  else
    fail "$3: $(tail -n 12 "$1")"
  fi
}

section "set-up: udev, a display, Wine's services"
mkdir -p "$win_dir"
cp -r "$work"/programs/* "$win_dir/"
# Wine's HID bus learns of devices that come and go from udev's events.
SYSTEMD_IGNORE_CHROOT=1 /lib/systemd/systemd-udevd --daemon 2> /dev/null || fail "no udev daemon"
udevadm trigger --action=add 2> /dev/null
udevadm settle -t 30 2> /dev/null
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
export DISPLAY=:7
"$WINESERVER" -p
# The first program starts Wine's services, which takes a while here.
win "$exe" --version > "$work/version.txt" || fail "keltodfu.exe does not start"
section "KELTODfu.exe: the exported updater's window"
gadgets updater updater.sim app=1.0.0+0,serial=U1 || fail "updater: $(cat "$work/updater.txt")"
grep -q "devices listed: 1" "$work/updater.txt" || fail "updater: $(cat "$work/updater.txt")"
window_return_seen "$work/updater.log" "Upgrade Success" "the updater's window"
py 'j[0][0]["app"] == "1.2.3+4" and j[0][0]["restarts"] == 1' "$work/updater.sim" ||
  fail "updater's device: $(cat "$work/updater.sim")"

if [ -f "$win_dir/vm_window_tests.exe" ]; then
  section "KELTODFUTool.exe: the DFU page"
  gadgets tool tool.sim app=1.0.0+0,serial=T1 || fail "tool page: $(tail -n 30 "$work/tool.out")"
  window_return_seen "$work/tool.out" "PASSED" "the tool's page"
  py 'j[0][0]["app"] == "1.2.3+4" and j[0][0]["restarts"] == 1' "$work/tool.sim" ||
    fail "tool page's device: $(cat "$work/tool.sim")"
fi

section "keltodfu.exe: list, versions, update at 256- and 1024-byte sectors"
gadgets sectors sectors.sim app=1.0.0+0,controller=1.1.0+7,buffer=256,serial=S256 \
  app=1.0.0+0,buffer=1024,serial=S1024 || fail "the list: $(cat "$work/list.json")"
[ "$(wc -l < "$work/list.txt")" = 2 ] || fail "list rows: $(cat "$work/list.txt")"
# Wine's HID node has no USB parent: no port; the serial tells the devices apart.
py 'sorted(r["serial"] for r in j[0]) == ["S1024", "S256"] and all(r["port"] is None
and r["path"].lower().startswith("\\\\?\\hid#vid_046d&pid_c077&mi_02#") for r in j[0])' "$work/list.json" ||
  fail "list --json: $(cat "$work/list.json")"
py 'j[0]["result"] == "success" and j[0]["controller"] == "1.1.0+7" and j[0]["app"] == "1.0.0+0"' \
  "$work/versions.json" || fail "versions: $(cat "$work/versions.json")"
py 'len(j[0]) == 2 and all(d["app"] == "1.2.3+4" and d["restarts"] == 1 and d["protocol_errors"] == 0
        and d["refused_frames"] == 0 for d in j[0])' "$work/sectors.sim" ||
  fail "devices after the updates: $(cat "$work/sectors.sim")"
return_seen "$work/update-256.json" "update at 256-byte sectors"
return_seen "$work/update-1024.json" "update at 1024-byte sectors"
fresh_wine

section "keltodfu.exe: never back, back with old firmware, gone mid-download, Ctrl-C"
gadgets failures failures.sim serial=NEVER,restart=never serial=OLD,restart=old-version \
  serial=GONE,disconnect-after=4096 serial=INT,ack-delay=30 -- NEVER OLD GONE
check_failure() {  # SERIAL STEP TEXT: failed at STEP, TEXT among its lines
  local f=$work/fail-$1.json
  [ "$(cat "$work/fail-$1.rc" 2> /dev/null)" = 1 ] || fail "$1: exit $(cat "$work/fail-$1.rc")"
  STEP=$2 py 'j[0][-1]["result"] == "failure" and [e["step"] for e in j[0] if e.get("event") == "result"
        and e["result"] not in ("success", "send_ok", "exec_ok")][0] == __import__("os").environ["STEP"]' \
    "$f" || fail "$1 did not fail at $2: $(tail -n 3 "$f")"
  grep -q "$3" "$f" || fail "$1: no '$3' in $(tail -n 4 "$f")"
}
check_failure NEVER wait_restart '"result": "timeout"'
# Old firmware ends the wait only where a port says it is this device; Wine
# gives none, so the device back with its old firmware is a timeout there.
check_failure OLD wait_restart '"result": "timeout"'
check_failure GONE download '"result": "gone"'
[ "$(cat "$work/int.rc")" = 130 ] || fail "Ctrl-C: exit $(cat "$work/int.rc"): $(tail -n 3 "$work/int.json")"
# Where the device is still there, DFU mode was left; the stopped one kept its firmware.
py 'all(d["mouse_enabled"] for d in j[0] if d["present"])
and [(d["app"], d["restarts"], d["present"]) for d in j[0] if d["id"] in (1, 3)]
  == [("1.0.0+0", 1, True), ("1.0.0+0", 0, True)]' "$work/failures.sim" ||
  fail "after the failures: $(cat "$work/failures.sim")"
fresh_wine

section "keltodfu.exe: a station of three, told apart by their serial numbers"
gadgets station station.sim app=1.0.0+0,serial=ST1 app=1.0.0+0,serial=ST2 \
  app=1.0.0+0,serial=ST3,restart=never
# Every failure is the restart wait's: ST3's, and a late return's.
py 'j[0][-1]["updated"] + len(j[0][-1]["failed"]) == 3 and j[0][-1]["updated"] >= 1
and all(f["step"] == "wait_restart" for f in j[0][-1]["failed"])' "$work/station.json" ||
  fail "station: $(tail -n 1 "$work/station.json")"
py 'sorted(r["device"]["serial"] for r in j[0]) == ["ST1", "ST2", "ST3"]
and all((r["result"], r["after"]) == ("success", "1.2.3+4") or (r["result"], r["failed_step"])
  == ("failure", "wait_restart") for r in j[0])
and [r["result"] for r in j[0] if r["device"]["serial"] == "ST3"] == ["failure"]' \
  "$work/station.jsonl" || fail "station records: $(cat "$work/station.jsonl")"
in_time=$(python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).read().splitlines()[-1])["updated"])' \
  "$work/station.json" 2> /dev/null || echo 0)
returns_in_time=$((returns_in_time + in_time))
late_returns=$((late_returns + 2 - in_time))
py 'sorted((d["app"], d["restarts"]) for d in j[0]) == [("1.0.0+0", 0), ("1.2.3+4", 1), ("1.2.3+4", 1)]' \
  "$work/station.sim" || fail "station devices: $(cat "$work/station.sim")"
fresh_wine

section "keltodfu.exe: update --watch sees a device plugged in"
"$WINE" "$exe" update "$work/fw.img" --watch --jobs 1 --json --record 'Z:'"$work/watch.jsonl" \
  > "$work/watch.raw" 2> /dev/null &
watcher=$!
# One device: a plug-in while another device restarts breaks Wine's device list.
gadgets plugged watch.sim app=1.0.0+0,serial=W1 -- 1 ||
  fail "watch: the device's run did not end: $(tr -d '\r' < "$work/watch.raw")"
kill -INT $watcher
wait $watcher
rc=$?
tr -d '\r' < "$work/watch.raw" > "$work/watch.json"
py '[(e.get("result"), e["serial"]) for e in j[0] if e["event"] == "plugged"] == [(None, "W1")]
and j[0][-1]["event"] == "end"' "$work/watch.json" || fail "watch: $(cat "$work/watch.json")"
if py '[(e["result"], e["serial"]) for e in j[0] if e["event"] == "device"] == [("updated", "W1")]' \
  "$work/watch.json"; then
  returns_in_time=$((returns_in_time + 1))
  [ $rc = 0 ] || fail "watch: exit $rc: $(tail -n 3 "$work/watch.json")"
  py '[(r["device"]["serial"], r["result"], r["after"]) for r in j[0]] == [("W1", "success", "1.2.3+4")]' \
    "$work/watch.jsonl" || fail "watch records: $(cat "$work/watch.jsonl")"
elif py '[(e["result"], e.get("failed_step")) for e in j[0] if e["event"] == "device"]
  == [("failed", "wait_restart")]' "$work/watch.json"; then
  late_returns=$((late_returns + 1))
  echo "note: the watch: Wine did not show the restarted device within the 10 s wait"
  [ $rc = 1 ] || fail "watch: exit $rc after a failed run: $(tail -n 3 "$work/watch.json")"
else
  fail "watch: $(cat "$work/watch.json")"
fi
py 'j[0][0]["app"] == "1.2.3+4" and j[0][0]["restarts"] == 1' "$work/watch.sim" ||
  fail "watch's device: $(cat "$work/watch.sim")"

section "done"
echo "restarted devices seen back in time: $returns_in_time; late under Wine: $late_returns"
[ "$returns_in_time" -gt 0 ] || fail "no restarted device was seen back in time"
"$WINESERVER" -k 2> /dev/null
kill $xvfb 2> /dev/null
[ "$failures" = 0 ] && echo "Windows programs on the real USB stack: every check passed"
exit $((failures > 0))
