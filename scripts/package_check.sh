#!/usr/bin/env bash
# Packs a built tree (BUILD_DIR, or the first argument) into the Debian
# package and checks it: the files a user needs are in it and the simulator
# and test programs are not, lintian finds no error, and the programs run
# from an unpacked copy (`keltodfu --help`, the versions, KELTODFUTool on a
# virtual display with its window and icon).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_check: $*" >&2; exit 1; }

rm -f "$build"/package/keltodfu_*.deb
(cd "$build" && cpack -G DEB > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$build"/package/keltodfu_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one keltodfu_<version>_<arch>.deb"
deb=${debs[0]}
echo "package_check: $(basename "$deb")"

# Contents: the sixth column is the path (a link's target follows it).
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' > "$work/files"
for f in \
    /usr/lib/keltodfu/KELTODFUTool /usr/lib/keltodfu/KELTODFUTool.folder \
    /usr/lib/keltodfu/KELTODFUTool.package \
    /usr/lib/keltodfu/keltodfu /usr/lib/keltodfu/res/file/KELTODfu \
    /usr/lib/keltodfu/res/image/logo.ico /usr/bin/KELTODFUTool /usr/bin/keltodfu \
    /usr/lib/udev/rules.d/70-keltodfu.rules /usr/share/applications/keltodfutool.desktop \
    /usr/share/icons/hicolor/16x16/apps/keltodfutool.png \
    /usr/share/icons/hicolor/48x48/apps/keltodfutool.png \
    /usr/share/icons/hicolor/256x256/apps/keltodfutool.png \
    /usr/share/icons/hicolor/scalable/apps/keltodfutool.svg \
    /usr/share/man/man1/keltodfu.1.gz /usr/share/man/man1/KELTODFUTool.1.gz \
    /usr/share/bash-completion/completions/keltodfu \
    /usr/share/doc/keltodfu/copyright /usr/share/doc/keltodfu/changelog.gz; do
  grep -qxF "$f" "$work/files" || fail "missing $f"
done
# The Windows updater template ships beside the Linux one once it is built.
if [ -f "$build/bin/res/file/KELTODfu.exe" ]; then
  grep -qxF /usr/lib/keltodfu/res/file/KELTODfu.exe "$work/files" ||
    fail "the Windows updater template is not in the package"
fi
if grep -E 'sim|test|bench|fuzz|screenshot|lock_probe' "$work/files"; then
  fail "the simulator or a test program is in the package"
fi
dpkg-deb -I "$deb" > "$work/info"
for field in 'Maintainer: ' 'Description: ' 'Depends: .*libhidapi-hidraw0' \
    'Depends: .*libqt5widgets5' 'Depends: .*libssl3'; do
  grep -q "^ *$field" "$work/info" || fail "control has no '$field'"
done
grep -q 'TAG+="uaccess"' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/udev/rules.d/70-keltodfu.rules) ||
  fail "the udev rule gives no uaccess"

# Errors fail the check; the overrides shipped in the package explain the
# warnings that do not apply.
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian" ||
  fail "lintian reports errors"

# The programs of an unpacked copy, as installed, with a home and settings
# folders of their own: nothing reaches the user's.
dpkg-deb -x "$deb" "$work/root"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
bin=$work/root/usr/bin
"$bin/keltodfu" --help | grep -q '^usage: keltodfu COMMAND' || fail "keltodfu --help"
"$bin/keltodfu" --version | grep -qx "keltodfu $(dpkg-deb -f "$deb" Version)" || fail "keltodfu --version"
QT_QPA_PLATFORM=offscreen "$bin/KELTODFUTool" --version | grep -q '^KELTODFUTool [0-9]' ||
  fail "KELTODFUTool --version"
zcat "$work/root/usr/share/man/man1/keltodfu.1.gz" | grep -q 'keltodfu' || fail "manual page"
bash -c "source '$work/root/usr/share/bash-completion/completions/keltodfu' &&
  COMP_WORDS=(keltodfu up) COMP_CWORD=1 && _keltodfu && [ \"\${COMPREPLY[*]}\" = update ]" ||
  fail "bash completion"
# The installed export finds the template in the program folder.
head -c 1000 /dev/urandom > "$work/body"
"$bin/keltodfu" image create "$work/body" "$work/fw.img" --version 1.0.0+1 > /dev/null
(cd "$work" && "$bin/keltodfu" export create fw.img exported > /dev/null) || fail "export with the installed template"
if command -v xvfb-run > /dev/null && command -v xwininfo > /dev/null; then
  (cd "$work" && xvfb-run -a "$root/tests/tool/tool_start_test.sh" --on-display "$bin/KELTODFUTool") ||
    fail "KELTODFUTool from the unpacked package"
fi
echo "package_check: contents, control, lintian and the unpacked programs are right"
