// Events the update engine reports to its front end: steps, their results,
// progress and the end of a run. No text of any program lives here.
#pragma once

#include <cstdint>

#include "bytes.h"

enum class EngineStep {
    Settings,  // refusal of the settings before anything is sent
    Open,
    CheckConnection,
    EnterDfu,
    ConfirmImage,
    Start,
    Download,
    Finish,
    LeaveDfu,
    Restart,
    WaitRestart,
    ReadVersions,
    ReadVersionArea,  // one area of ReadVersions; `area` tells which
    BootEnter,
    BootLeave,
    Close,
};

enum class StepOutcome {
    Success,
    Fail,
    UnknownDevice,  // a report other than the connection echo
    NoReply,        // no report within the limit
    CommFail,       // the request could not be written
    SendOk,         // first reply of a two-reply command
    SendFail,
    ExecOk,  // second reply of a two-reply command
    ExecFail,
    Timeout,   // the restarted device did not come back in time
    OpenFail,  // no interface could be opened
    InvalidSettings,
};

enum class EngineEventKind {
    LogStart,  // a run begins; `withTime` tells whether a date line is wanted
    StepStarted,
    StepResult,
    Progress,
    DeviceSelected,  // another interface than the selected one was used
    Version,         // a version read from `area`; `version` holds 8 bytes
    Result,          // the update's result, before the close; none after a stop
    Finished,        // last event of an update or a device function; `ok` is its result
};

struct EngineEvent {
    EngineEventKind kind = EngineEventKind::StepStarted;
    EngineStep step = EngineStep::Open;
    StepOutcome outcome = StepOutcome::Success;
    int64_t elapsedMs = 0;  // since the run began
    int progress = 0;
    int deviceIndex = -1;
    uint8_t area = 0;
    Bytes version;
    uint32_t fileSize = 0;  // download failure: image size
    uint32_t position = 0;  // download failure: bytes written so far
    bool withTime = false;
    bool ok = false;
};

class EngineObserver {
public:
    virtual ~EngineObserver() = default;
    virtual void onEvent(const EngineEvent& event) = 0;
};
