// Monotonic millisecond clock for the transport's time limits and the
// minimum gap between report frames.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start; never goes backwards.
int64_t monotonicMs();

}  // namespace platform
