#!/usr/bin/env bash
# The tool's self-update on Windows, under Wine: the tool, unpacked as a
# program folder and started from another folder, finds a higher version on
# a loopback server, downloads the signed package, unpacks it beside its
# program folder, starts the new program there and has its old folder
# removed by the batch file, which then removes itself. A package changed
# after signing is refused: nothing is unpacked or started and the old
# version runs on.
# Usage: tool_self_update_windows_test.sh TOOL_EXE NEW_VERSION_EXE SERVER_SCRIPT
# $WINE is Wine's loader; WINEPREFIX a prefix of its own.
set -u
. "$(dirname "$0")/wine_gui.sh"
ensure_display "$0" "$@"
prepare_gui_prefix
map_windows_fonts
program=$(readlink -f "$1")
standin=$(readlink -f "$2")
server_script=$(readlink -f "$3")
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
    "${WINESERVER:-wineserver}" -k 2> /dev/null
    [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v openssl > /dev/null || { echo "SKIP: no openssl"; exit 77; }

# The maker's key, and a package whose program, one folder deep, says it started.
openssl genpkey -algorithm ed25519 -out "$work/maker.pem" 2> /dev/null || fail "no key"
key=$(openssl pkey -in "$work/maker.pem" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')
[ ${#key} -eq 64 ] || fail "no public key"
mkdir -p "$work/pkg/KELTODFUTool_V0.0.014"
cp "$standin" "$work/pkg/KELTODFUTool_V0.0.014/KELTODFUTool.exe"
(cd "$work/pkg" && python3 -c '
import os, zipfile
with zipfile.ZipFile("../package.zip", "w") as z:
    for root, _, files in os.walk("KELTODFUTool_V0.0.014"):
        for f in files:
            z.write(os.path.join(root, f))
') || fail "no package"
mkdir "$work/served"
serve() {  # the package as served, and its signature
    cp "$1" "$work/served/KELTODFUTool_V0.0.014.zip"
    openssl pkeyutl -sign -rawin -inkey "$work/maker.pem" -in "$work/package.zip" |
        base64 -w0 > "$work/served/KELTODFUTool_V0.0.014.zip.sig"
}
python3 "$server_script" "$work/served" > "$work/server.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -q PORT "$work/server.out" 2> /dev/null && break; sleep 0.1; done
base="http://127.0.0.1:$(awk '/PORT/ {print $2}' "$work/server.out")"
printf 'version=14000\r\nfileurl=%s/KELTODFUTool_V0.0.014.zip\r\n' "$base" > "$work/served/version.txt"

unpack_tool() {  # parent folder: the tool's program folder inside it
    mkdir -p "$1/KELTODFUTool" "$1/cwd"
    cp "$program" "$1/KELTODFUTool/KELTODFUTool.exe"
    cp -r "$(dirname "$program")/res" "$1/KELTODFUTool/"
    touch "$1/KELTODFUTool/KELTODFUTool.folder"
}
run_tool() {  # parent folder, output file
    (cd "$1/cwd" && exec "$WINE" "$1/KELTODFUTool/KELTODFUTool.exe" "$base" "$key") > "$2" 2>&1 &
    pids+=($!)
    tool_pid=$!
}

# --- a signed package -------------------------------------------------------
serve "$work/package.zip"
unpack_tool "$work/good"
run_tool "$work/good" "$work/good.out"
for _ in $(seq 1 600); do [ -f "$work/good/started.txt" ] && break; sleep 0.1; done
[ -f "$work/good/started.txt" ] || { tr -d '\r' < "$work/good.out"; fail "the new program was not started"; }
tr -d '\r' < "$work/good/started.txt" | grep -qi 'good\\KELTODFUTool_V0.0.014$' ||
    fail "the new program ran in the wrong folder: $(cat "$work/good/started.txt")"
for _ in $(seq 1 300); do kill -0 $tool_pid 2> /dev/null || break; sleep 0.1; done
kill -0 $tool_pid 2> /dev/null && fail "the old tool kept running after the hand-over"
for _ in $(seq 1 300); do [ -d "$work/good/KELTODFUTool" ] || break; sleep 0.1; done
[ -d "$work/good/KELTODFUTool" ] && fail "the old version's folder was not removed: $(ls "$work/good/KELTODFUTool")"
for _ in $(seq 1 100); do ls "$work/good" | grep -q -- "-remove-" || break; sleep 0.1; done
ls "$work/good" | grep -q -- "-remove-" && fail "the batch file stayed behind"
[ -f "$work/good/KELTODFUTool_V0.0.014/KELTODFUTool.exe" ] || fail "the new version is missing"
[ -z "$(ls -A "$work/good/cwd")" ] || fail "the working folder got files: $(ls -A "$work/good/cwd")"
echo "signed package: new version started beside the program folder, old folder removed"

# --- a package changed after signing ----------------------------------------
cp "$work/package.zip" "$work/tampered.zip"
printf 'X' >> "$work/tampered.zip"
serve "$work/tampered.zip"
unpack_tool "$work/bad"
run_tool "$work/bad" "$work/bad.out"
failed_text="新版本的签名无效"
for _ in $(seq 1 600); do grep -q "$failed_text" "$work/bad.out" && break; sleep 0.1; done
grep -q "$failed_text" "$work/bad.out" || { tr -d '\r' < "$work/bad.out"; fail "the refusal was not reported"; }
sleep 0.5
kill -0 $tool_pid 2> /dev/null || fail "the old version did not keep running"
[ -e "$work/bad/KELTODFUTool_V0.0.014" ] && fail "a refused package was unpacked"
[ -f "$work/bad/started.txt" ] && fail "a refused package was started"
[ -f "$work/bad/KELTODFUTool/KELTODFUTool.exe" ] || fail "the old version is gone"
echo "tampered package: refused, nothing unpacked, old version running"
