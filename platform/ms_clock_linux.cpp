/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into whole milliseconds.
 */
#include <time.h>

#include "ms_clock.h"

namespace platform {

int64_t monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
