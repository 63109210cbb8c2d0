#!/usr/bin/env bash
# Cross-builds the Windows programs (the core, the HID transport over hidapi's
# Windows backend, keltodfu.exe and its test build on the simulated bus, the
# updater KELTODfu.exe and its test build KELTODfu-simbus.exe, and the tool
# KELTODFUTool.exe with its tests) into build-windows/ (WINDOWS_BUILD_DIR
# overrides it) and runs their tests under Wine. Sets up, on a fresh Debian 12
# machine, the mingw-w64 toolchain, Wine, the Windows zlib and GoogleTest
# sources, and hidapi's source package; the tool's static Qt, libzip and
# libsodium are built from Debian's source packages into a cache
# (scripts/windows_qt.sh, scripts/windows_deps.sh): the first time takes
# about 20 minutes.
#   scripts/windows.sh [LINUX_KELTODFU]
# With LINUX_KELTODFU (a Linux build's keltodfu), a test checks that both
# programs write the same images and print the same image reports, and the
# tool is built, with the icons and guides of that build's res/ folder.
# KELTODFU_WINDOWS_TOOL=0 leaves the tool out.
set -euo pipefail
# Wine's menu builder would add the prefix's programs to the user's menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build-windows}
linux_keltodfu=${1:+$(readlink -f "$1")}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# g++ draws the updater's icon at build time; Xvfb, xauth and the CJK font
# let the updater's window be driven and photographed under Wine.
packages=(cmake ninja-build dpkg-dev g++ g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 googletest
  xvfb xauth xdotool fonts-wqy-microhei zip unzip osslsigncode)
# The tool's libraries are built from source (libsodium's needs autotools);
# its tests sign packages with openssl and serve them with python3.
tool=${KELTODFU_WINDOWS_TOOL:-1}
[ -n "$linux_keltodfu" ] || tool=0
if [ "$tool" != 0 ]; then
  packages+=(make autoconf automake libtool qtbase5-dev-tools qttranslations5-l10n openssl python3 fonts-liberation)
fi
"$root/scripts/install_packages.sh" windows "${packages[@]}"

# hidapi's Windows backend and the tool's libraries come from Debian's source
# packages, which need a deb-src entry for the same archive.
hidapi_src=$build/hidapi
if [ ! -f "$hidapi_src/source/windows/hid.c" ] || [ "$tool" != 0 ]; then
  if ! apt-cache showsrc hidapi 2>/dev/null | grep -q '^Package: hidapi'; then
    sources=/etc/apt/sources.list.d/debian.sources
    if [ -f "$sources" ]; then
      # deb822 form: "Types: deb" becomes "Types: deb deb-src".
      "${sudo_cmd[@]}" sed -i -E '/^Types:/{/deb-src/!s/$/ deb-src/}' "$sources"
    else
      # One-line form: a deb-src line beside each Debian deb line.
      "${sudo_cmd[@]}" sed -i -E '/^deb[[:space:]].*debian/{p;s/^deb([[:space:]])/deb-src\1/}' \
        /etc/apt/sources.list
    fi
    "${sudo_cmd[@]}" apt-get update -qq
  fi
fi
if [ ! -f "$hidapi_src/source/windows/hid.c" ]; then
  rm -rf "$hidapi_src"
  mkdir -p "$hidapi_src"
  (cd "$hidapi_src" && apt-get source --download-only -qq hidapi &&
    dpkg-source --no-check -x hidapi_*.dsc source > /dev/null)
fi

tool_args=(-DKELTODFU_GUI=OFF)
if [ "$tool" != 0 ]; then
  qt=$("$root/scripts/windows_qt.sh" | tail -n 1)
  deps=$("$root/scripts/windows_deps.sh" | tail -n 1)
  tool_args=(-DKELTODFU_GUI=ON -DKELTODFU_WINDOWS_PREFIXES="$qt;$deps" -DQt5_DIR="$qt/lib/cmake/Qt5"
    -DKELTODFU_LIBZIP="$deps/lib/libzip.a" -DKELTODFU_LIBZIP_INCLUDE="$deps/include"
    -DKELTODFU_LIBSODIUM="$deps/lib/libsodium.a" -DKELTODFU_LIBSODIUM_INCLUDE="$deps/include"
    -DKELTODFU_LINUX_RES_DIR="$(dirname "$linux_keltodfu")/res")
fi

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  "${tool_args[@]}" -DKELTODFU_BENCH=OFF \
  -DKELTODFU_HIDAPI_SOURCE="$hidapi_src/source" \
  -DKELTODFU_LINUX_KELTODFU="$linux_keltodfu"
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"

# One Wine prefix for every test, made once (its first start takes a while).
if [ ! -f "$build/wineprefix/system.reg" ]; then
  WINEDEBUG=-all WINEPREFIX="$build/wineprefix" /usr/lib/wine/wine64 cmd /c exit 0 > /dev/null 2>&1 || true
  WINEPREFIX="$build/wineprefix" /usr/lib/wine/wineserver -w || true
fi
# KELTODFU_WINDOWS_TESTS=0 builds only (the release script).
if [ "${KELTODFU_WINDOWS_TESTS:-1}" != 0 ]; then
  # Most tests wait on Wine and devices: more run at once than there are cores.
  ctest --test-dir "$build" --output-on-failure --parallel "$(( $(nproc) * 2 ))" --timeout 600
fi
# The Linux build beside it ships the Windows updater as its Windows template
# (a Linux build also copies it itself from KELTODFU_WINDOWS_TEMPLATE).
if [ -n "$linux_keltodfu" ] && [ -d "$(dirname "$linux_keltodfu")/res/file" ]; then
  cp "$build/bin/res/file/KELTODfu.exe" "$(dirname "$linux_keltodfu")/res/file/KELTODfu.exe"
fi
