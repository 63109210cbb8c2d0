#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers that need no Qt with clang into
# build-fuzz/ (or $FUZZ_BUILD_DIR), then runs each briefly over a generated
# starting corpus. CI fuzzes in the sanitizer build instead
# (scripts/sanitize.sh), which has the Qt parsers' targets too. Longer runs:
# see the README's Development section.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
"$root/scripts/install_packages.sh" fuzz clang libclang-rt-14-dev
source "$root/scripts/compiler_cache.sh"

targets=(fuzz_image fuzz_tlv fuzz_payload fuzz_replies fuzz_sim_description fuzz_sim_wire)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${compiler_cache[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTODFU_FUZZ=ON -DKELTODFU_GUI=OFF -DKELTODFU_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)" --target write_fuzz_seeds "${targets[@]}"
"$root/scripts/fuzz_run.sh" "$build"
