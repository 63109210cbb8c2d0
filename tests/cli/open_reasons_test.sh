#!/usr/bin/env bash
# Why an interface could not be opened reaches the command line's output as
# its own reason, in text and in JSON, under keltodfu-sim.
# Usage: open_reasons_test.sh KELTODFU KELTODFU_SIM HID_LOCK_PROBE
set -u
bin=$1
sim=$2
probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 3000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 || exit 1

# Runs `keltodfu ARGS...` under a bus with DEVICE, in text and in JSON, and
# checks the exit status 1, the failing step, the reason text and its key.
check() {
    local name=$1 device=$2 text=$3 key=$4
    shift 4
    "$sim" --device "$device" -- "$bin" "$@" > "$work/out" 2> "$work/err"
    local rc=$?
    [ $rc -eq 1 ] || fail "$name: exit $rc"
    grep -q "failed at step: Open USB" "$work/err" || fail "$name: step not named: $(cat "$work/err")"
    grep -qF "$text" "$work/err" || fail "$name: reason not told: $(cat "$work/err")"
    "$sim" --device "$device" -- "$bin" "$@" --json > "$work/json" 2> /dev/null
    tail -n 1 "$work/json" | grep -q "\"reason\": \"$key\"" ||
        fail "$name: no JSON reason $key: $(tail -n 1 "$work/json")"
}

other='\\?\hid#vid_046d&pid_c077&mi_02#1&ff&0&0000#{x}'
check "no such interface" "" "no listed interface matches" no_interface \
    update "$work/fw.img" --path "$other"
check "path refused by the lock rules" "path=/dev/plain0" "does not name a HID interface" \
    path_refused update "$work/fw.img"
check "HID library refusal" "open=refused" "could not open the interface (Failed to open" \
    hid_refused update "$work/fw.img"
check "permission" "open=denied,path=/dev/hidraw7" "permission denied" permission_denied versions
# A permission refusal adds a line that names the node and the udev rule,
# after the reason and the failing step, which stay as they were.
"$sim" --device "open=denied,path=/dev/hidraw7" -- "$bin" update "$work/fw.img" 2> "$work/err"
[ "$(wc -l < "$work/err")" -eq 3 ] || fail "permission: not three lines: $(cat "$work/err")"
tail -n 1 "$work/err" | grep -q "/dev/hidraw7.*udev rule /usr/lib/udev/rules.d/70-keltodfu.rules" ||
    fail "permission: node and rule not named: $(cat "$work/err")"
"$sim" --device "open=denied,path=/dev/hidraw7" -- "$bin" versions --json > "$work/json" 2> /dev/null
tail -n 1 "$work/json" | grep -q '"hint": "this user may not open /dev/hidraw7; the udev rule' ||
    fail "permission: no JSON hint: $(tail -n 1 "$work/json")"
"$sim" --device "open=refused,path=/dev/hidraw7" -- "$bin" update "$work/fw.img" 2> "$work/err"
grep -q "udev" "$work/err" && fail "refusal other than permission names the rule: $(cat "$work/err")"

# Held by another process: a second program keeps the interface open.
"$sim" --device "" -- bash -c '
    mkfifo "'"$work"'/ctl"
    "'"$probe"'" hold < "'"$work"'/ctl" > "'"$work"'/held" & holder=$!
    exec 3> "'"$work"'/ctl"
    for i in $(seq 200); do grep -q held "'"$work"'/held" && break; sleep 0.05; done
    "'"$bin"'" update "'"$work"'/fw.img" > /dev/null 2> "'"$work"'/busy.err"; echo $? > "'"$work"'/busy.rc"
    "'"$bin"'" update "'"$work"'/fw.img" --json > "'"$work"'/busy.json" 2> /dev/null
    exec 3>&-
    wait $holder'
[ "$(cat "$work/busy.rc")" = 1 ] || fail "busy: exit $(cat "$work/busy.rc")"
grep -q "in use by another program" "$work/busy.err" || fail "busy: reason not told: $(cat "$work/busy.err")"
tail -n 1 "$work/busy.json" | grep -q '"reason": "busy"' || fail "busy: no JSON reason"

# A HID layer that cannot start is never an empty bus: every command that
# lists or opens fails with its reason, in text and in JSON, though a device
# is there.
for cmd in "list" "list --watch" "versions" "update $work/fw.img" "update $work/fw.img --all" \
    "update $work/fw.img --watch"; do
    for json in "" --json; do
        # shellcheck disable=SC2086
        KELTODFU_SIM_HID_INIT_FAILS="no HID service" timeout 60 "$sim" --device "" -- \
            "$bin" $cmd $json > "$work/out" 2> "$work/err"
        rc=$?
        [ $rc -eq 1 ] || fail "no HID layer, $cmd $json: exit $rc"
        if [ -n "$json" ]; then
            tail -n 1 "$work/out" |
                grep -q '"result": "failure".*"reason": "hid_unavailable", "reason_text": "[^"]*no HID service' ||
                fail "no HID layer, $cmd $json: no JSON reason: $(tail -n 1 "$work/out")"
        else
            grep -q "HID layer cannot start.*no HID service" "$work/err" ||
                fail "no HID layer, $cmd: reason not told: $(cat "$work/err")"
        fi
    done
done

[ "$failures" -eq 0 ] && echo "all open-failure reasons reached the output"
exit $((failures > 0))
