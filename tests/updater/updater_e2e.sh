#!/usr/bin/env bash
# The exported updater as a user runs it: written by `keltodfu export create`,
# started on a virtual X display under keltodfu-sim, and started with one key
# press on its start button, until the device reports the new version. The
# bare template shows the load check and ends when it is closed.
# Usage: updater_e2e.sh KELTODFU KELTODFU_SIM
#        updater_e2e.sh --on-display ...   (used by the script itself)
set -u
self=$(readlink -f "$0")

wait_window() {  # NAME: prints the id of the first mapped window with exactly that name
  local id
  for _ in $(seq 1 200); do
    id=$(xdotool search --onlyvisible --limit 1 --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

press() {  # WINDOW KEY...: focuses the window and presses the keys
  # A window found a moment before it is mapped refuses the focus (BadMatch).
  local win=$1; shift
  for _ in $(seq 1 50); do
    xdotool windowfocus --sync "$win" 2>/dev/null && sleep 0.3 && xdotool key "$@" && return 0
    sleep 0.1
  done
  return 1
}

if [ "${1:-}" = "--on-display" ]; then
  bin=$2 updater=$3 template=$4 out=$5
  unset QT_QPA_PLATFORM
  path0=$("$bin" list | cut -f 3)
  "$updater" &
  pid=$!
  win=$(wait_window E2E_updater) || { echo "no updater window"; kill $pid; exit 1; }
  # The device list has the focus; Tab, Tab reaches the start button.
  press "$win" Tab Tab space || { echo "the updater window took no focus"; kill $pid; exit 1; }
  # The restarted device comes back under a new path; only then is it asked,
  # so the question never takes the device away from the updater's open.
  for _ in $(seq 1 600); do
    path=$("$bin" list | cut -f 3)
    [ -n "$path" ] && [ "$path" != "$path0" ] && break
    sleep 0.1
  done
  for _ in $(seq 1 100); do
    "$bin" versions --json > "$out" 2>/dev/null && grep -q '"app": "1.2.3+4"' "$out" && break
    sleep 0.2
  done
  kill $pid; wait $pid 2>/dev/null

  # The bare template: the load check, then the end once it is closed.
  "$template" &
  pid=$!
  box=$(wait_window 载入验证) || { echo "no load-check box"; kill $pid; exit 1; }
  press "$box" Return || { echo "the load-check box took no focus"; kill $pid; exit 1; }
  # A lost key press ends the test as a failure, not at the test's time limit.
  for _ in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null
  wait $pid
  echo "template exit $?" >> "$out"
  exit 0
fi

bin=$(readlink -f "$1")
sim=$2
for tool in xvfb-run xdotool; do
  command -v $tool > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work" || exit 1
template=$(dirname "$bin")/res/file/KELTODfu

head -c 20000 /dev/urandom > body
"$bin" image create body fw.img --version 1.2.3+4 > /dev/null || exit 1
"$bin" export create fw.img upd --title E2E_updater --language en > /dev/null || exit 1

# A display of its own, away from one a server that is just ending may still hold.
# No server reset when the updater, its last client, ends: a template started
# at that moment would find no display.
"$sim" --report report.json --device app=1.0.0+0,restart=new-path,link-ms=1 -- \
    xvfb-run -a -n $((200 + $$ % 500)) -s "-screen 0 1280x1024x24 -noreset" "$self" --on-display "$bin" "$work/upd" "$template" "$work/out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
grep -q '"app": "1.2.3+4"' out || fail "the device does not report the new version: $(cat out)"
grep -q '"restarts": 1' report.json || fail "the device was not restarted once: $(cat report.json)"
grep -q '"protocol_errors": 0' report.json || fail "protocol errors: $(cat report.json)"
grep -q "template exit 1" out || fail "the bare template did not end after its load check: $(cat out)"
[ "$failures" -eq 0 ] && echo "the exported updater updated the device with one key press"
exit $((failures > 0))
