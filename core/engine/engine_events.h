// Events the update engine reports to its front end: steps, their results,
// progress and the end of a run. No text of any program lives here.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "engine/transport_status.h"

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
    OpenFail,  // no interface could be opened; `openError` says why
    InvalidSettings,
    // Only interfaces that might be another device came back with the image's
    // version: which is the updated device cannot be told.
    NotToldApart,
    // The device came back at its place with firmware other than the image's;
    // `version` holds what it reports for the image's area.
    BackWithOldFirmware,
    // The device left the bus during the step (it is no longer listed): a
    // request could not go out or its reply never came.
    Gone,
};

// Why the settings were refused before anything was sent.
enum class SettingsError {
    None,
    NoImage,
    SectorSize,      // the sector size is 0 or less
    Interval,        // the transfer interval is negative
    TooManySectors,  // more sectors than an acknowledgement can number
};

enum class EngineEventKind {
    LogStart,  // a run begins; `withTime` tells whether a date line is wanted
    StepStarted,
    StepResult,
    Progress,
    DeviceSelected,  // another interface than the selected one was used
    Version,         // a version read from `area`
    // A stop came after the restart request went out: the wait goes on
    // until the device is back, back with other firmware, or not back in time.
    StopDeferred,
    Result,          // the update's result, before the close; none after a stop
    Finished,        // last event of an update or a device function; `ok` is its result
};

// One event. `kind`, `elapsedMs` and `progress` are always set; the other
// fields only for the kinds named beside them.
struct EngineEvent {
    EngineEventKind kind = EngineEventKind::StepStarted;
    int64_t elapsedMs = 0;  // since the run began
    int progress = 0;       // Progress: the new value; others: the value at the event

    EngineStep step = EngineStep::Open;          // StepStarted, StepResult
    StepOutcome outcome = StepOutcome::Success;  // StepResult
    // StepResult of a failure: what happened (Timeout: no reply, Failed: a
    // wrong reply, NotSent: the request could not be written); Ok otherwise.
    Exchange cause = Exchange::Ok;

    // DeviceSelected: the interface used and its list index. StepResult of
    // Open with Success: the interface opened (index as listed then).
    int deviceIndex = -1;
    std::string deviceName;
    std::string devicePath;
    std::string devicePort;  // where it is plugged in; empty when unknown
    // StepResult of Open with Success, of WaitRestart with Timeout: the
    // opened interface's serial number (empty when it reports none).
    std::string deviceSerial;
    // StepResult of WaitRestart with Timeout where the system tells ports
    // (`devicePort` then names the opened device's): what the last look saw
    // instead of it: another device at its port (`otherAtPort`, with that
    // one's serial number), and a port where an interface with its serial
    // number is (empty: none).
    bool otherAtPort = false;
    std::string otherSerial;
    std::string serialSeenAt;

    // StepResult of Open with OpenFail: why, and the system's text if any;
    // `devicePath` then names the interface whose open was refused, if one was.
    OpenError openError = OpenError::None;
    std::string detail;

    uint8_t area = 0;  // StepResult of ConfirmImage; StepStarted, StepResult of
                       // ReadVersionArea; Version
    Bytes version;     // Version, StepResult with BackWithOldFirmware: the 8-byte version record
    // StepResult of Settings: why, and for TooManySectors the sectors needed.
    SettingsError settingsError = SettingsError::None;
    uint64_t sectors = 0;
    // StepResult of Settings with SectorSize or Interval: the refused value.
    int64_t settingValue = 0;

    uint32_t fileSize = 0;  // StepResult of Download with Fail, of Settings: image size
    uint32_t position = 0;  // StepResult of Download with Fail: bytes written so far
    // Progress during the download: bytes sent and acknowledged of the total.
    uint64_t bytesSent = 0;
    uint64_t bytesTotal = 0;
    bool withTime = false;  // LogStart
    bool ok = false;        // Result, Finished
};

class EngineObserver {
public:
    virtual ~EngineObserver() = default;
    virtual void onEvent(const EngineEvent& event) = 0;
};
