// What a finished run comes to, gathered from the engine's events: the step
// that failed first and why, the device used and the versions read.
#pragma once

#include <string>

#include "engine/engine_events.h"

struct RunSummary {
    std::string failedStep;     // name of the first failing step; empty when none failed
    std::string failedStepKey;  // its key, as events and records name it
    OpenError openError = OpenError::None;
    std::string openDetail;  // the system's text for the open failure, if any
    std::string openPath;    // the interface whose open was refused, if one was
    SettingsError settingsError = SettingsError::None;
    std::string settingsText;
    std::string deviceName;  // the interface opened
    std::string devicePath;
    std::string versions[2];      // per area, "01-02-0005-00000006"; "" when not read
    std::string versionTexts[2];  // the same as "1.2.5+6"
    bool restartSent = false;  // the restart command went out: the device may take the image
    std::string cameBackWith;  // the version a device back at its port reported instead
    int failedWeight = 0;  // of failedStep's result (failureWeight)
    bool leftTheBus = false;   // a step met the device gone from the bus

    void take(const EngineEvent& e);
    // Why the settings were refused, the open failed (with the system's
    // text) or the device came back with other firmware; empty otherwise.
    std::string reason() const;
    // Key of that reason for JSON output; empty when there is none.
    const char* reasonKey() const;
    // What gives access to the node the system refused, told beside the
    // reason; empty for every other outcome.
    std::string accessHint() const;
};
