#!/usr/bin/env bash
# Starts KELTODFUTool from the build tree and from a fresh install tree and
# checks that it shows its window with the logo as window icon. Under a
# virtual X server (xvfb-run with xwininfo and xprop) the window and its icon
# are looked up on the display; without one the program runs for a second on
# the offscreen platform and must still be running, and the icons must lie in
# res/image beside it.
# Usage: tool_start_test.sh PROGRAM BUILD_DIR
#        tool_start_test.sh --on-display PROGRAM   (used by the script itself)
set -euo pipefail

title=KELTODFUTool_V0.0.013
self=$(readlink -f "$0")

if [ "${1:-}" = "--on-display" ]; then
  program=$2
  unset QT_QPA_PLATFORM
  "$program" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  window=
  for _ in $(seq 1 200); do  # wait up to 20 s for the window to be mapped
    window=$(xwininfo -root -tree | awk -v t="\"$title\":" '$2 == t { print $1; exit }')
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "$program ended before showing its window"; exit 1; }
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window titled $title"; exit 1; }
  xprop -id "$window" -len 8 _NET_WM_ICON | grep -q 'Icon (' ||
    { echo "window of $program has no icon"; exit 1; }
  echo "$program: window $window with icon"
  exit 0
fi

program=$(readlink -f "$1")
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_tree() {  # folder of the program
  for icon in logo help_file sel; do
    [ -s "$1/res/image/$icon.ico" ] || { echo "missing $1/res/image/$icon.ico"; exit 1; }
  done
}

start_and_check() {
  if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null && command -v xprop >/dev/null; then
    (cd "$work" && xvfb-run -a "$self" --on-display "$1")
    return
  fi
  local rc=0
  (cd "$work" && QT_QPA_PLATFORM=offscreen timeout 1 "$1") || rc=$?
  if [ "$rc" -ne 124 ]; then
    echo "$1 ended early with exit code $rc"
    exit 1
  fi
}

check_tree "$(dirname "$program")"
start_and_check "$program"

# --help and --version answer on the console without a window system.
(unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; "$program" --help) | grep -q '^usage: KELTODFUTool' ||
  { echo "--help gave no usage"; exit 1; }
(unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; "$program" --version) | grep -qx 'KELTODFUTool 0\.0\.013' ||
  { echo "--version"; exit 1; }

cmake --install "$build" --prefix "$work/inst" --component tool >/dev/null
installed="$work/inst/lib/keltodfu/KELTODFUTool"
[ -x "$installed" ] || { echo "not installed: $installed"; exit 1; }
[ -f "$work/inst/lib/keltodfu/KELTODFUTool.folder" ] || { echo "folder marker not installed"; exit 1; }
[ "$(readlink "$work/inst/bin/KELTODFUTool")" = ../lib/keltodfu/KELTODFUTool ] ||
  { echo "no link to the program folder in bin/"; exit 1; }
check_tree "$work/inst/lib/keltodfu"
# Started by its link in bin/, as the menu does: res/ is found in the folder.
start_and_check "$work/inst/bin/KELTODFUTool"

# Without res/ beside it the program still starts, but shows no icon.
mkdir "$work/bare"
cp "$program" "$work/bare/"
if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
  if (cd "$work" && xvfb-run -a "$self" --on-display "$work/bare/KELTODFUTool") >/dev/null; then
    echo "a program without res/ claims an icon: the check above proves nothing"
    exit 1
  fi
fi
echo "started from the build tree and from the install tree"
