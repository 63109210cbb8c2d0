#!/usr/bin/env bash
# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer for the
# tests and the fuzz targets together, into build-asan/ (or $ASAN_BUILD_DIR):
# every library is instrumented for libFuzzer as well. Runs the suite (the
# tests that only look at widgets ran in the plain build; see the "widgets"
# label) and then each fuzz target briefly over a generated corpus. Leaks that
# third-party libraries leave at exit are named in scripts/lsan.supp; nothing
# of the project's own is suppressed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}
"$root/scripts/install_packages.sh" sanitize clang libclang-rt-14-dev
source "$root/scripts/compiler_cache.sh"
# Stop at the first report; keep frame pointers for the stacks.
flags="-fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# The sanitizer runtime as a shared library, found by its path: the simulator
# library is preloaded into programs that are not instrumented (a shell, say)
# and brings the runtime with it.
runtime=$(clang -print-runtime-dir)
link="-shared-libsan -Wl,-rpath,$runtime"
# -O1 with line tables only: quicker to build, and reports still name lines.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${compiler_cache[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTODFU_BENCH=OFF -DKELTODFU_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link"
# The build runs Qt programs of its own (the user's guides); Qt's plugins keep
# caches until exit, so leaks are looked for in the test run only.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" --parallel "$(nproc)"
# The simulator library is preloaded into sanitized programs after the
# sanitizer runtime they already load, so the link-order check does not apply.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
# The updater end-to-end test preloads the simulator into the virtual X
# server and its launcher, which are not built with the sanitizers. Most
# tests wait on devices and processes, so more run at once than there are
# cores.
ctest --test-dir "$build" --output-on-failure --parallel "$(( $(nproc) * 2 ))" --timeout 600 \
  -E "^updater_e2e$" -LE widgets
"$root/scripts/fuzz_run.sh" "$build"
