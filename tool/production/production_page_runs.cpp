// The production page's runs: the looks at the bus, the checks before a run,
// the runs' events and ends, the stop and the close.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QTimer>

#include <chrono>

#include "dfu_face_dlg.h"
#include "dfu_program.h"
#include "engine/update_engine.h"
#include "fun.h"
#include "gol.h"
#include "hid_device_list.h"
#include "main_dlg.h"
#include "plug_tracker.h"
#include "production_page.h"
#include "record_file.h"
#include "text_ids.h"

namespace {

// The records' text without markup, each record's title and details in a row.
QString plainOf(const std::vector<FaceLogRecord>& records) {
    // For example, a record titled "Open" with one detail span " <b>failed</b>" becomes "Open
    // failed". A record that strips to nothing adds no extra space.
    QStringList parts;
    for (const FaceLogRecord& r : records) {
        QString line = r.title;
        for (const FaceLogSpan& s : r.detail)
            line += s.text;
        line = QTextDocumentFragment::fromHtml(line).toPlainText().trimmed();
        if (!line.isEmpty())
            parts << line;
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// Abandoning first bumps the generation, so tasks the workers still queue are dropped. Destroying
// each slot's run then joins its worker.
ProductionPage::~ProductionPage() {
    abandonRuns();
    slots_.clear();  // joins the abandoned workers
}

// Hiding stops the timer only when no run goes and Auto is off. Runs and Auto depend on the looks
// to see devices come and go and to start queued plug-ins.
void ProductionPage::setWatching(bool on) {
    if (on) {
        look();
        look_timer_->start(LOOK_EVERY_MS);
    } else if (!runsGoing() && !autoOn()) {
        look_timer_->stop();
    }
}

// The devices listed are those matching the DFU page's vid, pid and filter. The plug queue
// compares them with its last look and reports which were plugged in and which were unplugged.
void ProductionPage::look() {
    if (!dfu_)
        return;
    const FaceSettings& s = dfu_->settings();
    const RunRequest base = s.runRequest();
    HidDeviceList list(base.vid, base.pid, base.filter);
    list.findDevice();
    const PlugQueue::Change change = plugs_.look(list.entries());
    bool placed = false;
    for (const DeviceEntry& e : change.unplugged) {
        auto it = slots_.find(PlugTracker::keyOf(e));
        // An unplugged device whose run still goes keeps its slot and tile until the run ends.
        if (it == slots_.end() || it->second.run)
            continue;
        // Its result goes with it.
        it->second.tile->deleteLater();
        slots_.erase(it);
        placed = true;
    }
    for (const DeviceEntry& e : list.entries()) {
        const std::string key = PlugTracker::keyOf(e);
        // operator[] makes an empty slot for a new key, and its null tile marks it as new below.
        Slot& slot = slots_[key];
        const bool plugged = std::any_of(change.plugged.begin(), change.plugged.end(),
                                         [&](const DeviceEntry& p) {
                                             return PlugTracker::keyOf(p) == key;
                                         });
        if (!slot.tile) {
            slot.tile = new ProductionTile(tiles_box_);
            slot.tile->setLogCaption(gol.str(txt::PROD_LOG_STR));
            ProductionTile* tile = slot.tile;
            connect(tile, &ProductionTile::log_requested, this, [this, tile] { openLog(tile); });
            slot.tile->showState(ProductionTile::State::Idle, gol.str(txt::PROD_WAITING_STR),
                                 false);
            placed = true;
        } else if (plugged && !slot.run) {
            // Plugged in anew after it was gone: the last result is not this board's.
            slot.log.clear();
            slot.tile->showProgress(0);
            slot.tile->showVersions(QString());
            slot.tile->showState(ProductionTile::State::Idle, gol.str(txt::PROD_WAITING_STR),
                                 false);
        }
        slot.present = true;
        // While a run goes, the slot keeps the entry the run started with unless the device was
        // plugged in anew.
        if (!slot.run || plugged)
            slot.entry = e;
        showDevice(slot);
    }
    // The grid is rebuilt only when a tile was added or removed.
    if (placed)
        placeTiles();
    if (autoOn())
        startQueued();
}

// Checks run in order and the first failing stage gives the text: the settings' issues for an
// update (all joined), then a loaded image, then a change on disk, then the engine's transfer
// check. Empty means a run may start.
QString ProductionPage::refusal() {
    QStringList reasons;
    const FaceSettings& s = dfu_->settings();
    for (const FaceSettingIssue& issue : s.issuesFor(FaceOperation::Update))
        reasons << faceSettingIssueText(issue, *gol.language);
    if (!reasons.isEmpty())
        return reasons.join(QLatin1Char(' '));
    DfuProgram* image = dfu_->dfu_program.get();
    if (!image || !image->isExist())
        return gol.str(txt::NO_LOAD_UDF_PROGRAM_STR);
    switch (image->checkFileChanged()) {
        case 1:
            // Changed on disk: loaded anew and checked, as the DFU page does.
            if (!dfu_->reloadProgramFile())
                return gol.str(txt::DFU_PROGRAM_CHANGE_STR) + ' ' + gol.str(txt::LOAD_FAIL_STR);
            break;
        case -1:
            // -1 asks the user whether to go on. Declining, or having no main dialog to ask with,
            // refuses the run.
            if (!gol.main_dlg ||
                !gol.main_dlg->viewMessageBox(gol.str(txt::DFU_PROGRAM_CHANGE_STR), MSG_MODE_YES_NO,
                                              QMessageBox::Question,
                                              gol.str(txt::DUF_PROGRAM_LOSE_STR)))
                return gol.str(txt::DFU_PROGRAM_CHANGE_STR);
            break;
        default:
            break;
    }
    // A reload may have changed the file's name or version, so the image label is redrawn.
    showImage();
    // The engine's own check of the transfer's settings for this image.
    const RunRequest base = s.runRequest();
    const SettingsError refused = UpdateEngine::checkTransfer(base.config, image->file_datas.size());
    if (refused == SettingsError::None)
        return QString();
    // A settings step result is built as the engine would report it, so the refusal reads like the
    // DFU log's line. The value reported is the interval for an Interval error and the sector size
    // otherwise.
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::Settings;
    e.outcome = StepOutcome::InvalidSettings;
    e.settingsError = refused;
    e.fileSize = uint32_t(image->file_datas.size());
    e.sectors = UpdateEngine::sectorsFor(image->file_datas.size(), base.config.sectorSize);
    e.settingValue = refused == SettingsError::Interval ? base.config.transferIntervalMs
                                                        : base.config.sectorSize;
    return plainOf(faceLogLinesOf(e, *gol.language, QString()));
}

bool ProductionPage::startAll() {
    // An empty refusal also hides any earlier message.
    const QString why = refusal();
    showMessage(why);
    if (!why.isEmpty())
        return false;
    // Looking first gives slots to devices plugged in since the timer's last look. The result is
    // true even when some starts fail.
    look();
    std::vector<DeviceEntry> idle;
    for (auto& [key, slot] : slots_)
        if (slot.present && !slot.run)
            idle.push_back(slot.entry);
    for (const DeviceEntry& e : idle)
        startRun(e);
    return true;
}

void ProductionPage::startQueued() {
    // Refusal is checked only when a plug-in waits, so an idle Auto page prompts nothing.
    if (!plugs_.hasQueued())
        return;
    const QString why = refusal();
    if (!why.isEmpty()) {
        // Refused once, not once per plug-in.
        auto_check_->setChecked(false);
        showMessage(why);
        return;
    }
    while (plugs_.hasQueued()) {
        const DeviceEntry e = plugs_.startNext();
        // A start that fails is ended in the queue at once, as onEnd does for a finished run.
        if (!startRun(e))
            plugs_.end(PlugTracker::keyOf(e));
    }
}

bool ProductionPage::startRun(const DeviceEntry& entry) {
    const std::string key = PlugTracker::keyOf(entry);
    Slot& slot = slots_[key];
    // A slot made just now by operator[] has no tile and is refused, as is a slot whose run
    // already goes.
    if (slot.run || !slot.tile)
        return false;
    const DfuProgram& image = *dfu_->dfu_program;
    // One RecordImage is shared by every run of the same image. It is rebuilt when missing, when
    // it has no hash, or when its version differs from the loaded image's.
    if (!record_image_ || record_image_->sha256.empty() ||
        record_image_->version != RecordImage::of(image.file_path, image).version)
        record_image_ = std::make_shared<const RecordImage>(RecordImage::of(image.file_path, image));
    RunRequest request = dfu_->settings().runRequest();
    request.image = image;
    plugs_.start(entry);
    slot.entry = entry;
    slot.log.clear();
    slot.log_number = 1;
    slot.tile->showProgress(0);
    slot.tile->showVersions(QString());
    slot.tile->showState(ProductionTile::State::Running, gol.str(faceStepTitleId(EngineStep::Open)),
                         false);
    // The generation is captured now: abandonRuns bumps it, so whatever this run posts after being
    // abandoned is dropped.
    const uint64_t generation = generation_;
    slot.run = std::make_unique<ProductionRun>(
        entry, std::move(request), record_image_, record_.get(), postFor(key, generation),
        [this, key](const EngineEvent& e) { onEvent(key, e); },
        [this, key](const ProductionEnd& end) { onEnd(key, end); });
    // If the run can't start, the queue entry is ended and the tile shows Failed. No counter
    // changes and runs_ never holds the key.
    if (!slot.run->start()) {
        slot.run.reset();
        plugs_.end(key);
        slot.tile->showState(ProductionTile::State::Failed, gol.str(txt::DEVICE_OP_RUNNING_STR),
                             false);
        return false;
    }
    // Read before inserting, so runs_changed(true) fires only on the step from no runs to one.
    const bool was = runsGoing();
    runs_[key] = slot.run.get();
    // The timer starts even on a hidden page. setWatching(false) leaves it going while runs go.
    look_timer_->start(LOOK_EVERY_MS);
    if (!was)
        emit runs_changed(true);
    return true;
}

ProductionRun::Post ProductionPage::postFor(const std::string& key, uint64_t generation) {
    // The page abandons and joins its runs before it goes: nothing is posted
    // to a page being destroyed; tasks of abandoned runs are dropped.
    return [this, key, generation](std::function<void()> task) {
        // Workers call the returned function on their own thread; a queued invokeMethod carries
        // the task to the page's thread. Once onEnd erases the key, or abandonRuns clears runs_,
        // that run's later tasks are dropped.
        QMetaObject::invokeMethod(
            this,
            [this, key, generation, task = std::move(task)] {
                if (generation == generation_ && runs_.count(key))
                    task();
            },
            Qt::QueuedConnection);
    };
}

void ProductionPage::onEvent(const std::string& key, const EngineEvent& e) {
    Slot& slot = slots_[key];
    std::vector<FaceLogRecord> lines = faceLogLinesOf(e, *gol.language, Fun::getLocalTime());
    // Every event's log lines are kept in the slot for openLog, whatever the event's kind.
    slot.log.insert(slot.log.end(), lines.begin(), lines.end());
    switch (e.kind) {
        case EngineEventKind::Progress:
            slot.tile->showProgress(e.progress);
            break;
        case EngineEventKind::StepStarted:
            // Once a stop is requested, step titles no longer overwrite the tile's state.
            if (!slot.run->stopRequested())
                slot.tile->showState(ProductionTile::State::Running,
                                     gol.str(faceStepTitleId(e.step)), false);
            break;
        default:
            break;
    }
}

void ProductionPage::onEnd(const std::string& key, const ProductionEnd& end) {
    Slot& slot = slots_[key];
    // The key leaves runs_ before the join. The queue then decides whether the device is still
    // plugged in, so a device unplugged mid-run is skipped by startAll.
    runs_.erase(key);
    slot.run.reset();  // joins: the worker returns right after its end
    plugs_.end(key);
    slot.present = plugs_.isPresent(key);
    switch (end.result) {
        case ProductionEnd::Result::Updated:
            ++updated_;
            break;
        case ProductionEnd::Result::Failed:
            ++failed_;
            break;
        case ProductionEnd::Result::Current:
            ++current_;
            break;
        // A stopped run counts toward no total.
        case ProductionEnd::Result::Stopped:
            break;
    }
    showEnd(slot, end);
    showCounters();
    if (!runsGoing())
        emit runs_changed(false);
}

void ProductionPage::showEnd(Slot& slot, const ProductionEnd& end) {
    const QString before = QString::fromStdString(end.before);
    const QString after = QString::fromStdString(end.after);
    if (!before.isEmpty() || !after.isEmpty())
        slot.tile->showVersions((before.isEmpty() ? QStringLiteral("?") : before) +
                                (after.isEmpty() ? QString() : QStringLiteral(" → ") + after));
    QString text;
    ProductionTile::State state = ProductionTile::State::Failed;
    switch (end.result) {
        case ProductionEnd::Result::Updated:
            state = ProductionTile::State::Updated;
            text = gol.str(txt::PROD_UPDATED_STR);
            slot.tile->showProgress(100);
            break;
        case ProductionEnd::Result::Current:
            state = ProductionTile::State::Current;
            text = gol.str(txt::PROD_CURRENT_STR);
            slot.tile->showProgress(0);
            break;
        case ProductionEnd::Result::Stopped:
            state = ProductionTile::State::Stopped;
            text = gol.str(txt::PROD_STOPPED_STR);
            slot.tile->showProgress(0);
            break;
        case ProductionEnd::Result::Failed: {
            slot.tile->showProgress(0);
            // Without a failed step, the failure is shown against the Open step, with an empty
            // reason.
            const EngineStep step = end.stepFailed ? end.failed.step : EngineStep::Open;
            const QString reason =
                end.stepFailed ? plainOf(faceLogLinesOf(end.failed, *gol.language, QString()))
                               : QString();
            text = gol.str(txt::PROD_FAILED_STR).arg(gol.str(faceStepTitleId(step)), reason);
            break;
        }
    }
    // A record line that couldn't be written is reported after the result, with the file's error.
    if (end.recordLost)
        text += ' ' + gol.str(txt::PROD_RECORD_LOST_STR).arg(QString::fromStdString(end.recordError));
    slot.tile->showState(state, text, true);
}

void ProductionPage::stopAll() {
    // Unchecking Auto first keeps the next look from starting queued plug-ins. Each run is only
    // asked to stop; its end still comes through onEnd.
    auto_check_->setChecked(false);
    for (auto& [key, run] : runs_)
        run->requestStop();
}

void ProductionPage::setAuto(bool on) {
    // A call from code whose value differs from the box sets the box. The toggled signal then
    // calls back with a matching value, and that call does the work.
    if (auto_check_->isChecked() != on) {
        auto_check_->setChecked(on);  // comes back here
        return;
    }
    if (on) {
        showMessage(QString());
        // Turning Auto on looks at once, and the look starts what is queued. Turning it off leaves
        // the timer running.
        look_timer_->start(LOOK_EVERY_MS);
        look();
    }
}

bool ProductionPage::autoOn() const {
    return auto_check_->isChecked();
}

bool ProductionPage::stopAndWaitForRuns(int timeoutMs) {
    stopAll();
    // The workers never wait for this thread: blocking here cannot stall them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<ProductionRun*> going;
    for (auto& [key, run] : runs_)
        going.push_back(run);
    bool all = true;
    for (ProductionRun* run : going) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        all = run->waitFinished(int(std::max<int64_t>(0, left.count()))) && all;
    }
    // Their ends (and record lines, written by the workers) are shown.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return all && !runsGoing();
}

void ProductionPage::abandonRuns() {
    // With runs_ cleared as well, every task still queued fails postFor's check. No counter
    // changes and runs_changed is not emitted.
    ++generation_;  // what they queued is dropped
    for (auto& [key, slot] : slots_)
        if (slot.run)
            slot.run->abandon();
    runs_.clear();
}
