#!/usr/bin/env bash
# Builds the Windows release: keltodfu-<version>-windows-x64.zip, a portable
# program folder (keltodfu.exe, res/ with the updater template KELTODfu.exe,
# the user's guides and icons, and the program-folder marker), stripped, with
# the symbols in keltodfu-<version>-windows-x64-symbols.zip beside it.
#   scripts/windows_release.sh [--sign-pkcs12 FILE --sign-password-file FILE] [--out DIR]
# With a code-signing certificate (PKCS#12) the programs are signed with
# osslsigncode; the password is read from a file, never from the command line.
# The updater template stays unsigned: an export appends its payload to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wbuild=${WINDOWS_BUILD_DIR:-$root/build-windows}
lbuild=${BUILD_DIR:-$root/build}
out=$wbuild/release
pkcs12=
passfile=
while [ $# -gt 0 ]; do
  case $1 in
    --sign-pkcs12) pkcs12=$(readlink -f "$2"); shift 2 ;;
    --sign-password-file) passfile=$(readlink -f "$2"); shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--sign-pkcs12 FILE --sign-password-file FILE] [--out DIR]" >&2; exit 2 ;;
  esac
done
if [ -n "$pkcs12" ] && [ -z "$passfile" ]; then
  echo "windows_release: --sign-pkcs12 needs --sign-password-file" >&2
  exit 2
fi

version=$(sed -n 's/^project(keltodfu VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=keltodfu-$version-windows-x64

# The Windows programs, without running their tests.
KELTODFU_WINDOWS_TESTS=0 "$root/scripts/windows.sh"
# The user's guides and icons are made by the Linux build (Qt's PDF writer).
if ! ls "$lbuild"/bin/res/file/*.pdf "$lbuild"/bin/res/image/*.ico > /dev/null 2>&1; then
  echo "windows_release: building the user's guides in $lbuild"
  "$root/scripts/build.sh" > /dev/null
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/res/file" "$dir/res/image" "$stage/symbols"
strip=x86_64-w64-mingw32-strip
objcopy=x86_64-w64-mingw32-objcopy
# keltodfu.exe stripped, its symbols kept for crash analysis.
"$objcopy" --only-keep-debug "$wbuild/bin/keltodfu.exe" "$stage/symbols/keltodfu.exe.debug"
"$strip" --strip-all -o "$dir/keltodfu.exe" "$wbuild/bin/keltodfu.exe"
(cd "$stage/symbols" && "$objcopy" --add-gnu-debuglink=keltodfu.exe.debug "$dir/keltodfu.exe")
cp "$wbuild/bin/res/file/KELTODfu.exe" "$dir/res/file/"
cp "$wbuild/bin/KELTODfu.exe.debug" "$stage/symbols/"
cp "$lbuild"/bin/res/file/*.pdf "$dir/res/file/"
cp "$lbuild"/bin/res/image/*.ico "$dir/res/image/"
: > "$dir/KELTODFUTool.folder"

if [ -n "$pkcs12" ]; then
  for exe in "$dir/keltodfu.exe"; do
    osslsigncode sign -pkcs12 "$pkcs12" -readpass "$passfile" -h sha256 \
      -n "KELTO DFU" -in "$exe" -out "$exe.signed" > /dev/null
    mv "$exe.signed" "$exe"
  done
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/$name.zip" "$out/$name-symbols.zip"
(cd "$stage" && zip -qr -X "$out/$name.zip" "$name")
(cd "$stage/symbols" && zip -qr -X "$out/$name-symbols.zip" .)
echo "$out/$name.zip"
