/*
 * Folds a run's engine events into a RunSummary: the heaviest failing step, open and settings
 * errors, the interface opened, and the version read for each area. It then turns them into a
 * reason, its JSON key and an access hint. reasonKey tries a settings refusal first, then an open
 * failure, then old firmware, then a device gone from the bus.
 */
#include "run_summary.h"

#include "device_access.h"
#include "step_labels.h"
#include "version_text.h"

void RunSummary::take(const EngineEvent& e) {
    switch (e.kind) {
        case EngineEventKind::StepResult:
            // Only a strictly heavier failure replaces the recorded step, so among equal weights
            // the earliest stays. Since failedWeight starts at 0, a result weighing 0 never sets
            // it.
            if (failureWeight(e) > failedWeight) {
                failedStep = stepName(e.step);
                failedStepKey = stepKey(e.step);
                failedWeight = failureWeight(e);
            }
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::OpenFail) {
                openError = e.openError;
                openDetail = e.detail;
                openPath = e.devicePath;
            }
            // The last Settings result wins, whatever its outcome.
            if (e.step == EngineStep::Settings) {
                settingsError = e.settingsError;
                settingsText = settingsErrorText(e);
            }
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success) {
                deviceName = e.deviceName;
                devicePath = e.devicePath;
            }
            if (e.step == EngineStep::Restart && e.cause != Exchange::NotSent)
                restartSent = true;
            if (e.outcome == StepOutcome::BackWithOldFirmware)
                cameBackWith = versionDecimalText(e.version);
            if (e.outcome == StepOutcome::Gone)
                leftTheBus = true;
            break;
        case EngineEventKind::Version:
            // The area's lowest bit picks the slot, so areas 0 and 2 share slot 0. A later read
            // for a slot overwrites it.
            versions[e.area & 1] = versionHexText(e.version);
            versionTexts[e.area & 1] = versionDecimalText(e.version);
            break;
        default:
            break;
    }
}

const char* RunSummary::reasonKey() const {
    if (settingsError != SettingsError::None)
        return settingsErrorKey(settingsError);
    if (openError != OpenError::None)
        return openErrorKey(openError);
    if (!cameBackWith.empty())
        return "old_firmware";
    return leftTheBus ? "gone" : "";
}

std::string RunSummary::reason() const {
    if (settingsError != SettingsError::None)
        return settingsText;
    if (openError == OpenError::None && leftTheBus)
        return "the device left the bus";
    // With no open error, old firmware gives for example "came back with firmware 1.2.5+6", and
    // nothing at all gives an empty reason.
    if (openError == OpenError::None)
        return cameBackWith.empty() ? std::string() : "came back with firmware " + cameBackWith;
    // An open error gives its text, followed by the system's detail in brackets when there is one.
    std::string text = openErrorText(openError);
    if (!openDetail.empty())
        text += " (" + openDetail + ")";
    return text;
}

std::string RunSummary::accessHint() const {
    if (openError != OpenError::PermissionDenied)
        return {};
    const std::string node = openPath.empty() ? std::string("the interface") : openPath;
    const std::string rule = platform::deviceAccessRuleFile();
    // Without a known rule file, the hint only names what was refused.
    if (rule.empty())
        return "this user may not open " + node;
    return "this user may not open " + node + "; the udev rule " + rule +
           " of the keltodfu package gives the logged-in user access to the device's hidraw "
           "nodes: install the package (or add the device's identifiers to that rule), then "
           "replug the device";
}
