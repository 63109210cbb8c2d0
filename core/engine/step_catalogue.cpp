/*
 * Gives each step its traits under a policy and lists the steps of an update and of each device
 * function, which the engine's loop walks. Weights add up along the update: CheckConnection 1,
 * EnterDfu 1, ConfirmImage 1, Start 5, Download 90, Finish 1, and then LeaveDfu 1 or Restart 0 or
 * 1. downloadProgressStart sums the weights that come before Download, so changing a weight or the
 * order moves where the download's share begins.
 */
#include "engine/step_catalogue.h"

StepTraits stepTraits(EngineStep step, const EnginePolicy& policy) {
    StepTraits t;
    switch (step) {
        case EngineStep::Open:
            t.runnable = true;
            t.connecting = true;
            break;
        case EngineStep::CheckConnection:
            t.runnable = true;
            t.weight = 1;
            t.connecting = true;
            break;
        case EngineStep::EnterDfu:
            t.runnable = true;
            t.weight = 1;
            t.stopCheckedBefore = true;
            t.mayEnterDfu = true;
            break;
        case EngineStep::ConfirmImage:
            t.runnable = true;
            t.weight = 1;
            t.stopCheckedBefore = true;
            break;
        case EngineStep::Start:
            t.runnable = true;
            t.weight = 5;
            t.stopCheckedBefore = true;
            break;
        case EngineStep::Download:
            t.runnable = true;
            t.weight = 90;
            t.progressOwn = true;
            t.stopCheckedBefore = true;
            break;
        case EngineStep::Finish:
            t.runnable = true;
            t.weight = 1;
            t.stopCheckedBefore = true;
            break;
        case EngineStep::LeaveDfu:
            t.runnable = true;
            t.weight = 1;
            t.stopCheckedBefore = true;
            t.completion = true;
            break;
        case EngineStep::Restart:
            t.runnable = true;
            // Under the updater policy the restart adds 1, raising 99 to 100 before the wait
            // starts the progress again. Under the tool policy it adds nothing.
            t.weight = policy.raiseProgressAfterRestart ? 1 : 0;
            t.stopCheckedBefore = true;
            t.completion = true;
            t.waitDecides = true;
            break;
        case EngineStep::WaitRestart:
            // Starts the progress anew and ends it at 100.
            t.runnable = true;
            t.progressOwn = true;
            t.completion = true;
            break;
        // Weight 0: reading versions first does not shift the download's progress start.
        case EngineStep::ReadVersions:
            t.runnable = true;
            t.stopCheckedBefore = true;
            t.informs = true;
            break;
        case EngineStep::BootEnter:
        case EngineStep::BootLeave:
            t.runnable = true;
            t.stopCheckedBefore = true;
            break;
        // These keep every default: they are never run as steps, only used to tag events.
        case EngineStep::Settings:
        case EngineStep::ReadVersionArea:
        case EngineStep::Close:
            break;
    }
    return t;
}

std::vector<EngineStep> updateSteps(bool leaveDfuWhenDone, bool readVersionsFirst) {
    using S = EngineStep;
    std::vector<EngineStep> steps = {S::Open, S::CheckConnection};
    // Versions are read before EnterDfu, while the device is still in its normal mode.
    if (readVersionsFirst)
        steps.push_back(S::ReadVersions);
    steps.insert(steps.end(),
                 {S::EnterDfu, S::ConfirmImage, S::Start, S::Download, S::Finish});
    // The update ends either with LeaveDfu alone or with Restart followed by WaitRestart, never
    // with both.
    if (leaveDfuWhenDone)
        steps.push_back(S::LeaveDfu);
    else
        steps.insert(steps.end(), {S::Restart, S::WaitRestart});
    return steps;
}

std::vector<EngineStep> functionSteps(DeviceFunction f) {
    using S = EngineStep;
    // Only the versions read and the restart check the connection first.
    switch (f) {
        case DeviceFunction::ReadVersions:
            return {S::Open, S::CheckConnection, S::ReadVersions};
        case DeviceFunction::Restart:
            return {S::Open, S::CheckConnection, S::Restart};
        case DeviceFunction::BootEnter:
            return {S::Open, S::BootEnter};
        case DeviceFunction::BootLeave:
            return {S::Open, S::BootLeave};
    }
    // Reached only for a value outside the enum, and then the sequence is empty.
    return {};
}

int downloadProgressStart(const EnginePolicy& policy) {
    int start = 0;
    // Either ending gives the same steps before Download. Example: 0 (Open) + 1 + 1 + 1 + 5 = 8,
    // so the download spreads its 90 over 8 to 98.
    for (EngineStep s : updateSteps(false)) {
        if (s == EngineStep::Download)
            break;
        start += stepTraits(s, policy).weight;
    }
    return start;
}
