#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test; cross-builds
# the Windows programs and runs their tests under Wine, builds and checks the
# Windows release; then checks the Debian package made from the build (with
# the Windows updater template).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
"$root/scripts/windows.sh" "$build/bin/keltodfu"
"$root/tests/windows/release_check.sh"
"$root/scripts/package_check.sh" "$build"
