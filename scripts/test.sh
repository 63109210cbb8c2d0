#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test (those that need
# the real USB stack in a virtual machine); cross-builds
# the Windows programs and runs their tests under Wine, on the simulated bus
# and, in the virtual machine, on the real one; builds and checks the
# Windows release; then checks the Debian package made from the build (with
# the Windows updater template).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
phase() {  # runs a command and says how long it took
  local t0=$SECONDS
  "$@"
  echo "test: $(basename "$1") took $(( (SECONDS - t0) / 60 )) min $(( (SECONDS - t0) % 60 )) s"
}
phase "$root/scripts/setup.sh"
phase "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=offscreen
# Most tests wait on devices and processes: more run at once than there are cores.
phase ctest --test-dir "$build" --output-on-failure --parallel "$(( $(nproc) * 2 ))" --timeout 300
# The real USB and HID stack, in a virtual machine.
phase "$root/scripts/vm_test.sh" "$build"
phase "$root/scripts/windows.sh" "$build/bin/keltodfu"
# The Windows programs on the real USB and HID stack: Wine in the VM.
phase "$root/scripts/vm_windows_test.sh" "$build" "${WINDOWS_BUILD_DIR:-$root/build-windows}"
phase "$root/tests/windows/release_check.sh"
phase "$root/scripts/package_check.sh" "$build"
