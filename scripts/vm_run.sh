#!/usr/bin/env bash
# Runs a command of this machine inside a small QEMU virtual machine with a
# real Linux USB and HID stack: dummy_hcd gives N USB buses whose gadgets
# (configfs, /sys/kernel/config) show up as USB HID devices (/dev/hidraw*).
# The VM sees the host's root file system read-only, with fresh /tmp, /run
# and /dev, and the folders named with --rw read-write at their own paths
# (--ro: read-only, for those the fresh /tmp hides). The command runs there
# as root from the current folder, with a clean environment plus the
# variables KELTODFU_VM_ENV lists ("A=1 B=2"; a bare name passes the host's
# value on).
#   scripts/vm_run.sh [--buses N] [--rw DIR]... [--ro DIR]... [--timeout SECONDS] [--memory MB] -- COMMAND [ARG]...
# Exits with the command's status, 124 when the VM ran past the timeout
# (default 600 s), 125 when the VM itself failed. The command's stdout and
# stderr come out on ours; kernel messages, quiet but for critical ones
# (KELTODFU_VM_DEBUG=1: all of them), on stderr.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() {
  sed -n 's/^#   \(scripts\/vm_run.sh .*\)/usage: \1/p' "$0" >&2
  exit 125
}
buses=4
timeout=600
memory=1024
declare -A mode=()
while [ $# -gt 0 ]; do
  case $1 in
    --buses) buses=${2:?}; shift 2 ;;
    --rw | --ro)
      [ -d "${2:?}" ] || { echo "vm-run: no folder $2" >&2; exit 125; }
      dir=$(realpath "$2")
      [ "${mode[$dir]:-}" = rw ] || mode[$dir]=${1#--}
      shift 2 ;;
    --timeout) timeout=${2:?}; shift 2 ;;
    --memory) memory=${2:?}; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
if ! [[ $buses =~ ^[0-9]+$ ]] || [ "$buses" -lt 1 ] || [ "$buses" -gt 32 ]; then
  echo "vm-run: --buses takes 1 to 32" >&2
  exit 125
fi
[[ $timeout =~ ^[0-9]+$ && $memory =~ ^[0-9]+$ ]] || usage
# Outer folders first, so that one inside another is mounted on top of it.
shares=()
if [ ${#mode[@]} -gt 0 ]; then mapfile -d '' shares < <(printf '%s\0' "${!mode[@]}" | sort -z); fi

# POSIX shell quoting for the files that the VM's shell reads.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

env_words=()
read -ra words <<< "${KELTODFU_VM_ENV:-}"
for w in "${words[@]}"; do
  name=${w%%=*}
  [[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || { echo "vm-run: bad KELTODFU_VM_ENV entry: $w" >&2; exit 125; }
  if [[ $w == *=* ]]; then
    env_words+=("$w")
  elif [ -n "${!name+set}" ]; then
    env_words+=("$name=${!name}")
  fi
done

kernel=$("$here/vm_kernel.sh" | tail -n 1)
image=$kernel/vmlinux
[ -f "$image" ] || image=$kernel/vmlinuz
kernel_log="quiet loglevel=3"
[ -z "${KELTODFU_VM_DEBUG:-}" ] || kernel_log="loglevel=7"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vm-run.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# What the VM's init reads from the private share.
{
  echo "buses=$buses"
  echo "shares=${#shares[@]}"
  for i in "${!shares[@]}"; do
    echo "share$i=$(quote "${shares[$i]}") mode$i=${mode[${shares[$i]}]}"
  done
} > "$tmp/config"
{
  echo "cd $(quote "$PWD") 2> /dev/null ||"
  echo "  { echo $(quote "vm: $PWD is not in the VM: share it with --ro or --rw") >&2; exit 125; }"
  printf 'exec env -i'
  for v in PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home \
    LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime "${env_words[@]}" "$@"; do
    printf ' %s' "$(quote "$v")"
  done
  echo
} > "$tmp/job"
cat > "$tmp/init" <<'INIT'
# Runs in the VM after the initramfs's init: brings up the USB stack and the
# host's root, runs the job there and leaves its status for vm_run.sh.
. /vm/config
# The command's output as it is, with no CR added.
stty -F /dev/ttyS1 raw -echo
stty -F /dev/ttyS2 raw -echo
exec 2> /dev/ttyS2
fail() {
  echo "vm: $*" >&2
  poweroff -f
}
for m in $(cat /modules/usb); do
  args=
  [ "$m" != dummy_hcd ] || args="num=$buses"
  insmod "/modules/$m.ko" $args || fail "cannot load $m"
done
# Gadget functions beyond those load when configfs asks for them. Not
# earlier: the kernel asks for many a module while it boots, each a
# modprobe run that an emulated CPU feels.
echo /bin/modprobe > /proc/sys/kernel/modprobe
ifconfig lo 127.0.0.1 up
# Page cache for the host's files: they do not change under a read-only share.
opts=trans=virtio,version=9p2000.L,msize=262144
h=/host
mkdir -p $h
mount -t 9p -o ro,cache=loose,$opts hostroot $h || fail "cannot mount the host's root"
mount -t proc proc $h/proc
mount -t sysfs sys $h/sys
mount -t configfs configfs $h/sys/kernel/config
mount -t devtmpfs dev $h/dev
mkdir -p $h/dev/pts $h/dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts $h/dev/pts
for d in dev/shm tmp var/tmp; do mount -t tmpfs -o mode=1777 tmpfs $h/$d; done
mount -t tmpfs -o mode=755 tmpfs $h/run
i=0
while [ $i -lt $shares ]; do
  eval "dir=\$share$i mode=\$mode$i"
  mkdir -p "$h$dir"
  # mmap so that programs may map files they write.
  cache=mmap
  [ "$mode" = rw ] || cache=loose,ro
  mount -t 9p -o cache=$cache,$opts share$i "$h$dir" || fail "cannot mount $dir"
  i=$((i + 1))
done
mkdir -p -m 700 $h/tmp/home $h/tmp/runtime
# The RTC set the clock to a whole second, up to one behind the host's, which
# stamps the files of the shares: take the host's time from a file it made.
: > /vm/clock
chroot $h /bin/date -s "$(stat -c %y /vm/clock)" > /dev/null
chroot $h /bin/sh -c "$(cat /vm/job)" < /dev/null > /dev/ttyS1 2> /dev/ttyS2
status=$?
# stty waits until the serial ports have sent all they hold.
stty -F /dev/ttyS1 raw
stty -F /dev/ttyS2 raw
echo $status > /vm/status
poweroff -f
INIT

share_args=()
for i in "${!shares[@]}"; do
  readonly=
  [ "${mode[${shares[$i]}]}" = rw ] || readonly=,readonly=on
  share_args+=(-fsdev "local,id=share$i,path=${shares[$i]//,/,,},security_model=none$readonly"
    -device "virtio-9p-pci,fsdev=share$i,mount_tag=share$i")
done
# The command's output goes through cat: QEMU makes the file descriptors it
# writes to non-blocking, which must not reach our caller's.
exec 3> >(cat)
out_pid=$!
exec 4> >(cat >&2)
err_pid=$!
start=$(date +%s)
# No KVM where this runs. One emulated CPU: with two, every exec's TLB
# shootdown stops both vCPU threads, and a program starts 4 times slower.
# Without SMAP: with it, QEMU's emulated CPU faults on the return to user mode
# of every Wine process (a kernel oops at an iretq).
set +e
timeout --foreground -k 10 "$timeout" qemu-system-x86_64 \
  -nodefaults -no-user-config -nographic -no-reboot \
  -machine pc -bios qboot.rom -accel tcg -cpu max,-smap -smp 1 -m "$memory" \
  -kernel "$image" -initrd "$kernel/initramfs.cpio.gz" \
  -append "console=ttyS0 $kernel_log panic=-1" \
  -serial file:"$tmp/console" \
  -add-fd fd=3,set=1 -chardev file,id=out,path=/dev/fdset/1,append=on -serial chardev:out \
  -add-fd fd=4,set=2 -chardev file,id=err,path=/dev/fdset/2,append=on -serial chardev:err \
  -fsdev local,id=vmrun,path="${tmp//,/,,}",security_model=none \
  -device virtio-9p-pci,fsdev=vmrun,mount_tag=vmrun \
  -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
  "${share_args[@]}" < /dev/null
qemu_status=$?
set -e
exec 3>&- 4>&-
wait "$out_pid" "$err_pid" || true
# The kernel's console: critical messages only, and the last word on a
# failed boot. Every power-off says the same.
[ ! -f "$tmp/console" ] || grep -v '^\[ *[0-9.]*\] reboot: Power down' "$tmp/console" >&2 || true

if [ "$qemu_status" -eq 124 ] || { [ "$qemu_status" -eq 137 ] && [ $(($(date +%s) - start)) -ge "$timeout" ]; }; then
  echo "vm-run: timed out after $timeout s, VM stopped" >&2
  exit 124
fi
if [ ! -s "$tmp/status" ]; then
  echo "vm-run: the VM stopped without a result (qemu exit $qemu_status, $(($(date +%s) - start)) s)" >&2
  exit 125
fi
exit "$(cat "$tmp/status")"
