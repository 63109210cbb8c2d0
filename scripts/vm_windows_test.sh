#!/usr/bin/env bash
# Runs the Windows programs on the real USB and HID stack: keltodfu.exe, an
# exported KELTODfu.exe and, where the Windows build has the tool, the tool's
# DFU page, under Wine in the VM of scripts/vm_run.sh against gadgets of the
# Linux build's keltodfu-sim (tests/vm/windows_run.sh).
#   scripts/vm_windows_test.sh LINUX_BUILD WINDOWS_BUILD
# The Wine prefix is made once and cached (scripts/vm_wine_prefix.sh); each
# run works on a copy in WINDOWS_BUILD/vm-windows-test, where the pictures of
# the updater's window are left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(realpath "${1:?usage: vm_windows_test.sh LINUX_BUILD WINDOWS_BUILD}")
windows=$(realpath "${2:?usage: vm_windows_test.sh LINUX_BUILD WINDOWS_BUILD}")
# Wine's HID bus follows hot-plug through a udev daemon; the updater's window
# is drawn on a virtual display.
"$root/scripts/install_packages.sh" vm-windows-test qemu-system-x86 busybox-static cpio kmod \
  udev wine64 xvfb xauth python3
prefix=$("$root/scripts/vm_wine_prefix.sh" | tail -n 1)

work=$windows/vm-windows-test
rm -rf "$work"
mkdir -p "$work/programs"
# Hard links: Wine replaces a file it changes (the registry) by a new one, so
# the cached prefix stays as it was.
cp -al "$prefix" "$work/wineprefix"
for f in "$work"/wineprefix/*.reg; do cp --remove-destination "$prefix/$(basename "$f")" "$f"; done

bin=$windows/bin
for p in keltodfu.exe KELTODfu.exe updater_driver.exe wine_gap/cfgmgr32.dll; do
  [ -f "$bin/$p" ] || { echo "vm-windows-test: no $bin/$p (scripts/windows.sh builds it)" >&2; exit 1; }
  cp "$bin/$p" "$work/programs/"
done
# The tool's page, with the icons it shows, where the build has the tool.
if [ -f "$bin/vm_window_tests.exe" ]; then
  cp "$bin/vm_window_tests.exe" "$work/programs/"
  cp -r "$bin/res" "$work/programs/"
fi

# The stand-in must serve every configuration-manager call that the programs
# import: one it lacks would stop a program from loading.
objdump=x86_64-w64-mingw32-objdump
"$objdump" -p "$work/programs/cfgmgr32.dll" | sed -n 's/^\t\[ *[0-9]*\] \(CM_[A-Za-z_]*\)$/\1/p' \
  | sort -u > "$work/standin.exports"
for p in "$work"/programs/*.exe; do
  "$objdump" -p "$p" | awk '/DLL Name:/ { dll = tolower($3) } dll == "cfgmgr32.dll" && $NF ~ /^CM_/ { print $NF }'
done | sort -u > "$work/imports"
missing=$(comm -23 "$work/imports" "$work/standin.exports")
[ -z "$missing" ] || { echo "vm-windows-test: the cfgmgr32 stand-in lacks: $missing" >&2; exit 1; }

head -c 20000 /dev/urandom > "$work/body"
"$linux/bin/keltodfu" image create "$work/body" "$work/fw.img" --version 1.2.3+4 > /dev/null
"$linux/bin/keltodfu" export create "$work/fw.img" "$work/programs/KELTODfu-VM.exe" \
  --template "$bin/KELTODfu.exe" --target windows --title "VM Updater" --language en > /dev/null

start=$(date +%s)
status=0
# --ro: a checkout or build under /tmp is hidden by the VM's own /tmp.
"$root/scripts/vm_run.sh" --buses 8 --memory 2048 --timeout 900 --ro "$root" --ro "$linux" \
  --rw "$work" -- "$root/tests/vm/windows_run.sh" "$linux" "$work" || status=$?
echo "vm-windows-test: the VM took $(($(date +%s) - start)) s, exit status $status"
exit "$status"
