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

std::string RunSummary::openReason() const {
    if (openError == OpenError::None)
        return {};
    std::string text = openErrorText(openError);
    if (!openDetail.empty())
        text += " (" + openDetail + ")";
    return text;
}
