/*
 * Watches a run's events and keeps the first version reported for each of two areas. At a
 * successful image check it compares the checked area's version with the image's.
 */
#include "current_check.h"

#include "step_labels.h"

bool CurrentCheck::take(const EngineEvent& e) {
    if (e.kind == EngineEventKind::Version && e.area < 2 && versions_[e.area].empty())
        versions_[e.area] = e.version;
    if (e.kind != EngineEventKind::StepResult || e.step != EngineStep::ConfirmImage)
        return false;
    if (isFailure(e.outcome))
        return false;
    // Any nonzero area code is kept in the app's slot 1.
    area_ = e.area == 0 ? 0 : 1;
    const Bytes& running = versions_[area_];
    return !running.empty() && image_.checkVersion(running);
}

const Bytes& CurrentCheck::before() const {
    if (area_ >= 0 && !versions_[area_].empty())
        return versions_[area_];
    return versions_[1];
}
