/*
 * Maps the engine's steps, outcomes, open errors, settings errors, exchange causes and area codes
 * to two kinds of text: words for people and snake_case keys for JSON. Steps, causes and settings
 * errors go through switches. Outcomes and open errors go through tables indexed by the enum's
 * value, whose sizes are checked at compile time. It also ranks step results by how much they
 * explain a failed run. From an event's version, serial numbers and ports it composes reason
 * sentences.
 */
#include "step_labels.h"

#include <iterator>

#include "bytes.h"
#include "engine/update_engine.h"
#include "version_text.h"

namespace {

struct Label {
    const char* name;  // shown in text output
    const char* key;   // used in JSON output
};

// One label per step; a step without one does not compile.
Label stepLabel(EngineStep s) {
    switch (s) {
        case EngineStep::Settings:
            return {"Check settings", "settings"};
        case EngineStep::Open:
            return {"Open USB", "open"};
        case EngineStep::CheckConnection:
            return {"Check device connection", "check_connection"};
        case EngineStep::EnterDfu:
            return {"Enter DFU mode", "enter_dfu"};
        case EngineStep::ConfirmImage:
            return {"Confirm firmware information", "confirm_image"};
        case EngineStep::Start:
            return {"Start firmware upgrade", "start"};
        case EngineStep::Download:
            return {"Download firmware", "download"};
        case EngineStep::Finish:
            return {"Verify download", "finish"};
        case EngineStep::LeaveDfu:
            return {"Exit DFU mode", "leave_dfu"};
        case EngineStep::Restart:
            return {"Restart device", "restart"};
        case EngineStep::WaitRestart:
            return {"Wait for device initialization", "wait_restart"};
        case EngineStep::ReadVersions:
            return {"Read device versions", "read_versions"};
        case EngineStep::ReadVersionArea:
            return {"Read version", "read_version"};
        case EngineStep::BootEnter:
            return {"Enter forced upgrade mode", "boot_enter"};
        case EngineStep::BootLeave:
            return {"Exit forced upgrade mode", "boot_leave"};
        case EngineStep::Close:
            return {"Close USB", "close"};
    }
    // Reached only by a value that names none of the listed steps, which then gets empty text.
    return {"", ""};
}

// In the order of StepOutcome.
const Label kOutcomes[] = {
    {"Success", "success"},
    {"Fail", "fail"},
    {"Unknown device", "unknown_device"},
    {"The device does not respond", "no_reply"},
    {"Failure of communication", "comm_fail"},
    {"Send successfully", "send_ok"},
    {"Send Fail", "send_fail"},
    {"Executed successfully", "exec_ok"},
    {"Executed failure", "exec_fail"},
    {"Timeout failure!", "timeout"},
    {"The USB device is occupied or does not exist.", "open_fail"},
    {"Invalid settings", "invalid_settings"},
    {"Another device came back too: which one is this device cannot be told", "not_told_apart"},
    {"The device came back with its old firmware", "old_firmware"},
    {"The device left the bus", "gone"},
};
// The size check ties the table to the enum only if the enum's values run from 0 without gaps and
// Gone is the last of them. It does not check the order of the entries.
static_assert(std::size(kOutcomes) == size_t(StepOutcome::Gone) + 1,
              "one label per outcome");

// In the order of OpenError.
const Label kOpenErrors[] = {
    {"opened", "none"},
    {"no listed interface matches the device options (keltodfu list shows them)", "no_interface"},
    {"no interface answered the connection check", "no_answer"},
    {"the path does not name a HID interface", "path_refused"},
    {"the interface is in use by another program", "busy"},
    {"no private folder for the interface lock could be used (check XDG_RUNTIME_DIR)",
     "lock_unavailable"},
    {"the interface is no longer present", "gone"},
    {"permission denied: this user may not open the interface", "permission_denied"},
    {"the HID library could not open the interface", "hid_refused"},
    {"the system's HID layer cannot start, so no interface can be listed", "hid_unavailable"},
};
static_assert(std::size(kOpenErrors) == size_t(OpenError::HidUnavailable) + 1,
              "one label per open error");

}  // namespace

const char* stepName(EngineStep s) {
    return stepLabel(s).name;
}

const char* stepKey(EngineStep s) {
    return stepLabel(s).key;
}

// Each exchange cause has its own key, and Failed is reported as wrong_reply.
const char* causeKey(Exchange cause) {
    switch (cause) {
        case Exchange::Ok:
            return "none";
        case Exchange::Timeout:
            return "no_reply";
        case Exchange::NotSent:
            return "not_sent";
        case Exchange::Failed:
            return "wrong_reply";
        case Exchange::Stopped:
            return "stopped";
    }
    return "";
}

const char* outcomeName(StepOutcome o) {
    // The outcome's numeric value is the table index, so kOutcomes must list its entries in the
    // enum's order.
    return kOutcomes[size_t(o)].name;
}

const char* outcomeKey(StepOutcome o) {
    return kOutcomes[size_t(o)].key;
}

bool isFailure(StepOutcome o) {
    switch (o) {
        case StepOutcome::Success:
        case StepOutcome::SendOk:
        case StepOutcome::ExecOk:
        case StepOutcome::UnknownDevice:
            return false;
        // Every outcome not listed above counts as a failure.
        default:
            return true;
    }
}

int failureWeight(const EngineEvent& e) {
    if (!isFailure(e.outcome))
        return 0;
    // Only a failed Restart weighs less, so the wait that follows it can become the failed step
    // instead.
    return e.step == EngineStep::Restart ? 1 : 2;
}

std::string outcomeReason(const EngineEvent& e) {
    // This outcome states its own version, so no seen-instead detail is added.
    if (e.outcome == StepOutcome::BackWithOldFirmware)
        return "came back with firmware " + versionDecimalText(e.version);
    const std::string seen = seenInstead(e);
    if (!seen.empty())
        return std::string(outcomeName(e.outcome)) + " (" + seen + ")";
    return outcomeName(e.outcome);
}

std::string seenInstead(const EngineEvent& e) {
    // Only a timed-out WaitRestart carries what the wait saw at the ports.
    if (e.step != EngineStep::WaitRestart || e.outcome != StepOutcome::Timeout)
        return {};
    if (!e.otherAtPort && e.serialSeenAt.empty())
        return {};
    std::string text;
    // Example: with no other device at the port, serial S1, serialSeenAt 1-4 and devicePort 1-3,
    // the result is "the device with serial S1 is at port 1-4, not at its port 1-3".
    if (e.otherAtPort) {
        text = "a device " +
               (e.otherSerial.empty() ? std::string("without a serial number")
                                      : "with serial " + e.otherSerial) +
               " is at port " + e.devicePort + "; ";
    }
    text += e.deviceSerial.empty() ? "the device" : "the device with serial " + e.deviceSerial;
    if (e.serialSeenAt.empty())
        return text + " did not come back";
    text += " is at port " + e.serialSeenAt;
    // When another device holds the port, the first part already names that port, so the "not at
    // its port" tail is left off.
    return e.otherAtPort ? text : text + ", not at its port " + e.devicePort;
}

const char* openErrorText(OpenError e) {
    // Indexed by the error's value, like the outcome tables, so kOpenErrors must follow
    // OpenError's order.
    return kOpenErrors[size_t(e)].name;
}

const char* openErrorKey(OpenError e) {
    return kOpenErrors[size_t(e)].key;
}

std::string settingsErrorText(const EngineEvent& e) {
    switch (e.settingsError) {
        case SettingsError::None:
            return "valid";
        case SettingsError::NoImage:
            return "no image is loaded";
        case SettingsError::SectorSize:
            return "the device buffer size must be greater than 0";
        case SettingsError::Interval:
            return "the transfer interval must not be negative";
        case SettingsError::TooManySectors:
            // Only this case uses numbers from the event: the image's size and its sector count,
            // set against the engine's MAX_SECTORS.
            return strFormat(
                "the image of %u bytes needs %llu sectors at this buffer size, more "
                "than the %llu an acknowledgement can number; choose a larger --buffer",
                e.fileSize, (unsigned long long)e.sectors,
                (unsigned long long)UpdateEngine::MAX_SECTORS);
    }
    return {};
}

const char* settingsErrorKey(SettingsError e) {
    switch (e) {
        case SettingsError::None:
            return "none";
        case SettingsError::NoImage:
            return "no_image";
        case SettingsError::SectorSize:
            return "sector_size";
        case SettingsError::Interval:
            return "interval";
        case SettingsError::TooManySectors:
            return "too_many_sectors";
    }
    return "";
}

const char* areaName(uint8_t area) {
    // Every nonzero code is named App.
    return area == 0 ? "Controller" : "App";
}

const char* areaKey(uint8_t area) {
    return area == 0 ? "controller" : "app";
}
