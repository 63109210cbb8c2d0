// The page's runs: the update's start and stop on one button, the run the
// page follows and the events it renders, and the end of a run.
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <chrono>

#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "dfu_usb_com.h"
#include "face_enable.h"
#include "font.h"
#include "fun.h"
#include "gol.h"
#include "hid_device_control.h"
#include "text_ids.h"

FaceRun::Post DfuFaceDlg::postFor(uint64_t generation) {
    // The page abandons its runs before it goes, so no worker posts to a page
    // being destroyed; a task of an earlier run is dropped.
    return [this, generation](std::function<void()> task) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, task = std::move(task)] {
                if (generation == run_generation_)
                    task();
            },
            Qt::QueuedConnection);
    };
}

bool DfuFaceDlg::startDeviceRun(RunRequest request, FaceRunState state) {
    return startRun(
        [this, &request](FaceRun::Post post) {
            return FaceRun::device(
                std::move(request), std::move(post),
                [this](const EngineEvent& e) { showRunEvent(e); },
                // The run's open step listed its devices anew: the page's list follows.
                [this] { findUsbDeviceView(); });
        },
        state);
}

bool DfuFaceDlg::startRun(const std::function<std::unique_ptr<FaceRun>(FaceRun::Post)>& make,
                          FaceRunState state) {
    // The previous workers ended or were abandoned (ending within one read
    // slice); joined here, so that this run never finds their interface held.
    // A stopped one that still leaves DFU mode gives way to the new run.
    if (abandoned_)
        abandoned_->abandon();
    abandoned_.reset();
    run_.reset();
    std::unique_ptr<FaceRun> run = make(postFor(++run_generation_));
    if (!run->start())
        return false;
    run_ = std::move(run);
    showRunState(state, update_status_);
    return true;
}

void DfuFaceDlg::selectUsedDevice(const std::string& path) {
    // The run's own list and the page's were made apart: match by path.
    const auto& entries = deviceList().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path == path) {
            emit updated_device_selected(int(i));
            return;
        }
    }
}

bool DfuFaceDlg::refuseWhileBusy() {
    if (!workerBusy())
        return false;
    printLogView(Font::formatColor(gol.str(txt::DEVICE_OP_RUNNING_STR), QColor(200, 0, 0)));
    return true;
}

bool DfuFaceDlg::refuseForSettings(FaceOperation op) {
    const std::vector<FaceSettingIssue> issues = settings_.issuesFor(op);
    if (issues.empty())
        return false;
    QStringList reasons;
    for (const FaceSettingIssue& issue : issues)
        reasons << faceSettingIssueText(issue, *gol.language);
    if (op == FaceOperation::Update) {
        // Ends as the engine's refusal of a negative interval does.
        appendLog(faceRefusedUpdateLines(*gol.language, Fun::getLocalTime(), reasons));
        setProgressView(0);
        showRunState(FaceRunState::Idle, -1);
        return true;
    }
    printLogView(QString(), true);
    for (const QString& reason : reasons)
        printLogView(Font::formatColor(reason.toHtmlEscaped(), QColor(200, 0, 0)));
    return true;
}

void DfuFaceDlg::abandonWorker() {
    ++run_generation_;  // what it queued is dropped
    if (abandoned_)
        abandoned_->abandon();
    if (run_) {
        run_->abandon();
        abandoned_ = std::move(run_);
    }
    if (run_state_ != FaceRunState::Idle)
        showRunState(FaceRunState::Idle, update_status_);
}

bool DfuFaceDlg::workersRunning() {
    for (FaceRun* run : {run_.get(), abandoned_.get()})
        if (run && !run->waitFinished(0))
            return true;
    return false;
}

bool DfuFaceDlg::stopAndWaitForWorkers(int timeoutMs) {
    if (run_state_ == FaceRunState::Updating) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (run_state_ == FaceRunState::Updating)
            stopUpdate();
    }
    // The workers never wait for this thread: blocking here cannot stall them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (FaceRun* run : {run_.get(), abandoned_.get()}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (run && !run->waitFinished(int(std::max<int64_t>(0, left.count()))))
            return false;
    }
    return true;
}

void DfuFaceDlg::showRunState(FaceRunState state, int status) {
    const FaceRunState was = run_state_;
    run_state_ = state;
    update_status_ = status;
    // The status line follows the run the page shows: an update that shows
    // its result is over there, while its worker still closes.
    const bool running = state == FaceRunState::Updating || state == FaceRunState::Function;
    if (running && state != was) {
        if (state == FaceRunState::Function && function_cmd == OUTPUT_DFU_FUN)
            status_.beginExport(output_exe_path);
        else
            status_.beginDeviceRun(settings_.usb_device);
    } else if (!running) {
        status_.end();
    }
    showStatus();
    if (state == FaceRunState::Updating || was == FaceRunState::Updating)
        setFaceEnable(FACE_MODE_UPDATE, state != FaceRunState::Updating);
    if (was == FaceRunState::Function && state != FaceRunState::Function)
        setFunRunEnable(function_cmd, true);
    if (state == FaceRunState::Function && was != FaceRunState::Function)
        setFunRunEnable(function_cmd, false);
    updateStartButtonView();
    updateResultView();
}

void DfuFaceDlg::showRunEvent(const EngineEvent& e) {
    status_.follow(e);
    showStatus();
    switch (e.kind) {
        case EngineEventKind::LogStart:
            setProgressView(0);
            update_device_open_ = false;
            break;
        case EngineEventKind::Progress:
            setProgressView(e.progress);
            return;
        case EngineEventKind::DeviceSelected:
            selectUsedDevice(e.devicePath);
            return;
        case EngineEventKind::Finished:
            runEnded();
            return;
        case EngineEventKind::Result:
            update_status_ = e.ok ? 1 : -1;
            // A failure leaves no bar that could be read as progress; the
            // result line says where it ended.
            if (!e.ok) {
                ended_at_ = progressBar()->value();
                setProgressView(0);
            }
            break;
        case EngineEventKind::StepStarted:
            if (run_state_ == FaceRunState::Updating)
                in_restart_wait_ = e.step == EngineStep::WaitRestart;
            if (e.step == EngineStep::Close)
                update_device_open_ = false;
            break;
        case EngineEventKind::StepResult:
            if (e.step == EngineStep::Open)
                update_device_open_ = e.outcome == StepOutcome::Success;
            break;
        case EngineEventKind::Version:
            break;
        case EngineEventKind::StopDeferred:
            // The page's stop abandons its run at once: what the stopped
            // worker still reports is not shown.
            return;
    }
    appendLog(faceLogLinesOf(e, *gol.language, Fun::getLocalTime()));
    if (e.kind != EngineEventKind::Result)
        return;
    // The result ends the update as the page shows it; the worker still closes.
    showRunState(run_state_ == FaceRunState::Updating ? FaceRunState::Ending : run_state_,
                 update_status_);
}

void DfuFaceDlg::runEnded() {
    run_.reset();  // joins: the worker returns right after its last event
    if (run_state_ != FaceRunState::Idle)
        showRunState(FaceRunState::Idle, update_status_);
}

void DfuFaceDlg::startOrStopClicked() {
    if (run_state_ == FaceRunState::Updating) {
        // What the worker reported before the stop shows before the stop's line.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (run_state_ == FaceRunState::Updating)
            stopUpdate();
        return;
    }
    printLogView(QString(), true);
    clearResultView();
    // A worker the page stopped waiting for still holds the device.
    if (refuseWhileBusy() || refuseForSettings(FaceOperation::Update) || !checkStartAllow())
        return;
    update_device_open_ = false;
    startUpdate();
}

void DfuFaceDlg::startUpdate() {
    RunRequest request = settings_.runRequest();
    request.kind = RunRequest::Kind::Update;
    request.image = *dfu_program;
    startDeviceRun(std::move(request), FaceRunState::Updating);
}

void DfuFaceDlg::stopUpdate() {
    ended_at_ = progressBar()->value();
    // The page answers at once: nothing of the stopped run follows its stop
    // lines. The worker still leaves DFU mode and closes the interface it
    // owns, unseen (the lines announce the close); the next operation
    // abandons and joins it first.
    appendLog(faceStopLines(*gol.language, update_device_open_, ended_at_, in_restart_wait_));
    update_device_open_ = false;
    ++run_generation_;
    if (run_) {
        run_->requestStop();
        if (abandoned_)
            abandoned_->abandon();
        abandoned_ = std::move(run_);
    }
    setProgressView(0);
    showRunState(FaceRunState::Idle, -2);
}
