#!/usr/bin/env bash
# Proves the VM's USB and HID stack end to end: a configfs gadget with one HID
# function on dummy_udc.0 enumerates on bus 1 as a hidraw device, and a
# 64-byte report goes each way between /dev/hidrawN and /dev/hidg0.
#   scripts/vm_run.sh -- tests/vm/smoke.sh   (inside the VM, as root)
set -euo pipefail

gadget=/sys/kernel/config/usb_gadget/smoke
work=$(mktemp -d)
fail() {
  echo "smoke: $*" >&2
  exit 1
}

mkdir "$gadget"
cd "$gadget"
echo 0x1209 > idVendor
echo 0x0001 > idProduct
mkdir strings/0x409
echo smoke > strings/0x409/product
mkdir configs/c.1 configs/c.1/strings/0x409
echo hid > configs/c.1/strings/0x409/configuration
mkdir functions/hid.usb0
echo 64 > functions/hid.usb0/report_length
# Vendor page 0xFF00, one collection, a 64-byte input and a 64-byte output
# report, no report IDs.
printf '\x06\x00\xff\x09\x01\xa1\x01\x15\x00\x26\xff\x00\x75\x08\x95\x40\x09\x01\x81\x02\x95\x40\x09\x01\x91\x02\xc0' \
  > functions/hid.usb0/report_desc
ln -s functions/hid.usb0 configs/c.1/
echo dummy_udc.0 > UDC

hidraw=
for _ in $(seq 100); do
  for node in /sys/class/hidraw/hidraw*; do
    [ -e "$node" ] || continue
    case $(readlink -f "$node/device") in
      */usb1/1-1/*) hidraw=/dev/${node##*/} ;;
    esac
  done
  [ -n "$hidraw" ] && [ -c "$hidraw" ] && [ -c /dev/hidg0 ] && break
  sleep 0.1
done
[ -n "$hidraw" ] && [ -c "$hidraw" ] || fail "no hidraw node on port 1-1"
echo "smoke: gadget is $hidraw on $(readlink -f "/sys/class/hidraw/${hidraw#/dev/}/device")"

# The host polls the device while hidraw is open, but usbhid drops what
# arrives in the first 50 ms after the first open: open it once, and wait.
exec 3<> "$hidraw"
sleep 0.5

# Host to device: hidraw takes the report number (0: none) first.
head -c 64 /dev/urandom > "$work/out"
timeout 10 head -c 64 /dev/hidg0 > "$work/out.got" &
reader=$!
{ printf '\0'; cat "$work/out"; } > "$work/out.raw"
timeout 10 dd if="$work/out.raw" bs=65 count=1 status=none >&3 || fail "cannot write to $hidraw"
wait "$reader" || fail "nothing arrived on /dev/hidg0"
cmp "$work/out" "$work/out.got" || fail "/dev/hidg0 read other bytes than were sent"

# Device to host.
head -c 64 /dev/urandom > "$work/in"
timeout 10 dd if="$work/in" of=/dev/hidg0 bs=64 count=1 conv=notrunc status=none ||
  fail "cannot write to /dev/hidg0"
timeout 10 dd of="$work/in.got" bs=64 count=1 status=none <&3 || fail "nothing arrived on $hidraw"
cmp "$work/in" "$work/in.got" || fail "$hidraw read other bytes than were sent"
exec 3>&-

# Tear down in the reverse order of building.
echo "" > UDC
rm configs/c.1/hid.usb0
rmdir configs/c.1/strings/0x409 configs/c.1 functions/hid.usb0 strings/0x409
cd /
rmdir "$gadget"
for _ in $(seq 50); do
  [ -e "$hidraw" ] || break
  sleep 0.1
done
[ ! -e "$hidraw" ] || fail "$hidraw is still there after the gadget went"
rm -rf "$work"
echo OK
