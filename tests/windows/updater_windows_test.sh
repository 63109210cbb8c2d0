#!/usr/bin/env bash
# KELTODfu.exe, the Win32 updater, under Wine on a virtual display: exported
# updaters (made with keltodfu.exe from KELTODfu-simbus.exe, the same program
# on a simulated bus) start with their title and image facts, update a
# simulated device to "Upgrade Success", read versions, stop mid-download
# back to idle at once and start again, ask before closing during an update,
# refuse a bare or damaged file with the load-check box, and read and run as
# before when a maker signed them, refusing a changed or extended signed file. A driver program
# presses the buttons by their identifiers and reads the controls.
# Usage: updater_windows_test.sh KELTODFU_EXE TEMPLATE_EXE SIMBUS_UPDATER_EXE DRIVER_EXE
#        OBJDUMP [SCREENSHOT_DIR]
# $WINE is Wine's loader; WINEPREFIX is a prefix of its own (made here when
# missing, with the CJK font mapped and Wine drawing the window frames).
set -u
keltodfu=$(readlink -f "$1")
template=$(readlink -f "$2")
simbus=$(readlink -f "$3")
driver=$(readlink -f "$4")
objdump=$5
shots=${6:-}
. "$(dirname "$0")/wine_gui.sh"
ensure_display "$0" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"; "${WINESERVER:-wineserver}" -k 2> /dev/null' EXIT
cd "$work" || exit 1
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(readlink -f "$shots")
[ -z "$shots" ] && shots=$work/shots && mkdir -p "$shots"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Damages FILE at OFFSET with the byte's complement (a constant may be the
# byte already where the image is random).
flip_byte() {
    python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(-1, 1); f.write(bytes([b[0] ^ 0xFF]))' "$1" "$2"
}
drive() { win "$driver" "$@"; }

prepare_gui_prefix

# One program file that needs only system DLLs, with its icon and version.
"$objdump" -p "$template" | sed -n 's/.*DLL Name: //p' > dlls
system='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|OLE32|COMCTL32|SETUPAPI|HID|CFGMGR32|BCRYPT|msvcrt|WS2_32|IMM32|UXTHEME)\.dll$'
[ -s dlls ] || fail "no DLL list"
grep -viE "$system" dlls && fail "the updater needs DLLs beside it: $(grep -viE "$system" dlls | tr '\n' ' ')"
"$objdump" -h "$template" | grep -q '\.rsrc' || fail "no resource section"
grep -qa "K.E.L.T.O.D.f.u. .f.i.r.m.w.a.r.e" "$template" || fail "no version resource"

# Images and exported updaters, Chinese and English.
head -c 3000 /dev/urandom > body
head -c 300000 /dev/urandom > bigbody
win "$keltodfu" image create body fw.img --version 2.1.0+9 > /dev/null || fail "image create"
win "$keltodfu" image create bigbody big.img --version 2.1.0+9 > /dev/null || fail "image create"
zh="固件升级"
en="Pad Updater"
win "$keltodfu" export create fw.img up_zh --template "$simbus" --title "$zh" > /dev/null ||
    fail "export (zh)"
win "$keltodfu" export create big.img big_zh --template "$simbus" --title "$zh" > /dev/null ||
    fail "export (big, zh)"
win "$keltodfu" export create fw.img up_en --template "$simbus" --title "$en" --language en \
    > /dev/null || fail "export (en)"
win "$keltodfu" export create big.img big_en --template "$simbus" --title "$en" --language en \
    > /dev/null || fail "export (big, en)"

# Starts an updater in the background with the simulated devices $devices.
start() {
    KELTODFU_SIM_DEVICES="$devices" "$WINE" "$@" > /dev/null 2>&1 &
    pid=$!
}
download_under_way() {  # the window titled $1 shows some progress (at most 20 s)
    for _ in $(seq 200); do
        [ "$(drive progress "$1")" -ge 3 ] && return
        sleep 0.1
    done
}
finish() {  # the program ends, with status $1
    wait "$pid"
    local rc=$?
    [ "$rc" -eq "$1" ] || fail "$2: exit $rc"
}

# A bare template and a damaged export: the load-check box, nothing else.
cp up_zh.exe damaged.exe
size=$(stat -c %s damaged.exe)
flip_byte damaged.exe $((size - 40))
devices=""
for file in "$simbus" damaged.exe; do
    start "$file"
    if drive wait-box "载入验证" 60; then
        [ "$(drive box-text "载入验证")" = "验证失败！" ] || fail "$file: box text $(drive box-text "载入验证")"
        [ "$(drive box-button "载入验证" 2)" = "确定" ] || [ "$(drive box-button "载入验证" 1)" = "确定" ] ||
            fail "$file: the box's button is not named in Chinese"
        [ "$file" = damaged.exe ] && drive shot "载入验证" "$shots/updater_windows_load_check_zh.png" box
        drive box-click "载入验证" 1
        drive wait-gone "载入验证" 30 || fail "$file: the box stays"
    else
        fail "$file: no load-check box"
        kill "$pid"
    fi
    drive wait "$zh" 0 && fail "$file: the dialog opened"
    finish 1 "$file refused"
done

# One language's whole run: idle, update, versions, stop and start again,
# the closing question.
run_language() {
    local title=$1 small=$2 big=$3 suffix=$4 success=$5 stop=$6 startText=$7 readApp=$8
    devices="app=1.0.0+0"
    start "$small"
    drive wait "$title" 60 || { fail "$suffix: no window"; kill "$pid"; return; }
    [ "$(drive count "$title" 1001)" -ge 1 ] || fail "$suffix: no device listed"
    [ "$(drive text "$title" 1003)" = "$startText" ] || fail "$suffix: start caption"
    drive shot "$title" "$shots/updater_windows_idle_$suffix.png" || fail "$suffix: idle shot"
    drive click "$title" 1003
    drive wait-log "$title" "$success" 120 || fail "$suffix: no success"
    [ "$(drive progress "$title")" = 100 ] || fail "$suffix: progress $(drive progress "$title")"
    sleep 0.5
    [ "$(drive enabled "$title" 1002)" = 1 ] || fail "$suffix: version button off after the run"
    drive shot "$title" "$shots/updater_windows_done_$suffix.png" || fail "$suffix: done shot"
    drive click "$title" 1002
    drive wait-log "$title" "$readApp" 60 || fail "$suffix: no version read"
    drive wait-log "$title" "01-00-0000" 60 || drive wait-log "$title" "02-01-0000" 30 ||
        fail "$suffix: no version shown"
    drive close "$title"
    drive wait-gone "$title" 30 || fail "$suffix: an idle window does not close at once"
    finish 0 "$suffix idle close"

    # A slow link: stop mid-download returns to idle at once; start again.
    devices="app=1.0.0+0,link-ms=4"
    start "$big"
    drive wait "$title" 60 || { fail "$suffix: no window (big)"; kill "$pid"; return; }
    drive click "$title" 1003
    drive wait-log "$title" "$stop" 0 && fail "$suffix: stop line before the stop"
    download_under_way "$title"
    drive click "$title" 1003
    drive wait-log "$title" "$stop" 10 || fail "$suffix: no stop line"
    [ "$(drive text "$title" 1003)" = "$startText" ] || fail "$suffix: not idle after stop"
    [ "$(drive progress "$title")" = 0 ] || fail "$suffix: the bar still shows progress after stop"
    drive shot "$title" "$shots/updater_windows_stopped_$suffix.png"
    drive click "$title" 1003

    download_under_way "$title"
    # Closing during the update asks; "no" keeps the update running.
    drive close "$title"
    drive wait-box "$title" 30 || fail "$suffix: no closing question"
    drive shot "$title" "$shots/updater_windows_close_question_$suffix.png" box
    drive box-click "$title" 7
    sleep 0.5
    drive wait "$title" 0 || fail "$suffix: the window closed on no"
    drive wait-log "$title" "$stop" 0 && fail "$suffix: 'no' stopped the update"
    # Escape asks too; "yes" stops and closes.
    drive escape "$title"
    drive wait-box "$title" 30 || fail "$suffix: Escape closed or did not ask"
    drive box-click "$title" 6
    drive wait-gone "$title" 30 || fail "$suffix: yes did not close"
    finish 0 "$suffix close during the update"
}
run_language "$zh" up_zh.exe big_zh.exe zh "升级成功" "停止升级" "开始升级" "读取 App"
run_language "$en" up_en.exe big_en.exe en "Upgrade Success" "Stop Upgrade" "Start Upgrade" "Read App"

# An update that ends while the closing question is open takes the question
# away; the window stays with the result.
devices="app=1.0.0+0,link-ms=1"
start big_en.exe
if drive wait "$en" 60; then
    drive click "$en" 1003
    download_under_way "$en"
    drive close "$en"
    drive wait-box "$en" 30 || fail "no closing question before the end"
    drive wait-log "$en" "Upgrade Success" 180 || fail "the update did not end under the question"
    sleep 1
    drive wait-box "$en" 0 && fail "the closing question stays after the update ended"
    drive wait "$en" 0 || fail "the window closed when the update ended"
    drive close "$en"
    drive wait-gone "$en" 30 || fail "the window does not close after the question went"
    finish 0 "question gone at the end"
else
    fail "no window (question at the end)"
    kill "$pid"
fi

# A maker signs an exported updater with their own certificate (here a
# throwaway one, with osslsigncode as a maker would on Linux): the signature
# verifies, export info names the signer, and the signed updater updates a
# device. One payload byte changed breaks the signature and the updater
# refuses the file; data appended after the signature is refused with the
# certificate table's reason.
if command -v osslsigncode > /dev/null && command -v openssl > /dev/null; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.pem -days 2 \
        -subj "/CN=Pad Maker/O=KT" > /dev/null 2>&1 || fail "throwaway certificate"
    printf 'throwaway-pass' > sign.pass
    openssl pkcs12 -export -inkey sign.key -in sign.pem -out sign.p12 -passout file:sign.pass ||
        fail "PKCS#12"
    osslsigncode sign -pkcs12 sign.p12 -readpass sign.pass -h sha256 -n "$en" -in up_en.exe \
        -out signed.exe > /dev/null || fail "osslsigncode sign"
    osslsigncode verify -CAfile sign.pem -in signed.exe > verify.log 2>&1 ||
        fail "the signed updater does not verify: $(tail -n 3 verify.log)"
    win "$keltodfu" export info signed.exe > info.txt 2>&1 || fail "export info (signed): $(cat info.txt)"
    grep -q "^signature *signed" info.txt || fail "export info does not say signed: $(cat info.txt)"
    win "$keltodfu" export info up_en.exe | grep -q "^signature *none" || fail "unsigned file called signed"
    devices="app=1.0.0+0"
    start signed.exe
    if drive wait "$en" 60; then
        drive click "$en" 1003
        drive wait-log "$en" "Upgrade Success" 120 || fail "signed: no success"
        drive close "$en"
        drive wait-gone "$en" 30 || fail "signed: does not close"
        finish 0 "signed updater"
    else
        fail "signed: no window"
        kill "$pid"
    fi
    # One payload byte (in the settings, which no image digest covers).
    payload_end=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3c)[0]; print(struct.unpack_from("<I",d,pe+24+144)[0])' signed.exe)
    cp signed.exe signed_damaged.exe
    flip_byte signed_damaged.exe $((payload_end - 20))
    osslsigncode verify -CAfile sign.pem -in signed_damaged.exe > /dev/null 2>&1 &&
        fail "a changed payload byte still verifies"
    cp signed.exe signed_appended.exe
    printf 'appended' >> signed_appended.exe
    # Its reason goes to standard error, which win() leaves out.
    "$WINE" "$keltodfu" export info signed_appended.exe > err 2>&1 &&
        fail "a file with data after its signature passed export info"
    grep -q "certificate table does not end the file" err || fail "no reason for the appended data: $(cat err)"
    devices=""
    for file in signed_damaged.exe signed_appended.exe; do
        start "$file"
        # Refused before the payload names a language: the box is in Chinese.
        if drive wait-box "载入验证" 60; then
            [ "$(drive box-text "载入验证")" = "验证失败！" ] || fail "$file: box text"
            drive box-click "载入验证" 1
            drive wait-gone "载入验证" 30 || fail "$file: the box stays"
        else
            fail "$file: no load-check box"
            kill "$pid"
        fi
        finish 1 "$file refused"
    done
else
    echo "updater_windows: osslsigncode or openssl missing, signed updaters not tried"
fi

# The window at the display scales users choose (the prefix's LogPixels):
# every control inside the window, the window inside the screen.
for dpi in 120 144 96; do
    set_dpi $dpi
    [ $dpi = 96 ] && break
    for lang in zh en; do
        title=$zh; [ $lang = en ] && title=$en
        devices="app=1.0.0+0"
        start "up_$lang.exe"
        drive wait "$title" 60 || { fail "$lang at $dpi DPI: no window"; kill "$pid"; continue; }
        sleep 0.5
        drive fits "$title" > fits.out || fail "$lang at $dpi DPI: $(tr '\n' ' ' < fits.out)"
        drive shot "$title" "$shots/updater_windows_idle_${lang}_$dpi.png" ||
            fail "$lang at $dpi DPI: no shot"
        drive close "$title"
        drive wait-gone "$title" 30 || fail "$lang at $dpi DPI: does not close"
        finish 0 "$lang at $dpi DPI"
    done
done

# The screenshots are real pictures.
for f in "$shots"/updater_windows_*.png; do
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "not a PNG: $f"
done
[ "$failures" -eq 0 ] && echo "updater_windows: all passed"
exit $((failures > 0))
