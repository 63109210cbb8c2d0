// The step catalogue: every step of an update and of the device functions
// with the properties that the engine's one loop reads, and the sequences
// they form. Adding a step means a case here, a method in the engine and one
// text per front end; each of those is a `switch` without a default, so the
// compiler names a place that forgot the new step.
#pragma once

#include <vector>

#include "engine/engine_events.h"
#include "engine/engine_policy.h"

// The device functions that run outside an update.
enum class DeviceFunction { ReadVersions, Restart, BootEnter, BootLeave };

struct StepTraits {
    bool runnable = false;           // a step of a sequence (false: a sub-step or an event tag)
    int weight = 0;                  // progress it adds when it succeeds (or spreads over its course)
    bool progressOwn = false;        // it moves the progress itself over its course
    bool stopCheckedBefore = false;  // a stop request is looked at before it starts
    bool connecting = false;         // only connection checks so far: a failure ends the run at once
    bool mayEnterDfu = false;        // once tried, the device may be in DFU mode
    bool completion = false;         // ends the update: DFU mode is not left after its failure
    bool waitDecides = false;        // a lost or wrong answer does not end the update: the
                                     // wait for the device that follows decides
    bool informs = false;            // within an update it only informs: its failure goes on
};

// The properties of `step` under `policy`.
StepTraits stepTraits(EngineStep step, const EnginePolicy& policy);

// The update's steps in order: ending by leaving DFU mode, or by a restart
// and the wait for the device to come back; `readVersionsFirst` reads the
// device's versions before DFU mode is entered (for a production record).
std::vector<EngineStep> updateSteps(bool leaveDfuWhenDone, bool readVersionsFirst = false);

// A device function's steps in order.
std::vector<EngineStep> functionSteps(DeviceFunction f);

// The progress at which the download step starts and the share it spreads
// over its bytes, for this policy.
int downloadProgressStart(const EnginePolicy& policy);
