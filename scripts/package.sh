#!/usr/bin/env bash
# Builds the Debian package keltodfu_<version>_<arch>.deb: the shipped
# programs only (no tests, benchmarks or fuzz targets), with Debian's
# hardening flags, into build-package/package/ (BUILD_DIR overrides the
# build folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${BUILD_DIR:-$root/build-package}
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELTODFU_TESTS=OFF -DKELTODFU_BENCH=OFF
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB)
ls "$build"/package/keltodfu_*.deb
