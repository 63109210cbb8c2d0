// What a finished run comes to, gathered from the engine's events: the step
// that failed first and why, the device used and the versions read.
#pragma once

#include <string>

#include "engine/engine_events.h"

struct RunSummary {
    std::string failedStep;  // name of the first failing step; empty when none failed
    OpenError openError = OpenError::None;
    std::string openDetail;  // the system's text for the open failure, if any
    std::string openPath;    // the interface whose open was refused, if one was
    SettingsError settingsError = SettingsError::None;
    std::string settingsText;
    std::string deviceName;  // the interface opened
    std::string devicePath;
    std::string versions[2];  // per area, "" when not read

    void take(const EngineEvent& e);
    // Why the settings were refused or the open failed (with the system's
    // text); empty when neither happened.
    std::string reason() const;
    // Key of that reason for JSON output; empty when there is none.
    const char* reasonKey() const;
    // What gives access to the node the system refused, told beside the
    // reason; empty for every other outcome.
    std::string accessHint() const;
};
