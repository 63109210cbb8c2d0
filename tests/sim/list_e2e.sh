#!/bin/sh
# keltodfu list under keltodfu-sim: with the default settings only the
# matching interface is listed, also among devices of other identifiers and
# for hidraw paths.
# Usage: list_e2e.sh KELTODFU_SIM KELTODFU
set -eu
sim=$1
cli=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$sim" --device vid=046d,pid=c077,interface=2 -- "$cli" list)
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "one device: got '$out'"
case $out in
    "0	KELTO DFU Receiver(mi_02-"*"\\\\?\\hid#vid_046d&pid_c077&mi_02#"*) ;;
    *) fail "one device: got '$out'" ;;
esac

out=$("$sim" --device vid=046d,pid=c077,interface=0 --device vid=1234,pid=5678,interface=2 \
             --device vid=046d,pid=c077,interface=2,product=Wanted \
             --device vid=046d,pid=c078,interface=2 -- "$cli" list)
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "mixed bus: got '$out'"
case $out in
    "0	KELTO Wanted(mi_02-"*) ;;
    *) fail "mixed bus: got '$out'" ;;
esac

out=$("$sim" --device path=/dev/hidraw3,interface=2 --device path=/dev/hidraw4,interface=0 \
             -- "$cli" list --json)
[ "$out" = '[{"index": 0, "name": "KELTO DFU Receiver(mi_02-/dev/hidraw3)", "path": "/dev/hidraw3", "port": "1-1", "serial": null}]' ] ||
    fail "hidraw: got '$out'"

out=$("$sim" --device interface=0 --device vid=1,pid=2,kind=plain -- "$cli" list --vid 0 --pid 0 --filter "")
[ "$(printf '%s\n' "$out" | wc -l)" = 2 ] || fail "everything: got '$out'"

"$sim" --device interface=2 -- "$cli" list --filter "$(printf '%064d' 0)" 2>/dev/null && fail "long filter taken"
"$sim" --device interface=2 -- sh -c 'exit 7' && fail "status not passed on"
[ $? = 7 ] || fail "status 7 not passed on"
echo ok
