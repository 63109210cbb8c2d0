#!/usr/bin/env bash
# keltodfu.exe under Wine: a single program file that needs only system DLLs,
# hidapi's real Windows enumeration, UTF-8 file names and output, the same
# images and reports as the Linux program, and (through keltodfu-simbus.exe,
# the same program on a simulated bus) an update, versions, a refused image,
# exported updaters and Ctrl-C.
# Usage: cli_windows_test.sh KELTODFU_EXE KELTODFU_SIMBUS_EXE OBJDUMP CFGMGR32_STANDIN [LINUX_KELTODFU]
# CFGMGR32_STANDIN: the test's stand-in for the calls Wine 8 lacks.
# $WINE is Wine's loader; WINEPREFIX and WINEDEBUG come from the caller.
set -u
exe=$(readlink -f "$1")
simbus=$(readlink -f "$2")
objdump=$3
standin=$(readlink -f "$4")
linux=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export LANG=C.UTF-8  # Wine reads the arguments in the locale's character set
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Damages FILE at OFFSET with the byte's complement (a constant may be the
# byte already where the image is random).
flip_byte() {
    python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(-1, 1); f.write(bytes([b[0] ^ 0xFF]))' "$1" "$2"
}

# Runs a Windows program; its text output loses the CR of its line ends.
win() {
    "$WINE" "$@" > out.raw 2> err.raw
    local rc=$?
    tr -d '\r' < out.raw > out
    tr -d '\r' < err.raw > err
    return $rc
}

# One program file: it runs from a folder that holds nothing else, and names
# only DLLs of the system.
mkdir lone && cp "$exe" lone/keltodfu.exe
(cd lone && win ./keltodfu.exe --version && mv out ../version) || fail "--version from an empty folder"
grep -qx "keltodfu [0-9.]*" version || fail "--version: $(cat version)"
win "$exe" --help || fail "--help exit"
grep -q "^usage: keltodfu COMMAND" out || fail "--help text: $(cat out)"
"$objdump" -p "$exe" | sed -n 's/.*DLL Name: //p' > dlls
[ -s dlls ] || fail "no DLL list from $objdump"
system='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|OLE32|COMCTL32|SETUPAPI|HID|CFGMGR32|BCRYPT|msvcrt|WS2_32)\.dll$'
grep -viE "$system" dlls && fail "program needs DLLs beside it: $(grep -viE "$system" dlls | tr '\n' ' ')"

# hidapi's Windows backend. Wine 8's cfgmgr32.dll lacks calls that it needs,
# so the HID layer cannot start: an error with its reason, never an empty list.
win "$exe" list; rc=$?
[ $rc -eq 1 ] || fail "list without a HID layer: exit $rc"
[ -s out ] && fail "list without a HID layer printed: $(cat out)"
grep -q "HID layer cannot start.*(.\+)" err || fail "list without a HID layer: $(cat err)"
win "$exe" list --json; rc=$?
[ $rc -eq 1 ] && grep -q '"result": "failure", "reason": "hid_unavailable"' out ||
    fail "list --json without a HID layer: exit $rc: $(cat out)"
win "$exe" versions --json; rc=$?
[ $rc -eq 1 ] && grep -q '"reason": "hid_unavailable"' out ||
    fail "versions without a HID layer: exit $rc: $(cat out)"
# With the stand-in for Wine's gap beside it, the layer starts: Wine has no
# HID device here.
mkdir standin && cp "$exe" standin/keltodfu.exe && cp "$standin" standin/
standin_win() { WINEDLLOVERRIDES="cfgmgr32=n,b;${WINEDLLOVERRIDES:-}" win standin/keltodfu.exe "$@"; }
standin_win list || fail "list exit $?: $(cat err)"
[ -s out ] && fail "list printed: $(cat out)"
standin_win list --json || fail "list --json exit"
[ "$(cat out)" = "[]" ] || fail "list --json: $(cat out)"

# Images: the same bytes and reports as the Linux program, also for a file
# name outside the ANSI code page.
head -c 3000 /dev/urandom > body
head -c 200000 /dev/urandom > bigbody
name="固件 ü.img"
win "$exe" image create body "$name" --version 1.2.3+4 || fail "image create to a UTF-8 name: $(cat err)"
[ -f "$name" ] || fail "image not written under its UTF-8 name: $(ls)"
win "$exe" image info "$name" --json || fail "image info of a UTF-8 name: $(cat err)"
win "$exe" image create body fw.img --version 1.2.3+4 || fail "image create"
win "$exe" image create bigbody big.img --version 1.2.3+4 || fail "image create (big)"
cmp -s fw.img "$name" || fail "images of the same body differ"
optionSets=(
    "--version 1.2.3+4"
    "--version 255.255.65535+4294967295 --load-addr 0x8000 --header-size 0x200 --flags 16 --pad1 7 --extra-trailer 40"
    "--version 0.1.2+3 --security-counter 9 --protected-tlv 0x60=0102ab --protected-tlv 0x61=ff"
)
if [ -n "$linux" ]; then
    for i in "${!optionSets[@]}"; do
        read -ra opts <<< "${optionSets[$i]}"
        win "$exe" image create body "w$i.img" "${opts[@]}" || fail "create ${optionSets[$i]}"
        "$linux" image create body "l$i.img" "${opts[@]}" || fail "Linux create ${optionSets[$i]}"
        cmp -s "w$i.img" "l$i.img" || fail "images differ for ${optionSets[$i]}"
        for report in "info" "info --json" "verify"; do
            read -ra r <<< "$report"
            win "$exe" image "${r[@]}" "l$i.img"; echo "exit $?" >> out
            cat err >> out
            "$linux" image "${r[@]}" "l$i.img" > linux.out 2> linux.err; echo "exit $?" >> linux.out
            cat linux.err >> linux.out
            diff out linux.out > /dev/null || fail "image $report differs for ${optionSets[$i]}: $(diff out linux.out)"
        done
    done
    # A refused image: the same reason from both.
    cp l2.img bad.img && flip_byte bad.img 100
    win "$exe" image verify bad.img; echo "exit $?" > w.verify; cat err >> w.verify
    "$linux" image verify bad.img > /dev/null 2> l.err; echo "exit $?" > l.verify; cat l.err >> l.verify
    diff w.verify l.verify > /dev/null || fail "refusals differ: $(diff w.verify l.verify)"
fi

# A path that no interface has: the reason the Linux program gives.
other='\\?\hid#vid_046d&pid_c077&mi_02#1&ff&0&0000#{x}'
standin_win update fw.img --path "$other"; rc=$?
[ $rc -eq 1 ] || fail "update of a missing path: exit $rc"
grep -q "no listed interface matches" err || fail "missing path: $(cat err)"
if [ -n "$linux" ]; then
    "$linux" update fw.img --path "$other" > /dev/null 2> linux.err
    diff err linux.err > /dev/null || fail "missing path: reasons differ: $(diff err linux.err)"
    standin_win versions --path "$other" --json
    "$linux" versions --path "$other" --json > linux.out 2> /dev/null
    diff out linux.out > /dev/null || fail "missing path JSON differs: $(diff out linux.out)"
fi

# The simulated bus. Each run has a bus of its own with fresh devices.
KELTODFU_SIM_DEVICES="controller=2.3.4+5,app=1.0.0+7" win "$simbus" versions ||
    fail "versions: $(cat err)"
grep -q "Controller Firmware Version: 02-03-0004-00000005" out || fail "versions: $(cat out)"
grep -q "App Firmware Version: 01-00-0000-00000007" out || fail "versions (app): $(cat out)"
KELTODFU_SIM_DEVICES="" win "$simbus" update "$name" || fail "update: $(cat out err)"
grep -q "Upgrade Success" out || fail "update: $(cat out)"
KELTODFU_SIM_DEVICES="" win "$simbus" update fw.img --json || fail "update --json"
tail -n 1 out | grep -q '"event": "end", "result": "success"' || fail "update --json end: $(tail -n 1 out)"
KELTODFU_SIM_DEVICES="restart=old-version" win "$simbus" update fw.img; rc=$?
[ $rc -eq 1 ] || fail "update to a device that kept its version: exit $rc"
grep -q "Came back with firmware 1.0.0+0" out || fail "the old firmware is not named: $(cat out)"
# Each interface carries its port, and the device back at it is the one.
KELTODFU_SIM_DEVICES="port=1-1.3;port=none" win "$simbus" list || fail "list with ports"
[ "$(cut -f4 out | tr '\n' ' ')" = "1-1.3 - " ] || fail "list ports: $(cat out)"
KELTODFU_SIM_DEVICES="port=1-1.3,restart=lowest-free" win "$simbus" update fw.img --json ||
    fail "update of a device back at its port: $(tail -n 3 out)"
grep -q '"step": "open".*"port": "1-1.3"' out || fail "the open does not name the port: $(grep open out)"
KELTODFU_SIM_DEVICES="bad-crc=1" win "$simbus" update fw.img; rc=$?
[ $rc -eq 1 ] || fail "update with a wrong CRC-32: exit $rc"
# Production records: whole JSON lines, appended under the system's file lock,
# one per device of a station, the failing one named.
KELTODFU_SIM_DEVICES="serial=W0;serial=W1,bad-crc=1" win "$simbus" update fw.img --all --record rec.jsonl
rc=$?
[ $rc -eq 1 ] || fail "station with a failure and a record: exit $rc"
KELTODFU_SIM_DEVICES="serial=W2" win "$simbus" update fw.img --record rec.jsonl ||
    fail "update with a record: $(cat err)"
python3 - rec.jsonl "$(sha256sum fw.img | cut -c1-64)" <<'PY' || fail "records: $(cat rec.jsonl)"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
by = {l["device"]["serial"]: l for l in lines}
assert sorted(by) == ["W0", "W1", "W2"], by
assert all(l["image"]["sha256"] == sys.argv[2] and l["host"] for l in lines), lines
assert by["W0"]["result"] == by["W2"]["result"] == "success", by
assert by["W1"]["result"] == "failure" and by["W1"]["failed_step"] == "finish", by["W1"]
PY
win "$simbus" update fw.img --record 'Z:\no\such\folder\rec.jsonl'; rc=$?
[ $rc -eq 1 ] || fail "unwritable record accepted: exit $rc"
grep -q "record file .* cannot be written" err || fail "unwritable record: no reason: $(cat err)"

# A damaged image is refused before the device is opened.
cp fw.img damaged.img && flip_byte damaged.img 40
KELTODFU_SIM_DEVICES="" win "$simbus" update damaged.img; rc=$?
[ $rc -eq 1 ] || fail "damaged image: exit $rc"
grep -qi "digest\|sha-256" err || fail "damaged image: no reason: $(cat err)"
grep -q "Open USB" out && fail "damaged image: the device was opened"

# Ctrl-C during the download leaves DFU mode, closes, and exits 130.
KELTODFU_SIM_DEVICES="link-ms=2" "$WINE" "$simbus" update big.img --json > stop.raw 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q '"step": "download"' stop.raw && break; sleep 0.05; done
kill -INT $pid
wait $pid; rc=$?
tr -d '\r' < stop.raw > stop.out
[ $rc -eq 130 ] || fail "Ctrl-C exit status $rc"
grep -q '"step": "leave_dfu", "result": "success"' stop.out || fail "DFU mode not left after Ctrl-C"
grep -q '"step": "close"' stop.out || fail "no close after Ctrl-C"
grep -q '"result": "stopped"' stop.out || fail "no stopped end object"

# Exported updaters, with a stand-in template (any program file).
cp "$exe" template.exe
win "$exe" export create fw.img upd --template template.exe --title "固件升级" --vid 1234 \
    --pid abcd --language en || fail "export create: $(cat err)"
[ -f upd.exe ] || fail "export without the .exe suffix: $(ls)"
win "$exe" export info upd.exe || fail "export info: $(cat err)"
grep -qF "title             固件升级" out || fail "export title: $(cat out)"
grep -qF "vid               1234" out || fail "export vid: $(cat out)"
win "$exe" export create fw.img euro --template template.exe --title "Euro €"; rc=$?
[ $rc -eq 1 ] || fail "title outside GB2312 accepted"
grep -q "GB2312" err || fail "no GB2312 reason: $(cat err)"
size=$(stat -c %s upd.exe)
cp upd.exe damaged.exe
flip_byte damaged.exe $((size - 200))
win "$exe" export info damaged.exe; rc=$?
[ $rc -eq 1 ] || fail "damaged updater: exit $rc"
grep -q "carries no valid updater payload" err || fail "damaged updater: $(cat err)"

[ "$failures" -eq 0 ] && echo "keltodfu.exe passed under Wine"
exit $((failures > 0))
