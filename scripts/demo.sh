#!/usr/bin/env bash
# Sets the machine up, builds, then runs the main job: a simulated device at
# version 1.0.0+0 is updated to a freshly made image at 1.2.3+4 with
# `keltodfu update`, and `keltodfu versions` shows the new versions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bin=${BUILD_DIR:-$root/build}/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== creating a sample image at version 1.2.3+4"
head -c 65536 /dev/urandom > "$work/body.bin"
"$bin/keltodfu" image create "$work/body.bin" "$work/sample.img" --version 1.2.3+4 --load-addr 0x3000
"$bin/keltodfu" image info "$work/sample.img"

echo
echo "== updating a simulated device (controller and app at 1.0.0+0)"
"$bin/keltodfu-sim" --device vid=046d,pid=c077,interface=2,controller=1.0.0+0,app=1.0.0+0,link-ms=1 -- \
    sh -c '"$0" list && "$0" versions && "$0" update "$1" && "$0" versions' \
    "$bin/keltodfu" "$work/sample.img"
