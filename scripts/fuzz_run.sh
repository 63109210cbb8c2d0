#!/usr/bin/env bash
# Runs each libFuzzer target of a build made with -DKELTODFU_FUZZ=ON for a
# while (10 seconds, or SECONDS_EACH) over a starting corpus that the
# project's own writers make; a fault found in any of them fails the run.
#   scripts/fuzz_run.sh BUILD_DIR [SECONDS_EACH]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-10}
corpus=$build/corpus
rm -rf "$corpus"
"$build/bin/write_fuzz_seeds" "$corpus" > /dev/null
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
found=0
for fuzzer in "$build"/bin/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  t=$(basename "$fuzzer")
  # A copy of the corpus each: a run adds what it finds.
  rm -rf "$build/run-$t" && cp -r "$corpus" "$build/run-$t"
  # A shared sanitizer runtime (the sanitizer build's) must come first.
  runtime=$(ldd "$fuzzer" | awk '/libclang_rt\.asan/ { print $3 }')
  if LD_PRELOAD=$runtime "$fuzzer" "$build/run-$t" -max_total_time="$seconds" -print_final_stats=0 > "$build/$t.log" 2>&1; then
    echo "fuzz: $t clean for $seconds s"
  else
    tail -n 40 "$build/$t.log"
    echo "fuzz: $t found a fault (log: $build/$t.log)"
    found=1
  fi
done
exit $found
