#include "process_start.h"

namespace platform {

// A Windows program's missing standard handles are never reused by a file
// it opens, and there is no file-size signal.
void prepareProcess() {}

}  // namespace platform
