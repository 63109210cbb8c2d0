#!/usr/bin/env bash
# Runs the tests that need a real Linux USB and HID stack (tests/vm/) in the
# VM of scripts/vm_run.sh, with 8 USB buses. The sources and BUILD_DIR
# (default build/) are seen read-only there but for BUILD_DIR/vm-test, the
# tests' own folder, emptied first.   scripts/vm_test.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$root/build}}")
"$root/scripts/install_packages.sh" vm-test qemu-system-x86 busybox-static cpio kmod acl

tests=$root/tests/vm/run.sh
rm -rf "$build/vm-test"
mkdir -p "$build/vm-test"
start=$(date +%s)
status=0
# --ro: a checkout or build under /tmp is hidden by the VM's own /tmp.
"$root/scripts/vm_run.sh" --buses 8 --ro "$root" --ro "$build" --rw "$build/vm-test" -- \
  "$tests" "$build" || status=$?
echo "vm-test: the VM took $(($(date +%s) - start)) s, exit status $status"
exit "$status"
