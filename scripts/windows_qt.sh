#!/usr/bin/env bash
# Builds a static Qt 5 for Windows (win32-g++, the -posix mingw-w64 compilers)
# from Debian's qtbase source package, with only what the tool needs: Core,
# Gui, Widgets, Network, Test, the qwindows platform and the windowsvista
# style. The result is cached outside the build tree, keyed by the version
# and the options, and reused afterwards; its prefix is printed on the last
# line.   scripts/windows_qt.sh
# The first build takes about 35 minutes on two cores.
set -euo pipefail

version=5.15.8
options=(-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -static -static-runtime -release -opensource -confirm-license
  -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-fontconfig
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz
  -no-feature-sql -no-feature-concurrent -no-feature-xml
  -no-feature-tabletevent -no-feature-direct2d -no-feature-printer
  -no-feature-bearermanagement -no-feature-vulkan -no-openssl -schannel)
# The recipe's own revision goes into the key too: a change here builds anew.
recipe=2
key=$(printf '%s\n' "$version" "$recipe" "${options[@]}" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/keltodfu
prefix=$cache/qt5-mingw-$version-$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time: a second caller waits for the first and reuses it.
exec 9> "$cache/qt5-mingw.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "windows-qt: building a static Qt $version for Windows into $prefix" >&2
echo "windows-qt: this happens once and takes about 35 minutes on two cores" >&2
start=$(date +%s)
work=$cache/qt5-mingw-build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work/bin" "$work/obj"

# The mkspec calls CROSS_COMPILE + "g++", which is the win32-thread compiler
# unless the -posix one comes first on the PATH.
for tool in gcc g++ c++ cpp; do
  ln -s "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$work/bin/x86_64-w64-mingw32-$tool"
done
export PATH=$work/bin:$PATH

(cd "$work" && apt-get source --download-only -qq "qtbase-opensource-src=$(
  apt-cache showsrc qtbase-opensource-src | sed -n 's/^Version: \(5\.15\.8.*\)/\1/p' | head -n 1)" &&
  dpkg-source --no-check -x qtbase-opensource-src_*.dsc src > /dev/null)
src=$work/src
# The Windows SDK's library names are lower case on a case-sensitive disk.
sed -i 's/-lSecur32/-lsecur32/; s/-lCrypt32/-lcrypt32/' "$src/src/network/ssl/ssl.pri"

cd "$work/obj"
"$src/configure" -prefix "$prefix" "${options[@]}" > "$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
jobs=${JOBS:-$(nproc)}
make -j"$jobs" > "$work/make.log" 2>&1 || { tail -n 60 "$work/make.log" >&2; exit 1; }
make -j"$jobs" install > "$work/install.log" 2>&1 || { tail -n 60 "$work/install.log" >&2; exit 1; }
touch "$prefix/.complete"
rm -rf "$work"
echo "windows-qt: built in $(( ($(date +%s) - start) / 60 )) minutes" >&2
echo "$prefix"
