#!/usr/bin/env bash
# The Windows release: built by one command and signed with a throwaway
# certificate made here; its layout (with the tool: a self-update package),
# the signatures, a stripped template, the programs started from an unpacked
# copy under Wine, and an updater exported from that copy under 2 MB besides
# its image.
set -u
# Wine's menu builder would add the prefix's programs to the user's menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
root=$(cd "$(dirname "$0")/../.." && pwd)
wbuild=${WINDOWS_BUILD_DIR:-$root/build-windows}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { WINEDEBUG=-all WINEPREFIX="$wbuild/wineprefix" /usr/lib/wine/wine64 "$@"; }

openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 2 -nodes \
    -subj "/CN=KELTO release test" > /dev/null 2>&1 || { echo "no test certificate"; exit 1; }
echo "throwaway-$$" > pass
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.p12 -passout file:pass ||
    { echo "no PKCS#12 file"; exit 1; }

"$root/scripts/windows_release.sh" --sign-pkcs12 cert.p12 --sign-password-file pass --out out \
    > release.log 2>&1 || { cat release.log; echo "FAIL: the release script"; exit 1; }
zip=$(tail -n 1 release.log)
name=$(basename "$zip" .zip)
case $name in keltodfu-*-windows-x64) ;; *) fail "release name: $name" ;; esac
[ -f "out/$name-symbols.zip" ] || fail "no symbols beside the release"

unzip -q "$zip" -d unpacked || fail "unzip"
programs=(keltodfu.exe)
if [ -f "$wbuild/bin/KELTODFUTool.exe" ]; then
    # A self-update package too: the folder carries the tool's version and
    # the tool is the last program of the archive.
    programs+=(KELTODFUTool.exe)
    top=$(unzip -Z1 "$zip" | head -n 1 | cut -d/ -f1)
    case $top in KELTODFUTool_V[0-9]*.[0-9]*.[0-9]*) ;; *) fail "release folder: $top" ;; esac
    last=$(unzip -Z1 "$zip" | grep -iE '^[^/]+/[^/]+\.exe$' | tail -n 1)
    [ "$last" = "$top/KELTODFUTool.exe" ] || fail "the archive's last program is $last"
    app=unpacked/$top
    [ -f "$app/res/translations/qtbase_zh_CN.qm" ] || fail "no Qt translations"
else
    app=unpacked/$name
fi
for f in "${programs[@]}" res/file/KELTODfu.exe res/file/KELTODfu KELTODFUTool.folder res/image/logo.ico; do
    [ -f "$app/$f" ] || fail "missing $f"
done
ls "$app"/res/file/*.pdf > /dev/null 2>&1 || fail "no user's guides"
[ "$(find "$app" -type f | wc -l)" -le 15 ] || fail "unexpected files: $(find "$app" -type f)"

for exe in "${programs[@]}"; do
    osslsigncode verify -CAfile cert.pem -in "$app/$exe" > verify.log 2>&1 ||
        fail "signature of $exe: $(tail -n 5 verify.log)"
done
if [ -f "$app/KELTODFUTool.exe" ]; then
    # Explorer's Properties show the version resource: the tool's own version,
    # as the release folder and the title name it.
    shown=$(python3 - "$app/KELTODFUTool.exe" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
key = "FileVersion".encode("utf-16-le") + b"\0\0"
at = data.find(key) + len(key)
at += -at % 4  # values start on a 32-bit boundary
text = ""
while data[at:at + 2] != b"\0\0":
    text += data[at:at + 2].decode("utf-16-le")
    at += 2
print(text)
PY
)
    [ "$shown" = "${top#KELTODFUTool_V}" ] || fail "version resource $shown, release $top"
    (cd "$app" && win ./KELTODFUTool.exe --help) | tr -d '\r' | grep -q '^usage: KELTODFUTool' ||
        fail "KELTODFUTool.exe --help: no usage on the console"
    (cd "$app" && win ./KELTODFUTool.exe --version) | tr -d '\r' | grep -qx "KELTODFUTool [0-9.]*" ||
        fail "KELTODFUTool.exe from the unpacked copy"
fi
x86_64-w64-mingw32-objdump -h "$app/res/file/KELTODfu.exe" | grep -q "debug_info" &&
    fail "the template carries debug data"

(cd "$app" && win ./keltodfu.exe --version) | tr -d '\r' | grep -qx "keltodfu [0-9.]*" ||
    fail "keltodfu.exe from the unpacked copy"
head -c 20000 /dev/urandom > body
(cd "$app" && win ./keltodfu.exe image create ../../body ../../fw.img --version 1.2.3+4) \
    > /dev/null || fail "image create under Wine"
(cd "$app" && win ./keltodfu.exe export create ../../fw.img ../../upd --target windows) \
    > export.log 2>&1 || fail "export from the unpacked copy: $(tr -d '\r' < export.log)"
if [ -f upd.exe ]; then
    size=$(stat -c %s upd.exe)
    [ "$size" -lt $((2 * 1024 * 1024 + $(stat -c %s fw.img))) ] ||
        fail "an updater exported from the release is $size bytes"
fi
# A Windows user exports for Linux users with the Linux template it carries.
(cd "$app" && win ./keltodfu.exe export create ../../fw.img ../../upd_linux --target linux) \
    > export.log 2>&1 || fail "Linux export from the unpacked copy: $(tr -d '\r' < export.log)"
[ "$(head -c 4 upd_linux 2> /dev/null | od -An -tx1 | tr -d ' ')" = 7f454c46 ] ||
    fail "the Linux export is no ELF program"

[ "$failures" -eq 0 ] && echo "the Windows release checks passed"
exit $((failures > 0))
