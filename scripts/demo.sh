#!/usr/bin/env bash
# Sets the machine up, builds, then runs the main job: creates a sample
# firmware image and shows its facts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bin=${BUILD_DIR:-$root/build}/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 20000 /dev/urandom > "$work/body.bin"
"$bin/keltodfu" image create "$work/body.bin" "$work/sample.img" --version 1.2.3+4 --load-addr 0x3000
"$bin/keltodfu" image info "$work/sample.img"
"$bin/keltodfu" image verify "$work/sample.img" && echo "sample.img: valid"
