// The one outcome of a device run: what the final JSON object says and the
// exit status, which always agree.
#pragma once

#include "args.h"

struct RunOutcome {
    const char* result;  // "success", "stopped" or "failure"
    int exitCode;
};

// An interrupt that lands after a successful run changes nothing.
// `interruptStatus`: the exit status of the request that stopped the run
// (128 + its signal), 0 when none came.
inline RunOutcome runOutcome(bool ok, int interruptStatus) {
    if (ok)
        return {"success", EXIT_OK};
    if (interruptStatus != 0)
        return {"stopped", interruptStatus};
    return {"failure", EXIT_FAILED};
}
