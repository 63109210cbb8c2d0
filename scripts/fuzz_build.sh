#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers that need no Qt with clang into
# build-fuzz/ (or $FUZZ_BUILD_DIR), then runs each briefly over a generated
# starting corpus, so that the fuzzing build keeps compiling with Debian's
# clang. Longer runs: see the README's Development section.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

targets=(fuzz_image fuzz_tlv fuzz_payload fuzz_replies fuzz_sim_description fuzz_sim_wire)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELTODFU_FUZZ=ON -DKELTODFU_GUI=OFF -DKELTODFU_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)" --target write_fuzz_seeds "${targets[@]}"

corpus=$build/corpus
rm -rf "$corpus"
"$build/bin/write_fuzz_seeds" "$corpus" > /dev/null
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for t in "${targets[@]}"; do
  # A copy of the corpus each: a run adds what it finds.
  rm -rf "$build/run-$t" && cp -r "$corpus" "$build/run-$t"
  "$build/bin/$t" "$build/run-$t" -max_total_time=10 -print_final_stats=0 > "$build/$t.log" 2>&1 ||
    { tail -n 40 "$build/$t.log"; echo "fuzz: $t found a fault"; exit 1; }
  echo "fuzz: $t clean for 10 s"
done
