#!/usr/bin/env bash
# Builds the tool's two libraries for Windows from Debian's source packages,
# as static libraries for the -posix mingw-w64 compilers: libzip (on the mingw
# zlib, no encryption: packages are signed, not encrypted) and libsodium
# (Ed25519 for the package signature; Windows' CNG has none). Cached beside
# the Windows Qt, keyed by versions and options; the prefix is printed on the
# last line.   scripts/windows_deps.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

recipe=1
key=$(printf '%s\n' "$recipe" "$(apt-cache showsrc libzip libsodium | sed -n 's/^Version: //p' | sort -u)" \
  "$(sha256sum "$0" | cut -c1-64)" | sha256sum | cut -c1-12)
cache=${KELTODFU_TOOLKIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keltodfu}
prefix=$cache/deps-mingw-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache"
exec 9> "$cache/deps-mingw.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "windows-deps: building libzip and libsodium for Windows into $prefix" >&2
work=$cache/deps-mingw-build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"
jobs=${JOBS:-$(nproc)}
fetch() {  # PACKAGE: unpacked into $work/PACKAGE
  (cd "$work" && apt-get source --download-only -qq "$1" 2>/dev/null &&
    dpkg-source --no-check -x "$1"_*.dsc "$1" > /dev/null)
}

fetch libsodium
# The source package carries no generated configure script.
(cd "$work/libsodium" && ./autogen.sh -s > "$work/sodium.log" 2>&1 &&
  CC=x86_64-w64-mingw32-gcc-posix ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" \
    --disable-shared --enable-static --enable-minimal --disable-pie >> "$work/sodium.log" 2>&1 &&
  make -j"$jobs" install >> "$work/sodium.log" 2>&1) || { tail -n 40 "$work/sodium.log" >&2; exit 1; }

fetch libzip
cmake -S "$work/libzip" -B "$work/libzip-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
  > "$work/zip.log" 2>&1 &&
  cmake --build "$work/libzip-build" --parallel "$jobs" >> "$work/zip.log" 2>&1 &&
  cmake --install "$work/libzip-build" >> "$work/zip.log" 2>&1 || { tail -n 40 "$work/zip.log" >&2; exit 1; }

touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
