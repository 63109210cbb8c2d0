#include "stop_request.h"

#include <cstdio>

#include "interrupt.h"

bool stopWanted() {
    // A failed write to standard output marks the stream; SIGPIPE is ignored
    // under the guard, so this is how a closed pipe shows.
    if (std::ferror(stdout))
        platform::InterruptGuard::raiseOutputClosed();
    return platform::InterruptGuard::raised();
}

bool stopNowWanted() {
    return platform::InterruptGuard::requests() >= 2;
}

int stopStatus() {
    return stopWanted() ? platform::InterruptGuard::exitStatus() : 0;
}
