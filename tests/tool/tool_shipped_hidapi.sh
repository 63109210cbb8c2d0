#!/bin/sh
# The shipped KELTODFUTool lists devices through the system's hidapi and
# carries nothing of the simulator that the tool tests link instead.
# Usage: tool_shipped_hidapi.sh KELTODFUTOOL
set -eu
tool=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

needed=$(readelf -d "$tool" | grep NEEDED)
printf '%s\n' "$needed" | grep -q 'libhidapi-hidraw' || fail "no system hidapi in: $needed"
printf '%s\n' "$needed" | grep -q 'hidsim' && fail "simulator library needed: $needed"
grep -q KELTODFU_SIM_SOCKET "$tool" && fail "simulator code inside $tool"
echo ok
