#!/usr/bin/env bash
# Prepares the kernel and initramfs that scripts/vm_run.sh boots: Debian's
# current amd64 kernel and a busybox initramfs with the modules for the host
# share (virtio, 9p) and for USB gadgets seen through the HID stack
# (dummy_hcd, libcomposite, usb_f_hid, usb_f_fs, usbhid, hid_generic); the
# other gadget functions that need nothing outside the USB stack are there
# too, loaded when configfs asks for them. The result is cached outside the
# build tree, keyed by the kernel release, and reused; its
# folder is printed on the last line. It holds vmlinuz, the kernel as Debian
# ships it, vmlinux, the same uncompressed (an ELF that QEMU starts directly:
# under emulation that saves the seconds of decompressing), initramfs.cpio.gz
# and version, the kernel release.
#   scripts/vm_kernel.sh
# The first run downloads about 70 MB and takes some seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# The recipe's own revision goes into the key too: a change here builds anew.
recipe=5
# Loaded in this order by the initramfs's init, before the host share is
# mounted; the USB ones are loaded by vm_run.sh's init afterwards. FunctionFS
# (usb_f_fs) is there for more HID interfaces than f_hid's four at a time.
share_modules=(virtio_pci 9pnet_virtio 9p)
usb_modules=(dummy_hcd libcomposite usb_f_hid usb_f_fs hid usbhid hid_generic)
cache=${KELTODFU_TOOLKIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keltodfu}
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The package that linux-image-amd64 stands for, e.g. linux-image-6.1.0-58-amd64.
image_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}
# apt-cache takes most of a second; what it said holds while the package
# lists stay as they were.
lists=$(stat -c %Y /var/lib/apt/lists 2> /dev/null || echo none)
resolved=$(cat "$cache/vm-resolved" 2> /dev/null || true)
if [ "${resolved%% *}" = "$lists" ] && [[ $resolved == *-r$recipe ]] &&
  [ -f "${resolved#* }/initramfs.cpio.gz" ]; then
  echo "${resolved#* }"
  exit 0
fi
package=$(image_package)
if [ -z "$package" ]; then
  # Without package lists (a fresh machine) a complete cache still serves.
  latest=$(ls -d "$cache"/vm-*-r$recipe 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -n "$latest" ] && [ -f "$latest/initramfs.cpio.gz" ]; then
    echo "$latest"
    exit 0
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  package=$(image_package)
  [ -n "$package" ] || { echo "vm-kernel: linux-image-amd64 is not known to apt" >&2; exit 1; }
fi
release=${package#linux-image-}
dir=$cache/vm-$release-r$recipe

mkdir -p "$cache"
if [ -f "$dir/initramfs.cpio.gz" ]; then
  echo "$lists $dir" > "$cache/vm-resolved"
  echo "$dir"
  exit 0
fi

# One build at a time: a second caller waits for the first and reuses it.
exec 9> "$cache/vm.lock"
flock 9
if [ -f "$dir/initramfs.cpio.gz" ]; then
  echo "$dir"
  exit 0
fi

echo "vm-kernel: preparing $package into $dir" >&2
command -v depmod > /dev/null || [ -x /sbin/depmod ] || "$here/install_packages.sh" vm-kernel kmod
depmod=$(command -v depmod || echo /sbin/depmod)
busybox=/bin/busybox
# busybox (the dynamic one) replaces busybox-static's /bin/busybox.
if [ ! -x "$busybox" ] || ldd "$busybox" > /dev/null 2>&1; then
  echo "vm-kernel: $busybox is missing or not static: install busybox-static" >&2
  exit 1
fi

# Built next to the cache, so that the final rename is atomic and an
# interrupted run leaves nothing that looks complete.
work=$(mktemp -d "$cache/vm-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# apt's download sandbox user cannot write into this private folder.
apt_opts=(-qq)
if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o APT::Sandbox::User=root); fi
if ! apt-get download "${apt_opts[@]}" "$package" 2> /dev/null; then
  # The lists name a version the mirror no longer has.
  "${sudo_cmd[@]}" apt-get update -qq
  apt-get download "${apt_opts[@]}" "$package"
fi
dpkg-deb -x "$package"_*.deb unpacked
rm -f "$package"_*.deb
moddir=unpacked/lib/modules/$release
[ -d "$moddir" ] || { echo "vm-kernel: $package has no modules for $release" >&2; exit 1; }
# The package leaves modules.dep to its postinst.
[ -f "$moddir/modules.dep" ] || "$depmod" -b unpacked "$release"

declare -A file_of deps_of builtin loaded
# Module names use "_" where file names may use "-".
modname() {
  local n=${1##*/}
  n=${n%%.ko*}
  echo "${n//-/_}"
}
while IFS= read -r line; do
  builtin[$(modname "$line")]=1
done < "$moddir/modules.builtin"
while IFS=: read -r path deps; do
  name=$(modname "$path")
  file_of[$name]=$path
  deps_of[$name]=$deps
done < "$moddir/modules.dep"

out=$work/out
initramfs=$work/initramfs
mkdir -p "$out" "$initramfs"/{bin,dev,proc,sys,modules}
# Where busybox's modprobe looks, for what the kernel asks it to load.
target=$initramfs/lib/modules/$release
mkdir -p "$target"
cp "$moddir"/modules.{builtin,builtin.modinfo,order} "$target/"
# Appends NAME to the list file, after what it needs.
add_module() {
  local name=$1 list=$2 dep
  [ -z "${builtin[$name]:-}" ] || return 0
  [ -z "${loaded[$name]:-}" ] || return 0
  [ -n "${file_of[$name]:-}" ] || { echo "vm-kernel: no module $name in $release" >&2; exit 1; }
  loaded[$name]=1
  for dep in ${deps_of[$name]}; do add_module "$(modname "$dep")" "$list"; done
  local src=$moddir/${file_of[$name]} dst=$target/${file_of[$name]%.ko*}.ko
  mkdir -p "${dst%/*}"
  ln -s "${dst#"$initramfs"}" "$initramfs/modules/$name.ko"
  # busybox's insmod reads plain modules only.
  case $src in
    *.ko) cp "$src" "$dst" ;;
    *.ko.xz) xz -dc "$src" > "$dst" ;;
    *.ko.zst) zstd -qdc "$src" > "$dst" ;;
    *.ko.gz) gzip -dc "$src" > "$dst" ;;
    *) echo "vm-kernel: cannot read $src" >&2; exit 1 ;;
  esac
  echo "$name" >> "$list"
}
: > "$initramfs/modules/share"
: > "$initramfs/modules/usb"
for m in "${share_modules[@]}"; do add_module "$m" "$initramfs/modules/share"; done
for m in "${usb_modules[@]}"; do add_module "$m" "$initramfs/modules/usb"; done
: > "$initramfs/modules/more"
for name in $(printf '%s\n' "${!file_of[@]}" | sort); do
  [[ ${file_of[$name]} == kernel/drivers/usb/gadget/function/* ]] || continue
  inside=1
  for dep in ${deps_of[$name]}; do
    [[ $dep == kernel/drivers/usb/* || $dep == kernel/fs/configfs/* ]] || inside=
  done
  [ -z "$inside" ] || add_module "$name" "$initramfs/modules/more"
done
"$depmod" -b "$initramfs" "$release"
rm -f "$target"/*.bin "$target/modules.builtin.modinfo"

cp "$busybox" "$initramfs/bin/busybox"
ln -s busybox "$initramfs/bin/sh"
cat > "$initramfs/init" <<'INIT'
#!/bin/sh
# Mounts the host's share for this run and hands over to the init it holds.
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
# No /dev/console in the archive: the kernel started this without one.
exec 0<> /dev/console 1>&0 2>&0
mount -t proc proc /proc
mount -t sysfs sys /sys
for m in $(cat /modules/share); do insmod "/modules/$m.ko" || echo "init: cannot load $m" >&2; done
mkdir -p /vm
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 vmrun /vm && [ -f /vm/init ]; then
  exec sh /vm/init
fi
echo "init: no vm_run.sh share (tag vmrun) to start from" >&2
poweroff -f
INIT
chmod 755 "$initramfs/init"
(cd "$initramfs" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -9 > "$out/initramfs.cpio.gz"
cp "unpacked/boot/vmlinuz-$release" "$out/vmlinuz"
# The compressed ELF inside the bzImage: where the boot protocol's header
# (setup_sects, payload_offset, payload_length) says it is.
header() { od -An -tu"$2" -j "$1" -N "$2" "$out/vmlinuz" | tr -d ' '; }
payload=$(( ($(header $((0x1f1)) 1) + 1) * 512 + $(header $((0x248)) 4) ))
dd if="$out/vmlinuz" of=payload iflag=skip_bytes,count_bytes bs=64K status=none \
  skip="$payload" count="$(header $((0x24c)) 4)"
case $(od -An -tx1 -N 4 payload | tr -d ' ') in
  fd377a58) xz -dc --single-stream payload > "$out/vmlinux" ;;
  28b52ffd) zstd -qdc payload > "$out/vmlinux" ;;
  1f8b*) gzip -dc payload > "$out/vmlinux" ;;
  *) echo "vm-kernel: kernel compressed in an unknown way, booting the bzImage" >&2 ;;
esac
rm payload
echo "$release" > "$out/version"
rm -rf "$dir"
mv "$out" "$dir"
# Older kernels and recipes, and what interrupted runs left, are of no more use.
for old in "$cache"/vm-*; do
  [ "$old" = "$dir" ] || [ "$old" = "$work" ] || [ ! -d "$old" ] || rm -rf "$old"
done
echo "$lists $dir" > "$cache/vm-resolved"
echo "vm-kernel: ready: $(cat "$initramfs/modules/share" "$initramfs/modules/usb" | tr '\n' ' ')" \
  "(on demand: $(tr '\n' ' ' < "$initramfs/modules/more"))" >&2
echo "$dir"
