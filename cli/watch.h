// keltodfu update --watch and keltodfu list --watch: a production line where
// boards come and go. The bus is looked at a few times a second; every
// matching interface that appears is updated once per plug-in (its own
// restart is not one), several at once up to --jobs, until Ctrl-C.
#pragma once

#include <functional>

#include "device_options.h"
#include "dfu_program.h"
#include "station.h"

struct WatchOptions {
    StationOptions station;     // identifiers, engine settings, JSON, record, jobs
    bool skipCurrent = false;  // leave a device alone that already runs the image
};

// Exit status: 0 when no device failed, 1 otherwise (Ctrl-C is the normal
// end; a second one ends the waits for restarted devices at once).
// `ready` runs right before the watch starts; false refuses it.
int runWatch(const DfuProgram& image, const WatchOptions& options,
             const std::function<bool()>& ready);

// Prints interfaces as they come and go until Ctrl-C.
int runListWatch(const DeviceOptions& device, bool json);
