#!/usr/bin/env bash
# The self-update end to end: the tool, installed as a program folder and
# started from another folder (as a menu entry starts it from home), finds a
# higher version on a loopback server, downloads the signed package, unpacks
# it beside its program folder, starts the new program and has its old folder
# removed; the working folder gets nothing and a process named like the tool
# runs on. The same with a package changed after signing leaves the old
# version running, reports the failure and unpacks nothing. A copy that the
# package manager installed names the new version and downloads nothing.
# The program folder is lib/keltodfu of the install tree.
# Usage: self_update_e2e.sh TEST_PROGRAM KELTODFU_SIGN BUILD_DIR SERVER_SCRIPT
set -euo pipefail

program=$(readlink -f "$1")
sign=$(readlink -f "$2")
build=$3
server_script=$(readlink -f "$4")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

# The maker's key and a package whose program, one folder deep, reports its start.
openssl genpkey -algorithm ed25519 -out "$work/maker.pem" 2>/dev/null
mkdir -p "$work/pkg/KELTODFUTool_V0.0.014"
cat > "$work/pkg/KELTODFUTool_V0.0.014/KELTODFUTool" <<'SCRIPT'
#!/bin/sh
echo "new version started in $(pwd)" > "$(dirname "$0")/../started.txt"
SCRIPT
chmod 755 "$work/pkg/KELTODFUTool_V0.0.014/KELTODFUTool"
(cd "$work/pkg" && python3 - <<'PY'
import os, zipfile
with zipfile.ZipFile("../package.zip", "w") as z:
    for root, _, files in os.walk("KELTODFUTool_V0.0.014"):
        for f in files:
            z.write(os.path.join(root, f))
PY
)

mkdir "$work/served"
python3 "$server_script" "$work/served" > "$work/server.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -q PORT "$work/server.out" 2>/dev/null && break; sleep 0.1; done
base="http://127.0.0.1:$(awk '/PORT/ {print $2}' "$work/server.out")"
printf 'version=14000\r\nfileurl=%s/KELTODFUTool_V0.0.014.zip\r\n' "$base" > "$work/served/version.txt"

# The install tree keeps the program folder here; its parent receives the update.
folder=lib/keltodfu
parent=lib

install_tree() {  # prefix
  cmake --install "$build" --prefix "$1" --component tool >/dev/null
  cp "$program" "$1/$folder/KELTODFUTool"
  [ -f "$1/$folder/KELTODFUTool.folder" ] || fail "no folder marker in $1/$folder"
}

run_tool() {  # install folder, output file; prints the tool's pid
  # Started from a working folder of its own, by its absolute path. Output to
  # the file, never to the caller's pipe, which would wait for it.
  mkdir -p "$1/cwd"
  (cd "$1/cwd" && exec env QT_QPA_PLATFORM=offscreen "$1/$folder/KELTODFUTool" "$base" "$key") \
    > "$2" 2>&1 &
  echo $!
}

# Another program named like the tool: no update may end it.
cp /bin/sleep "$work/KELTODFUTool_V0.0.014"
"$work/KELTODFUTool_V0.0.014" 600 &
decoy=$!
pids+=("$decoy")

# --- a signed package -------------------------------------------------------
cp "$work/package.zip" "$work/served/KELTODFUTool_V0.0.014.zip"
key=$("$sign" "$work/maker.pem" "$work/served/KELTODFUTool_V0.0.014.zip" | awk '/public key/ {print $3}')
[ ${#key} -eq 64 ] || fail "keltodfu-sign printed no public key"
install_tree "$work/good"
pid=$(run_tool "$work/good" "$work/good.out")
pids+=("$pid")
for _ in $(seq 1 300); do [ -f "$work/good/$parent/started.txt" ] && break; sleep 0.1; done
[ -f "$work/good/$parent/started.txt" ] || { cat "$work/good.out"; fail "the new program was not started"; }
grep -q "new version started in $work/good/$parent/KELTODFUTool_V0.0.014" "$work/good/$parent/started.txt" ||
  fail "the new program ran in the wrong folder: $(cat "$work/good/$parent/started.txt")"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the old tool kept running after the hand-over"
# The deletion script removes the old program folder and then itself.
for _ in $(seq 1 100); do [ -d "$work/good/$folder" ] || break; sleep 0.1; done
[ -d "$work/good/$folder" ] && fail "the old version's folder was not removed"
for _ in $(seq 1 50); do ls "$work/good/$parent" | grep -q -- "-remove-" || break; sleep 0.1; done
ls "$work/good/$parent" | grep -q -- "-remove-" && fail "the deletion script stayed behind"
[ -x "$work/good/$parent/KELTODFUTool_V0.0.014/KELTODFUTool" ] || fail "the new version is missing"
[ -z "$(ls -A "$work/good/cwd")" ] || fail "the working folder got files: $(ls -A "$work/good/cwd")"
kill -0 "$decoy" 2>/dev/null || fail "a process named like the tool was ended"
echo "signed package: new version started beside the program folder, old folder removed"

# --- a package changed after signing ----------------------------------------
printf 'X' >> "$work/served/KELTODFUTool_V0.0.014.zip"
install_tree "$work/bad"
pid=$(run_tool "$work/bad" "$work/bad.out")
pids+=("$pid")
failed_text="新版本的签名无效"  # the refusal says it was the signature
for _ in $(seq 1 300); do grep -q "$failed_text" "$work/bad.out" && break; sleep 0.1; done
grep -q "$failed_text" "$work/bad.out" || { cat "$work/bad.out"; fail "the failure was not reported"; }
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the old version did not keep running"
[ -e "$work/bad/$parent/KELTODFUTool_V0.0.014" ] && fail "a refused package was unpacked"
[ -f "$work/bad/$parent/started.txt" ] && fail "a refused package was started"
[ -d "$work/bad/$folder" ] || fail "the old version's folder is gone"
ls "$work/bad/$folder" | grep -q zip && fail "the refused package stayed in the program folder"
[ -z "$(ls -A "$work/bad/cwd")" ] || fail "the working folder got files: $(ls -A "$work/bad/cwd")"
kill -0 "$decoy" 2>/dev/null || fail "a process named like the tool was ended"
kill "$pid" 2>/dev/null || true
echo "tampered package: refused, nothing unpacked, old version running"

# --- a copy installed by the package manager --------------------------------
rm -f "$work/served/requests.log"
install_tree "$work/pkg"
touch "$work/pkg/$folder/KELTODFUTool.package"
pid=$(run_tool "$work/pkg" "$work/pkg.out")
pids+=("$pid")
found_text="发现新版本 \"KELTODFUTool_V0.0.014\""
for _ in $(seq 1 300); do grep -qF "$found_text" "$work/pkg.out" && break; sleep 0.1; done
grep -qF "$found_text" "$work/pkg.out" || { cat "$work/pkg.out"; fail "the new version was not named"; }
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the installed copy did not keep running"
grep -q "KELTODFUTool_V0.0.014.zip" "$work/served/requests.log" &&
  fail "the installed copy downloaded the package"
[ -e "$work/pkg/$parent/KELTODFUTool_V0.0.014" ] && fail "the installed copy unpacked a package"
[ -z "$(ls -A "$work/pkg/cwd")" ] || fail "the working folder got files: $(ls -A "$work/pkg/cwd")"
echo "installed copy: new version named, nothing downloaded"
