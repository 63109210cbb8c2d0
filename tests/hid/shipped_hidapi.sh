#!/bin/sh
# The shipped keltodfu runs on the system's hidapi: it needs libhidapi-hidraw,
# carries nothing of the simulator, and lists interfaces without it (none on
# a machine without HID devices; the exit status is 0 either way).
# Usage: shipped_hidapi.sh KELTODFU
set -eu
cli=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

needed=$(readelf -d "$cli" | grep NEEDED)
printf '%s\n' "$needed" | grep -q 'libhidapi-hidraw' || fail "no system hidapi in: $needed"
printf '%s\n' "$needed" | grep -q 'hidsim' && fail "simulator library needed: $needed"
# The simulated hidapi's socket variable exists only in the simulator.
grep -q KELTODFU_SIM_SOCKET "$cli" && fail "simulator code inside $cli"
env -u LD_PRELOAD -u KELTODFU_SIM_SOCKET "$cli" list --vid 0 --pid 0 --filter "" >/dev/null 2>&1 ||
    fail "keltodfu list failed on the system's hidapi"
echo ok
