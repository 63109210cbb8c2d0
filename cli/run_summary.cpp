#include "run_summary.h"

#include "step_labels.h"
#include "version_text.h"

void RunSummary::take(const EngineEvent& e) {
    switch (e.kind) {
        case EngineEventKind::StepResult:
            if (isFailure(e.outcome) && failedStep.empty())
                failedStep = stepName(e.step);
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::OpenFail) {
                openError = e.openError;
                openDetail = e.detail;
            }
            if (e.step == EngineStep::Settings) {
                settingsError = e.settingsError;
                settingsText = settingsErrorText(e);
            }
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success) {
                deviceName = e.deviceName;
                devicePath = e.devicePath;
            }
            break;
        case EngineEventKind::Version:
            versions[e.area & 1] = versionHexText(e.version);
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
    return "";
}

std::string RunSummary::reason() const {
    if (settingsError != SettingsError::None)
        return settingsText;
    if (openError == OpenError::None)
        return {};
    std::string text = openErrorText(openError);
    if (!openDetail.empty())
        text += " (" + openDetail + ")";
    return text;
}
