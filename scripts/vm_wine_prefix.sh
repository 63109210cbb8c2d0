#!/usr/bin/env bash
# Makes, once, the Wine prefix in which the Windows programs run in the VM
# of scripts/vm_run.sh, and prints its folder on the last line. Cached beside
# the Windows toolkit, keyed by Wine's version and this recipe; callers copy
# it (scripts/vm_windows_test.sh) so that the cached one never changes.
#   scripts/vm_wine_prefix.sh
# What the prefix holds beyond Wine's own set-up:
# - Wine's HID bus without its SDL bus: without libSDL2 the SDL bus fails to
#   start and the udev bus, which presents the hidraw devices, never starts;
# - Wine's HID bus without evdev input devices: its udev thread dies on the
#   removal of an input device (no device node), and no later plug-in or
#   removal is seen; hidraw devices are all the programs use;
# - no USB bus driver (wineusb): it claims nothing the programs use, and
#   each device that comes or goes costs Wine's Plug and Play its USB
#   devices too, which delays a restarted device's return;
# - time for Wine's services to start under an emulated CPU;
# - the Windows and CJK fonts the windows ask for, as the GUI tests map them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" vm-wine-prefix wine64 fonts-liberation fonts-wqy-microhei
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

recipe=1
key=$(printf '%s\n' "$recipe" "$(dpkg-query -W -f='${Version}' wine64)" \
  "$(sha256sum "$0" "$root/tests/windows/wine_gui.sh" | cut -c1-64)" | sha256sum | cut -c1-12)
cache=${KELTODFU_TOOLKIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keltodfu}
prefix=$cache/wineprefix-vm-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache"
exec 9> "$cache/wineprefix-vm.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "vm-wine-prefix: making the Wine prefix of the VM's Windows tests in $prefix" >&2
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINE=$wine WINESERVER=$wineserver
# No display: the prefix is made without one, and Wine's menu builder would
# add the prefix's programs to this user's menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
unset DISPLAY
"$wine" wineboot -i > /dev/null 2>&1 || true
"$wineserver" -w
[ -f "$prefix/system.reg" ] || { echo "vm-wine-prefix: wineboot made no prefix" >&2; exit 1; }
. "$root/tests/windows/wine_gui.sh"
win reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v "Enable SDL" /t REG_DWORD /d 0 /f \
  > /dev/null
win reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v DisableInput /t REG_DWORD /d 1 /f \
  > /dev/null
win reg add 'HKLM\System\CurrentControlSet\Services\wineusb' /v Start /t REG_DWORD /d 4 /f \
  > /dev/null
win reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout /t REG_DWORD \
  /d 300000 /f > /dev/null
prepare_gui_prefix
map_windows_fonts
"$wineserver" -w
touch "$prefix/.complete"
echo "$prefix"
