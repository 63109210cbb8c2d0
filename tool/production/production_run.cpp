#include "production_run.h"

#include "current_check.h"
#include "step_labels.h"
#include "version_text.h"

ProductionRun::ProductionRun(const DeviceEntry& device, RunRequest request,
                             std::shared_ptr<const RecordImage> recordImage,
                             platform::RecordFile* record, Post post, EventHandler onEvent,
                             EndHandler onEnd)
    : device_(device),
      image_(request.image),
      record_image_(std::move(recordImage)),
      record_file_(record),
      post_(std::move(post)),
      on_event_(std::move(onEvent)),
      on_end_(std::move(onEnd)),
      listed_(request.vid, request.pid, request.filter),
      record_(*record_image_, listed_),
      current_(std::make_unique<CurrentCheck>(image_)) {
    listed_.findDevice();
    request.kind = RunRequest::Kind::Update;
    // This device alone, wherever the remembered one of the DFU page is.
    request.config.preferredPath = device.path;
    request.config.preferredName.clear();
    request.config.onlyPreferred = true;
    request.config.selectedIndex = -1;
    // The versions before DFU mode: the line's "before", and whether the
    // device already runs the image.
    request.config.readVersionsFirst = true;
    run_ = std::make_unique<DeviceRun>(std::move(request),
                                       [this](const EngineEvent& e) { take(e); });
}

ProductionRun::~ProductionRun() {
    run_.reset();  // abandons and joins before the members it uses go
}

bool ProductionRun::start() {
    return run_->start();
}

void ProductionRun::take(const EngineEvent& e) {
    record_.take(e);
    // The image's own area already runs it: DFU mode is left before
    // anything is written.
    if (current_->take(e)) {
        current_seen_ = true;
        run_->requestStop();
    }
    if (e.kind == EngineEventKind::StepResult) {
        if (e.step == EngineStep::WaitRestart && e.outcome == StepOutcome::Success)
            end_.after = record_image_->version;
        if (e.outcome == StepOutcome::BackWithOldFirmware)
            end_.after = versionDecimalText(e.version);
        if (failureWeight(e) > failed_weight_ && e.step != EngineStep::ReadVersionArea) {
            failed_weight_ = failureWeight(e);
            end_.stepFailed = true;
            end_.failed = e;
        }
    }
    post_([handler = on_event_, e] { handler(e); });
    if (e.kind != EngineEventKind::Finished)
        return;
    ProductionEnd done = end(e);
    post_([handler = on_end_, done] { handler(done); });
}

ProductionEnd ProductionRun::end(const EngineEvent& finished) {
    ProductionEnd done = end_;
    if (!current_->before().empty())
        done.before = versionDecimalText(current_->before());
    std::string reason;
    const char* line = "failure";
    if (finished.ok) {
        done.result = ProductionEnd::Result::Updated;
        line = "success";
    } else if (current_seen_) {
        done.result = ProductionEnd::Result::Current;
        done.stepFailed = false;
        reason = "already runs " + record_image_->version;
        line = "skipped";
    } else if (run_->stopped()) {
        done.result = ProductionEnd::Result::Stopped;
        line = "stopped";
    }
    if (record_file_) {
        // As the command line writes it; a stopped page waits a moment only
        // for another program's lock.
        done.recordLost = !appendRecordLine(*record_file_, record_.line(line, reason),
                                            [this] { return run_->stopRequested() && !current_seen_; },
                                            done.recordError);
    }
    return done;
}
