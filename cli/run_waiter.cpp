#include "run_waiter.h"

bool runToEnd(DeviceRun& run, const std::function<bool()>& stopWanted) {
    if (!run.start())
        return false;
    // A stop wanted before the start is seen by the run's first stop check.
    do {
        if (stopWanted() && !run.stopRequested())
            run.requestStop();
    } while (!run.waitFinished(50));
    run.join();
    return true;
}
