/*
 * Keeps the state behind the status line and formats it on demand. The page calls beginDeviceRun()
 * or beginExport(), feeds each run event to follow(), and calls end() when the run is over. text()
 * then reads only the fields that matter for the current kind. During a device run, follow() moves
 * the step, the version area and the download percent forward. It also replaces the selected
 * device name with the interface that the open step reports.
 */
#include "face_status.h"

#include <algorithm>

#include "face_log_lines.h"
#include "language_control.h"
#include "text_ids.h"

void FaceStatus::beginDeviceRun(const QString& device) {
    kind_ = Kind::DeviceRun;
    device_ = device;
    // The port is known only once an open step succeeds, so a previous run's port must not show.
    port_.clear();
    file_.clear();
    step_ = EngineStep::Open;  // every device run opens its interface first
    area_ = 0;
    download_percent_ = -1;
}

void FaceStatus::beginExport(const QString& file) {
    kind_ = Kind::Export;
    device_.clear();
    port_.clear();
    file_ = file;
    download_percent_ = -1;
}

void FaceStatus::follow(const EngineEvent& e) {
    // Events still queued after end(), or arriving during an export, change nothing.
    if (kind_ != Kind::DeviceRun)
        return;
    switch (e.kind) {
        case EngineEventKind::StepStarted:
            step_ = e.step;
            area_ = e.area;
            // A new step starts without a percent, so the download's last figure never shows
            // beside a later step.
            download_percent_ = -1;
            break;
        case EngineEventKind::StepResult:
            // The interface the run opened, which need not be the selected one.
            if (e.step == EngineStep::Open && e.outcome == StepOutcome::Success &&
                !e.deviceName.empty()) {
                device_ = QString::fromStdString(e.deviceName);
                port_ = QString::fromStdString(e.devicePort);
            }
            break;
        case EngineEventKind::Progress:
            // Bytes are counted when acknowledged; the total is known from the start.
            if (step_ == EngineStep::Download && e.bytesTotal > 0)
                download_percent_ =
                    int(std::min<uint64_t>(e.bytesSent, e.bytesTotal) * 100 / e.bytesTotal);
            break;
        case EngineEventKind::LogStart:
        case EngineEventKind::DeviceSelected:
        case EngineEventKind::Version:
        case EngineEventKind::StopDeferred:
        case EngineEventKind::Result:
        case EngineEventKind::Finished:
            break;
    }
}

void FaceStatus::end() {
    kind_ = Kind::Idle;
    device_.clear();
    port_.clear();
    file_.clear();
    download_percent_ = -1;
}

QString FaceStatus::text(const LanguageControl& texts) const {
    switch (kind_) {
        case Kind::Idle:
            break;
        case Kind::Export:
            // The export line uses only file_; step_ and area_ keep whatever the last device run
            // left.
            return texts.getStr(txt::STATUS_EXPORT_STR).arg(file_);
        case Kind::DeviceRun: {
            QString step =
                step_ == EngineStep::ReadVersionArea
                    ? texts.getStr(txt::READ_STR) + ' ' +
                          (area_ == 0 ? QStringLiteral("Controller") : QStringLiteral("App"))
                    : texts.getStr(faceStepTitleId(step_));
            if (download_percent_ >= 0)
                step += QStringLiteral(" %1%").arg(download_percent_);
            QString device = device_;
            // The cut keeps the name at 40 characters: a 45-character name becomes its first 39
            // and an ellipsis.
            if (device.size() > MAX_DEVICE_CHARS)
                device = device.left(MAX_DEVICE_CHARS - 1) + QChar(0x2026);
            // Without a name the line is the step alone; without a port, the text form that leaves
            // the port out.
            if (device.isEmpty())
                return step;
            if (port_.isEmpty())
                return texts.getStr(txt::STATUS_RUN_NO_PORT_STR).arg(device, step);
            return texts.getStr(txt::STATUS_RUN_STR).arg(device, port_, step);
        }
    }
    return texts.getStr(txt::STATUS_IDLE_STR);
}
