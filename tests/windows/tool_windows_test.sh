#!/usr/bin/env bash
# The tool for Windows under Wine on a virtual display.
#   tool_windows_test.sh tests KELTODFUTOOL_EXE OBJDUMP TEST_EXE...
#     KELTODFUTool.exe is one GUI program that needs only system DLLs, with
#     its icon and version, and opens its main window from a program folder;
#     then each test program (the tool's own tests, built for Windows, on the
#     simulated bus) passes.
#   tool_windows_test.sh screenshots SCREENSHOTS_EXE OUT_DIR
#     the tool's windows at 96 and 144 DPI, in both languages, into
#     OUT_DIR/96 and OUT_DIR/144.
# $WINE is Wine's loader; WINEPREFIX a prefix of its own.
set -u
. "$(dirname "$0")/wine_gui.sh"
ensure_display "$0" "$@"
mode=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"; "${WINESERVER:-wineserver}" -k 2> /dev/null' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
prepare_gui_prefix
map_windows_fonts

if [ "$mode" = screenshots ]; then
    program=$(readlink -f "$1")
    mkdir -p "$2"
    out=$(readlink -f "$2")
    for dpi in 96 144; do
        set_dpi $dpi
        mkdir -p "$out/$dpi"
        # Run from its own folder, where res/ lies.
        (cd "$(dirname "$program")" && win "$program" "$(winepath_of "$out/$dpi")") ||
            fail "screenshots at $dpi DPI"
        ls "$out/$dpi"/*.png > /dev/null 2>&1 || fail "no screenshots at $dpi DPI"
    done
    set_dpi 96
    exit $((failures > 0))
fi

tool=$(readlink -f "$1")
objdump=$2
shift 2

# One program of the GUI subsystem that needs only system DLLs.
"$objdump" -p "$tool" > "$work/pe"
grep -q "Subsystem.*(Windows GUI)" "$work/pe" || fail "not a GUI program: $(grep Subsystem "$work/pe")"
sed -n 's/.*DLL Name: //p' "$work/pe" > "$work/dlls"
system='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|OLE32|OLEAUT32|COMCTL32|COMDLG32|SETUPAPI|HID|CFGMGR32|BCRYPT|CRYPT32|SECUR32|msvcrt|WS2_32|IPHLPAPI|DNSAPI|IMM32|UXTHEME|DWMAPI|WINMM|VERSION|NETAPI32|USERENV|WTSAPI32|MPR|WINSPOOL\.DRV|SHLWAPI|NTDLL)\.dll$'
[ -s "$work/dlls" ] || fail "no DLL list"
grep -viE "$system" "$work/dlls" &&
    fail "the tool needs DLLs beside it: $(grep -viE "$system" "$work/dlls" | tr '\n' ' ')"
"$objdump" -h "$tool" | grep -q '\.rsrc' || fail "no resource section"
grep -qa "K.E.L.T.O. .D.F.U. .T.o.o.l" "$tool" || fail "no version resource"

# Its main window, started from a program folder as a user unpacks it.
folder=$work/KELTODFUTool
mkdir -p "$folder"
cp "$tool" "$folder/KELTODFUTool.exe"
cp -r "$(dirname "$tool")/res" "$folder/"
touch "$folder/KELTODFUTool.folder"
# Starts PROGRAM from the folder and checks that it opens its main window
# and keeps running.
opens_main_window() {
    (cd "$folder" && "$WINE" "$1" > /dev/null 2>&1) &
    local pid=$! title=
    for _ in $(seq 1 300); do
        title=$(xdotool search --name '^KELTODFUTool_V' getwindowname 2> /dev/null | head -n 1)
        [ -n "$title" ] && break
        sleep 0.1
    done
    [ -n "$title" ] || fail "$1 opened no main window"
    kill -0 $pid 2> /dev/null || fail "$1 ended by itself"
    [ -n "$title" ] && echo "$1 opened its main window: $title"
    "${WINESERVER:-wineserver}" -k 2> /dev/null
    wait $pid 2> /dev/null
}
opens_main_window KELTODFUTool.exe
# The tool on the simulated bus, with a device to list.
if [ -n "${KELTODFU_TOOL_SIMBUS:-}" ]; then
    cp "$KELTODFU_TOOL_SIMBUS" "$folder/KELTODFUTool-simbus.exe"
    KELTODFU_SIM_DEVICES="product=Demo" opens_main_window KELTODFUTool-simbus.exe
fi

# The tool's tests, each from the folder with res/ beside it. Qt's test log
# goes to a file: under Wine it does not reach a pipe.
for program in "$@"; do
    name=$(basename "$program" .exe)
    rm -f "$work/$name.txt"
    (cd "$(dirname "$program")" && win "$program" -o "$(winepath_of "$work/$name.txt"),txt") \
        > "$work/$name.out" 2>&1
    touch "$work/$name.txt"
    if tr -d '\r' < "$work/$name.txt" | grep -qE "^Totals: [0-9]+ passed, 0 failed"; then
        echo "$name: $(tr -d '\r' < "$work/$name.txt" | grep -E '^Totals:')"
    else
        tr -d '\r' < "$work/$name.txt" | grep -E "^(FAIL|QFATAL|XPASS)|Loc:|Totals:" | head -n 40
        fail "$name"
    fi
done
exit $((failures > 0))
