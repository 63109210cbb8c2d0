#!/usr/bin/env bash
# Builds a static Qt 5 for Windows (win32-g++, the -posix mingw-w64 compilers)
# from Debian's qtbase source package, with only what the tool needs: Core,
# Gui, Widgets, Network, Test, the qwindows platform and the windowsvista
# style. The result is cached outside the build tree, keyed by the version
# and the options, and reused afterwards; its prefix is printed on the last
# line.   scripts/windows_qt.sh
# The first build takes about 17 minutes on two cores.
set -euo pipefail

version=5.15.8
# Only what the tool uses: no OpenGL, SQL, XML, D-Bus or printing, and none
# of the widgets, dialogs, formats and network parts it never shows or asks
# for (the tool's sources name every Qt class they use). Built for size, which
# also compiles faster. The host tools (moc, rcc, uic) are Debian's own of the
# same version, so that no bootstrap library or tool is built.
options=(-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -external-hostbindir /usr/lib/qt5/bin
  -static -static-runtime -release -optimize-size -opensource -confirm-license
  -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-fontconfig
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz
  -no-feature-sql -no-feature-concurrent -no-feature-xml
  -no-feature-tabletevent -no-feature-direct2d -no-feature-printer
  -no-feature-bearermanagement -no-feature-vulkan -no-openssl -schannel
  -no-feature-graphicsview -no-feature-graphicseffect -no-feature-mdiarea -no-feature-dockwidget
  -no-feature-calendarwidget -no-feature-datetimeedit -no-feature-lcdnumber -no-feature-dial
  -no-feature-wizard -no-feature-colordialog -no-feature-fontdialog -no-feature-fontcombobox
  -no-feature-undocommand -no-feature-undostack -no-feature-undogroup -no-feature-undoview
  -no-feature-columnview -no-feature-datawidgetmapper -no-feature-syntaxhighlighter
  -no-feature-splashscreen -no-feature-toolbox -no-feature-commandlinkbutton
  -no-feature-keysequenceedit -no-feature-scroller -no-feature-inputdialog -no-feature-errormessage
  -no-feature-tablewidget -no-feature-treewidget -no-feature-style-fusion
  -no-feature-movie -no-feature-textodfwriter -no-feature-textmarkdownreader
  -no-feature-textmarkdownwriter -no-feature-sessionmanager -no-feature-tuiotouch
  -no-feature-systemtrayicon -no-feature-imageformat_ppm
  -no-feature-statemachine -no-feature-big_codecs -no-feature-sharedmemory -no-feature-systemsemaphore
  -no-feature-ftp -no-feature-networkdiskcache -no-feature-dnslookup -no-feature-sctp)
# The recipe's own revision goes into the key too: a change here builds anew.
recipe=3
key=$(printf '%s\n' "$version" "$recipe" "${options[@]}" | sha256sum | cut -c1-12)
cache=${KELTODFU_TOOLKIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keltodfu}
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
echo "windows-qt: this happens once and takes about 17 minutes on two cores" >&2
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
# The vista style's private header includes the input dialog's whatever the
# features say; the style's code itself asks for the feature.
sed -i 's|^#include <qinputdialog.h>$|#if QT_CONFIG(inputdialog)\n#include <qinputdialog.h>\n#endif|' \
  "$src/src/plugins/styles/windowsvista/qwindowsvistastyle_p_p.h"
# With outside host tools, the bootstrap library and the tools are not built.
cat >> "$src/src/src.pro" <<'PRO'
!isEmpty(HOST_QT_TOOLS) {
    host_tools = src_tools_bootstrap src_tools_moc src_tools_rcc src_tools_tracegen \
        src_tools_qlalr src_tools_uic src_tools_qvkgen
    SUBDIRS -= $$host_tools
    for(sub, SUBDIRS): $${sub}.depends -= $$host_tools
    TOOLS -= $$host_tools
    sub-tools.depends = $$TOOLS
}
PRO

cd "$work/obj"
jobs=${JOBS:-$(nproc)}
# Configure builds qmake first: in parallel too.
MAKEFLAGS=-j$jobs "$src/configure" -prefix "$prefix" "${options[@]}" > "$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
# The build and CMake's package files look for the host tools in the
# prefix's bin/.
mkdir -p "$prefix/bin"
for tool in moc rcc uic qvkgen tracegen qlalr; do
  ln -s "/usr/lib/qt5/bin/$tool" "$prefix/bin/$tool"
done
make -j"$jobs" > "$work/make.log" 2>&1 || { tail -n 60 "$work/make.log" >&2; exit 1; }
make -j"$jobs" install > "$work/install.log" 2>&1 || { tail -n 60 "$work/install.log" >&2; exit 1; }
touch "$prefix/.complete"
rm -rf "$work"
echo "windows-qt: built in $(( ($(date +%s) - start) / 60 )) minutes" >&2
echo "$prefix"
