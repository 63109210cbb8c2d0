// Runs a device run to its end on behalf of a thread that only waits:
// once `stopWanted` says so (Ctrl-C under an interrupt guard), the run is
// asked to stop, as the tool's stop button does.
#pragma once

#include <functional>

#include "device_run.h"

// Starts `run` and waits for its end; false when it could not start.
bool runToEnd(DeviceRun& run, const std::function<bool()>& stopWanted);
