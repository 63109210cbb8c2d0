#include <windows.h>

#include "ms_clock.h"

namespace platform {

int64_t monotonicMs() {
    // 64-bit tick count: never wraps, unaffected by changes of the time of day.
    return int64_t(GetTickCount64());
}

}  // namespace platform
