#!/usr/bin/env bash
# Builds the programs and tests without the Qt programs with ThreadSanitizer
# into build-tsan/ (or $TSAN_BUILD_DIR) and runs those tests. The whole suite,
# Qt programs included, runs the same way with -DKELTODFU_GUI=ON; Qt itself
# is not instrumented, so its own threads may then be reported.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
gui=${KELTODFU_TSAN_GUI:-OFF}
flags="-fsanitize=thread -fno-omit-frame-pointer"
source "$root/scripts/compiler_cache.sh"
cmake -S "$root" -B "$build" -G Ninja "${compiler_cache[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTODFU_BENCH=OFF \
  -DKELTODFU_GUI="$gui" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build "$build" --parallel "$(nproc)"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen
# Most tests wait on devices and processes: more run at once than there are cores.
ctest --test-dir "$build" --output-on-failure --parallel "$(( $(nproc) * 2 ))" --timeout 600 -E "^updater_e2e$"
