#!/bin/sh
# Two processes under one simulated bus: while one holds the interface, the
# other's open is refused; it succeeds once the holder closed it or died.
# Usage: lock_two_processes.sh KELTODFU_SIM PROBE
set -eu
sim=$1
probe=$2

if [ "${IN_SIM:-}" != 1 ]; then
    IN_SIM=1 exec "$sim" --device vid=046d,pid=c077,interface=2 -- sh "$0" "$sim" "$probe"
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts a holder whose stdin is the fifo, and waits until it holds.
start_holder() {
    rm -f "$dir/ctl" "$dir/out"
    mkfifo "$dir/ctl"
    "$probe" hold <"$dir/ctl" >"$dir/out" &
    holder=$!
    exec 3>"$dir/ctl"
    n=0
    until grep -q held "$dir/out" 2>/dev/null; do
        n=$((n + 1))
        [ $n -lt 400 ] || fail "holder did not open the interface"
        kill -0 "$holder" 2>/dev/null || fail "holder ended early"
        sleep 0.05
    done
}

start_holder
if "$probe" open; then fail "second process opened a held interface"; else rc=$?; fi
[ "$rc" = 3 ] || fail "second open ended with $rc, expected the refusal 3"
exec 3>&-
wait "$holder" || fail "holder failed"
"$probe" open || fail "open refused after the holder closed"

start_holder
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
exec 3>&-
"$probe" open || fail "open refused after the holder died"
echo "ok"
