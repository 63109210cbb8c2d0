// The one outcome of a device run: what the final JSON object says and the
// exit status, which always agree.
#pragma once

#include "args.h"

struct RunOutcome {
    const char* result;  // "success", "stopped" or "failure"
    int exitCode;
};

// An interrupt that lands after a successful run changes nothing.
inline RunOutcome runOutcome(bool ok, bool interrupted) {
    if (ok)
        return {"success", EXIT_OK};
    if (interrupted)
        return {"stopped", EXIT_INTERRUPTED};
    return {"failure", EXIT_FAILED};
}
