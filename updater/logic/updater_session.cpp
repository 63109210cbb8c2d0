/*
 * Drives the updater window's work on the window thread: it lists HID devices for the view, starts
 * one DeviceRun worker for an update or for a version read, and turns the runs' events into log
 * records, progress and state for the view. A worker's events reach onRunEvent only as tasks
 * posted through the view; each task checks a weak reference to alive_ and, for an update, a
 * generation number, so events of a stopped run or of a destroyed session are dropped. A stopped
 * update moves into retired_, joined at the next start or at destruction, so stopping never waits
 * for the worker.
 */
#include "updater_session.h"

#include "texts.h"

UpdaterSession::UpdaterSession(const updater_file::Loaded& loaded, UpdaterView& view)
    : loaded_(loaded), view_(view) {
    // The payload's settings; a filter of 64 bytes or more leaves "&MI_02".
    const payload::Settings& s = loaded_.settings;
    // VID and PID are narrowed to 16 bits here just as in requestFor, so the window's list and a
    // run look for the same devices.
    list_.setHidDeviceId(uint16_t(s.usb_vid), uint16_t(s.usb_pid), s.usb_filter);
}

UpdaterSession::~UpdaterSession() {
    // The generation is bumped first, so any update task still queued fails isCurrent. Each run is
    // then asked to abandon before the resets join the workers, and clearing retired_ joins the
    // stopped ones.
    ++generation_;
    if (update_run_)
        update_run_->abandon();
    if (version_run_)
        version_run_->abandon();
    update_run_.reset();
    version_run_.reset();
    retired_.clear();
}

// The update is checked first, but the two never exist together: startUpdate refuses while
// versions are read, and readVersions needs both slots empty.
UpdaterState UpdaterSession::state() const {
    if (update_run_)
        return UpdaterState::Updating;
    if (version_run_)
        return UpdaterState::ReadingVersions;
    return UpdaterState::Idle;
}

void UpdaterSession::refreshDevices() {
    list_.findDevice();
    // An empty list from a HID layer that cannot start would look like a
    // bus without devices: the log says why, once.
    std::string why;
    // The probe runs only while the reason has not been logged and only when the list came back
    // empty, so a bus that merely has no devices costs one check per refresh.
    if (!hid_failure_told_ && list_.entries().empty() && !HidDeviceList::hidLayerStarts(why)) {
        hid_failure_told_ = true;
        view_.appendLog(hidUnavailableLine(why));
    }
    std::vector<std::string> names;
    for (const DeviceEntry& d : list_.entries()) {
        // Unnamed entries are left out, so the indexes the view shows count named entries only.
        if (!d.name.empty())
            names.push_back(d.name);
    }
    // A selection past the new, shorter list falls back to the first entry: selected_ 3 with two
    // names becomes 0. With no names the view gets -1, while selected_ stays 0.
    if (selected_ >= int(names.size()))
        selected_ = 0;
    view_.showDevices(names, names.empty() ? -1 : selected_);
}

void UpdaterSession::chooseDevice(int index) {
    // Stored without a range check; the next refreshDevices clamps it, and requestFor hands it to
    // the run as selectedIndex.
    selected_ = index;
}

void UpdaterSession::startOrStop() {
    if (update_run_)
        stopUpdate();
    else
        startUpdate();
}

void UpdaterSession::close() {
    // Only an update is stopped here; a running version read is left to the destructor.
    if (update_run_)
        stopUpdate();
}

RunRequest UpdaterSession::requestFor(RunKind kind) const {
    const payload::Settings& s = loaded_.settings;
    RunRequest r;
    // An update carries the loaded image; a version read carries only the function to run.
    if (kind == RunKind::Update) {
        r.kind = RunRequest::Kind::Update;
        r.image = loaded_.image;
    } else {
        r.kind = RunRequest::Kind::Function;
        r.function = DeviceFunction::ReadVersions;
    }
    r.vid = uint16_t(s.usb_vid);
    r.pid = uint16_t(s.usb_pid);
    r.filter = s.usb_filter;
    r.policy = EnginePolicy::updater();
    // The buffer size and interval are passed as int without checks here; whether zero or a
    // negative value is accepted is up to the run.
    r.config.sectorSize = int(s.device_buff_size);
    r.config.transferIntervalMs = int(s.trans_wait);
    r.config.selectedIndex = selected_;
    return r;
}

bool UpdaterSession::startRun(RunKind kind) {
    // An abandoned worker ends within one read slice; joining here keeps a
    // new run from finding the interface still held by the old one.
    retired_.clear();
    // Only updates take a fresh generation. Version reads use 0, since isCurrent ignores the
    // generation for them.
    const uint64_t gen = kind == RunKind::Update ? ++generation_ : 0;
    // The tasks hold only a weak reference, so a task left in the view's queue after the session
    // is gone finds it expired and does nothing.
    std::weak_ptr<int> alive = alive_;
    // Queued: the worker never waits for the window, and the window drops
    // what a stopped run sent before it noticed the stop.
    auto sink = [this, alive, kind, gen](const EngineEvent& e) {
        // The event is captured by value, so the task still has its data when it runs later on the
        // window thread.
        view_.post([this, alive, kind, gen, e] {
            if (alive.lock())
                onRunEvent(kind, gen, e);
        });
    };
    // The open step re-listed its devices: the window's list follows.
    auto relisted = [this, alive, kind, gen] {
        view_.post([this, alive, kind, gen] {
            // A relisting from a stopped update is dropped too, so an old run cannot replace the
            // list the window now shows.
            if (alive.lock() && isCurrent(kind, gen))
                refreshDevices();
        });
    };
    auto run = std::make_unique<DeviceRun>(requestFor(kind), sink, relisted);
    // A run that cannot start is destroyed here and neither run slot changes.
    if (!run->start())
        return false;  // no worker: the state stays idle
    (kind == RunKind::Update ? update_run_ : version_run_) = std::move(run);
    // The state is shown only after the run is stored, because state() reads the run slots.
    view_.showState(state());
    return true;
}

void UpdaterSession::startUpdate() {
    // A start while versions are being read is ignored.
    if (version_run_)
        return;
    // Cleared so that resetProgress at the end of this run reports nothing left over from the
    // previous one.
    progress_ = 0;
    in_restart_wait_ = false;
    startRun(RunKind::Update);
}

void UpdaterSession::readVersions() {
    if (!version_run_ && !update_run_)
        startRun(RunKind::ReadVersions);
}

void UpdaterSession::stopUpdate() {
    // Bumped before the run moves away, so its events already queued in the view fail isCurrent
    // and are dropped.
    ++generation_;
    update_run_->abandon();
    // Read before the move; it decides which stop lines the log gets.
    const bool opened = update_run_->deviceOpened();
    // Not joined here: the worker may still be inside a read slice. The next startRun or the
    // destructor joins it.
    retired_.push_back(std::move(update_run_));
    for (const DfuLogRecord& r : stopLines(opened))
        view_.appendLog(r);
    resetProgress();
    view_.showState(state());
}

bool UpdaterSession::isCurrent(RunKind kind, uint64_t generation) const {
    // An update task is current only while an update run exists and the task carries the current
    // generation; a version task only needs a version run to exist.
    if (kind == RunKind::Update)
        return update_run_ && generation == generation_;
    return version_run_ != nullptr;
}

void UpdaterSession::onRunEvent(RunKind kind, uint64_t generation, const EngineEvent& e) {
    if (!isCurrent(kind, generation))
        return;  // a stopped run
    switch (e.kind) {
        case EngineEventKind::Progress:
            // Only an update's percent is kept for resetProgress; a version read moves the bar
            // without changing progress_.
            if (kind == RunKind::Update)
                progress_ = e.progress;
            view_.showProgress(e.progress);
            return;
        case EngineEventKind::DeviceSelected:
            view_.selectDevice(e.deviceIndex);
            return;
        case EngineEventKind::Finished:
            // No log lines for Finished: runEnded destroys the run, so it is the last thing done
            // for this event.
            runEnded(kind);
            return;
        case EngineEventKind::StepStarted:
            if (kind == RunKind::Update)
                in_restart_wait_ = e.step == EngineStep::WaitRestart;
            break;
        case EngineEventKind::LogStart:
        case EngineEventKind::StepResult:
        case EngineEventKind::Version:
        case EngineEventKind::Result:
        case EngineEventKind::StopDeferred:
            break;
    }
    // Every event that reaches here, StepStarted included, becomes log records stamped with the
    // local time.
    for (const DfuLogRecord& r : logLinesOf(e, localTimeText()))
        view_.appendLog(r);
    // A failed update result resets the bar after its log lines, so the stopped-at line follows
    // the failure.
    if (kind == RunKind::Update && e.kind == EngineEventKind::Result && !e.ok)
        resetProgress();
}

void UpdaterSession::resetProgress() {
    // In the restart wait the bar's percent is not the update's, so the log names the wait instead
    // of a number. Otherwise a line is logged only if progress was made: 37 gives
    // TXT_PROGRESS_STOPPED with %1 replaced by 37.
    if (in_restart_wait_) {
        DfuLogRecord r;
        r.text = getText(TXT_PROGRESS_STOPPED_IN_WAIT);
        r.color = logcolor::grey;
        r.lineBreak = true;
        view_.appendLog(r);
    } else if (progress_ > 0) {
        std::string text = getText(TXT_PROGRESS_STOPPED);
        const std::string percent = std::to_string(progress_);
        // Only the first %1 is replaced; a text without one is logged unchanged.
        const size_t at = text.find("%1");
        if (at != std::string::npos)
            text.replace(at, 2, percent);
        DfuLogRecord r;
        r.text = text;
        r.color = logcolor::grey;
        r.lineBreak = true;
        view_.appendLog(r);
    }
    progress_ = 0;
    in_restart_wait_ = false;
    view_.showProgress(0);
}

void UpdaterSession::runEnded(RunKind kind) {
    // Joins: the worker returns right after its last event.
    if (kind == RunKind::Update)
        update_run_.reset();
    else
        version_run_.reset();
    // Once the run slot is reset, the view gets the state without this run: Idle once no run is
    // left.
    view_.showState(state());
}
