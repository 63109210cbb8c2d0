#!/usr/bin/env bash
# Starts KELTODFUTool from the build tree and from a fresh install tree, each
# for a second on the offscreen platform, and checks that it was still running
# (no crash at start-up) and that its icons lie where it looks for them.
# Usage: tool_start_test.sh PROGRAM BUILD_DIR
set -euo pipefail
program=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

check_tree() {  # folder of the program
  for icon in logo help_file sel; do
    [ -s "$1/res/image/$icon.ico" ] || { echo "missing $1/res/image/$icon.ico"; exit 1; }
  done
}

run_for_a_second() {
  local rc=0
  (cd "$work" && timeout 1 "$1") || rc=$?
  if [ "$rc" -ne 124 ]; then
    echo "$1 ended early with exit code $rc"
    exit 1
  fi
}

check_tree "$(dirname "$program")"
run_for_a_second "$program"

cmake --install "$build" --prefix "$work/inst" --component tool >/dev/null
installed="$work/inst/bin/KELTODFUTool"
[ -x "$installed" ] || { echo "not installed: $installed"; exit 1; }
[ -f "$work/inst/bin/KELTODFUTool.folder" ] || { echo "folder marker not installed"; exit 1; }
check_tree "$work/inst/bin"
run_for_a_second "$installed"
echo "started from the build tree and from the install tree"
