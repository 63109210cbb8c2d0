#!/usr/bin/env bash
# Builds the Windows release: keltodfu-<version>-windows-x64.zip, a portable
# program folder (the tool KELTODFUTool.exe when the Windows build has it,
# keltodfu.exe, res/ with the updater templates KELTODfu.exe and KELTODfu (for
# Linux users), the user's guides,
# icons and Qt's Chinese texts, and the program-folder marker), stripped, with
# the symbols in keltodfu-<version>-windows-x64-symbols.zip beside it. With
# the tool, the folder is named as the tool's self-update installs it
# (KELTODFUTool_V<tool version>) and the tool is the archive's last program,
# so that the release, signed with keltodfu-sign, is also a self-update package.
#   scripts/windows_release.sh [--sign-pkcs12 FILE --sign-password-file FILE] [--out DIR]
# With a code-signing certificate (PKCS#12) the programs are signed with
# osslsigncode; the password is read from a file, never from the command line.
# The updater templates stay unsigned: an export appends its payload to them,
# and the finished updater is what a maker signs.
set -euo pipefail
# Wine's menu builder would add the prefix's programs to the user's menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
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

# The user's guides and icons are made by the Linux build (Qt's PDF writer).
if ! ls "$lbuild"/bin/res/file/*.pdf "$lbuild"/bin/res/image/*.ico > /dev/null 2>&1; then
  echo "windows_release: building the user's guides in $lbuild"
  "$root/scripts/build.sh" > /dev/null
fi
# The Windows programs with the tool, without running their tests.
KELTODFU_WINDOWS_TESTS=0 "$root/scripts/windows.sh" "$lbuild/bin/keltodfu"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
programs=(keltodfu.exe)
folder=$name
if [ -f "$wbuild/bin/KELTODFUTool.exe" ]; then
  programs+=(KELTODFUTool.exe)
  tool_version=$(WINEDEBUG=-all WINEPREFIX="$wbuild/wineprefix" /usr/lib/wine/wine64 \
    "$wbuild/bin/KELTODFUTool.exe" --version 2> /dev/null | tr -d '\r' | awk '{print $2}')
  case $tool_version in
    [0-9]*.[0-9]*.[0-9]*) folder=KELTODFUTool_V$tool_version ;;
    *) echo "windows_release: KELTODFUTool.exe gave no version" >&2; exit 1 ;;
  esac
fi
dir=$stage/$folder
mkdir -p "$dir/res/file" "$dir/res/image" "$stage/symbols"
strip=x86_64-w64-mingw32-strip
objcopy=x86_64-w64-mingw32-objcopy
# The programs stripped, their symbols kept for crash analysis.
for exe in "${programs[@]}"; do
  "$objcopy" --only-keep-debug "$wbuild/bin/$exe" "$stage/symbols/$exe.debug"
  "$strip" --strip-all -o "$dir/$exe" "$wbuild/bin/$exe"
  (cd "$stage/symbols" && "$objcopy" --add-gnu-debuglink="$exe.debug" "$dir/$exe")
done
if [ -d "$wbuild/bin/res/translations" ]; then
  cp -r "$wbuild/bin/res/translations" "$dir/res/"
fi
cp "$wbuild/bin/res/file/KELTODfu.exe" "$dir/res/file/"
# The Linux updater template too: a Windows user exports for Linux users.
if [ ! -f "$lbuild/bin/res/file/KELTODfu" ]; then
  echo "windows_release: no Linux updater template at $lbuild/bin/res/file/KELTODfu" >&2
  exit 1
fi
cp "$lbuild/bin/res/file/KELTODfu" "$dir/res/file/"
cp "$wbuild/bin/KELTODfu.exe.debug" "$stage/symbols/"
cp "$lbuild"/bin/res/file/*.pdf "$dir/res/file/"
cp "$lbuild"/bin/res/image/*.ico "$dir/res/image/"
: > "$dir/KELTODFUTool.folder"

if [ -n "$pkcs12" ]; then
  for exe in "${programs[@]/#/$dir/}"; do
    osslsigncode sign -pkcs12 "$pkcs12" -readpass "$passfile" -h sha256 \
      -n "KELTO DFU" -in "$exe" -out "$exe.signed" > /dev/null
    mv "$exe.signed" "$exe"
  done
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/$name.zip" "$out/$name-symbols.zip"
# The tool last: of the programs at the top of the folder, the self-update
# starts the archive's last one.
(cd "$stage" && find "$folder" -type f ! -name KELTODFUTool.exe | sort | zip -q -X "$out/$name.zip" -@ &&
  if [ -f "$folder/KELTODFUTool.exe" ]; then zip -q -X "$out/$name.zip" "$folder/KELTODFUTool.exe"; fi)
(cd "$stage/symbols" && zip -qr -X "$out/$name-symbols.zip" .)
echo "$out/$name.zip"
