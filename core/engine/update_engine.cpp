#include "engine/update_engine.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "dfu_usb_com.h"

namespace {

using C = DfuUsbCom;

bool ok(int r) {
    return r >= 1;
}

}  // namespace

UpdateEngine::UpdateEngine(DfuTransport& transport, EngineObserver& observer,
                           const EnginePolicy& policy, const EngineConfig& config)
    : transport_(transport), observer_(observer), policy_(policy), config_(config) {
    relist = [this] { transport_.findDevices(); };
}

bool UpdateEngine::checkConfig(const EngineConfig& config, std::string* why) {
    // A sector size of 0 or less would never complete a sector.
    if (config.sectorSize <= 0) {
        if (why)
            *why = "the device buffer size must be greater than 0";
        return false;
    }
    if (config.transferIntervalMs < 0) {
        if (why)
            *why = "the transfer interval must not be negative";
        return false;
    }
    return true;
}

// ---- events ---------------------------------------------------------------

int64_t UpdateEngine::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run_start_).count();
}

bool UpdateEngine::abandoned() const {
    return policy_.stop == EnginePolicy::StopRule::Abandon && stopRequested();
}

void UpdateEngine::emit(EngineEvent e) {
    if (abandoned())
        return;  // the front end has stopped listening
    e.elapsedMs = elapsedMs();
    if (e.kind != EngineEventKind::Progress)
        e.progress = progress_;
    observer_.onEvent(e);
}

void UpdateEngine::started(EngineStep s) {
    EngineEvent e;
    e.kind = EngineEventKind::StepStarted;
    e.step = s;
    emit(e);
}

void UpdateEngine::result(EngineStep s, StepOutcome o) {
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = s;
    e.outcome = o;
    emit(e);
}

void UpdateEngine::setProgress(int value) {
    value = std::clamp(value, 0, 100);
    if (value == progress_)
        return;
    progress_ = value;
    EngineEvent e;
    e.kind = EngineEventKind::Progress;
    e.progress = value;
    emit(e);
}

void UpdateEngine::beginRun(bool withTime) {
    run_start_ = Clock::now();
    EngineEvent e;
    e.kind = EngineEventKind::LogStart;
    e.withTime = withTime;
    progress_ = 0;
    emit(e);
    EngineEvent p;
    p.kind = EngineEventKind::Progress;
    p.progress = 0;
    emit(p);
}

bool UpdateEngine::keepGoing() const {
    return !stopRequested();
}

// ---- exchanges --------------------------------------------------------------

bool UpdateEngine::send(const Bytes& request) {
    // After an abandoning stop nothing more reaches the device.
    if (abandoned())
        return false;
    return transport_.send(request);
}

TransportReply UpdateEngine::exchange(const Bytes& request, int timeoutMs, int count) {
    if (!send(request))
        return TransportReply{0, {}};
    return transport_.read(timeoutMs, count);
}

int UpdateEngine::connectExchange() {
    TransportReply r = exchange(C::getConnectCmd(), C::REPLY_TIMEOUT_MS, policy_.connectReadBytes);
    if (r.status != 1)
        return r.status;
    return C::checkConnectReport(r.report) ? 1 : 2;
}

// ---- steps ------------------------------------------------------------------

std::vector<int> UpdateEngine::candidateOrder(int count) const {
    // The preferred entry first, then the others in list order.
    int first = -1;
    int skip = -1;
    if (policy_.candidates == EnginePolicy::Candidates::PreferredNameFirst) {
        for (int i = 0; i < count && !config_.preferredName.empty(); ++i) {
            if (transport_.deviceName(i) == config_.preferredName) {
                first = i;
                break;
            }
        }
        skip = first;
    } else {
        // An index outside the list stands for its last entry.
        const int sel = config_.selectedIndex;
        first = sel >= 0 && sel < count ? sel : count - 1;
        skip = sel;
    }
    std::vector<int> order;
    if (first >= 0)
        order.push_back(first);
    for (int i = 0; i < count; ++i) {
        if (i != skip)
            order.push_back(i);
    }
    return order;
}

bool UpdateEngine::isAllowedCandidate(int index, const std::string& path) const {
    if (path.empty())
        return false;
    if (!config_.onlyPreferred)
        return true;
    return (!config_.preferredName.empty() &&
            transport_.deviceName(index) == config_.preferredName) ||
           (!config_.preferredPath.empty() && path == config_.preferredPath);
}

int UpdateEngine::acceptOpened(const std::string& path) {
    if (policy_.restart == EnginePolicy::Restart::NewInterfaces)
        transport_.snapshotDevices(path);
    result(EngineStep::Open, StepOutcome::Success);
    return 1;
}

int UpdateEngine::openDevice() {
    started(EngineStep::Open);
    const int rounds = 2;
    for (int round = 0; round < rounds && !abandoned(); ++round) {
        bool lastOpenSucceeded = false;
        std::string lastPath;
        for (int i : candidateOrder(transport_.deviceCount())) {
            if (abandoned())
                break;
            const std::string path = transport_.devicePath(i);
            if (!isAllowedCandidate(i, path))
                continue;
            lastOpenSucceeded = transport_.open(path);
            if (!lastOpenSucceeded)
                continue;
            device_open_ = true;
            lastPath = path;
            const int answer = connectExchange();
            if (answer == 1 || (answer == 2 && policy_.anyReportAnswersConnect)) {
                if (i != config_.selectedIndex) {
                    EngineEvent e;
                    e.kind = EngineEventKind::DeviceSelected;
                    e.deviceIndex = i;
                    emit(e);
                }
                return acceptOpened(path);
            }
        }
        // The connection check that follows reports the missing answer.
        if (policy_.keepLastOpenedWhenSilent && lastOpenSucceeded)
            return acceptOpened(lastPath);
        if (round + 1 < rounds)
            relist();
    }
    // The updater counts an interface as its own only after a successful open step.
    if (policy_.keepLastOpenedWhenSilent)
        device_open_ = false;
    result(EngineStep::Open, StepOutcome::OpenFail);
    return 0;
}

int UpdateEngine::checkConnection() {
    started(EngineStep::CheckConnection);
    const int r = connectExchange();
    StepOutcome o;
    int res;
    if (r == 1) {
        o = StepOutcome::Success;
        res = 1;
    } else if (r == 2) {
        o = StepOutcome::UnknownDevice;
        res = policy_.anyReportAnswersConnect ? 1 : 0;
    } else if (r == -1) {
        o = StepOutcome::NoReply;
        res = -1;
    } else {
        o = policy_.failedCheckWriteIsUnknown ? StepOutcome::UnknownDevice : StepOutcome::CommFail;
        res = 0;
    }
    result(EngineStep::CheckConnection, o);
    return res;
}

int UpdateEngine::enterOrLeaveDfu(bool enter) {
    const EngineStep step = enter ? EngineStep::EnterDfu : EngineStep::LeaveDfu;
    const uint8_t enable = enter ? 0 : 1;
    started(step);
    TransportReply r =
        exchange(C::getSetMouseEnableCmd(enable), C::REPLY_TIMEOUT_MS, policy_.dfuModeReadBytes);
    const bool passed = r.status == 1 && C::checkSetMouseEnable(r.report, enable);
    result(step, passed ? StepOutcome::Success : StepOutcome::Fail);
    return passed ? 1 : (r.status == -1 ? -1 : 0);
}

int UpdateEngine::confirmImage() {
    started(EngineStep::ConfirmImage);
    const DfuProgramHead& h = image_->dfu_head;
    TransportReply r =
        exchange(C::getCheckVersionCmd(h.ih_load_addr, h.ih_ver.toBytes(),
                                       int64_t(image_->file_datas_size), image_->file_datas_crc32),
                 C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    auto [passed, area] =
        r.status == 1 ? C::checkCheckVersionReport(r.report) : std::make_pair(false, uint8_t(0));
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::ConfirmImage;
    e.outcome = passed ? StepOutcome::Success : StepOutcome::Fail;
    e.area = area;
    emit(e);
    return passed ? 1 : (r.status == -1 ? -1 : 0);
}

int UpdateEngine::startUpgrade() {
    started(EngineStep::Start);
    TransportReply first =
        exchange(C::getDFUStartCmd(), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    if (first.status != 1 || !C::checkDFUStartReport(first.report)) {
        result(EngineStep::Start, StepOutcome::SendFail);
        return first.status == -1 ? -1 : 0;
    }
    result(EngineStep::Start, StepOutcome::SendOk);
    TransportReply second = transport_.read(C::START_RESULT_TIMEOUT_MS, policy_.otherReadBytes);
    const bool passed = second.status == 1 && C::checkDFUStartResult(second.report);
    result(EngineStep::Start, passed ? StepOutcome::ExecOk : StepOutcome::ExecFail);
    return passed ? 1 : (second.status == -1 ? -1 : 0);
}

int UpdateEngine::downloadImage() {
    started(EngineStep::Download);
    const Bytes& data = image_->file_datas;
    const uint64_t S = data.size();
    const uint64_t B = uint64_t(config_.sectorSize);
    uint64_t position = 0;
    uint64_t acked = 0;
    int shown = 0;
    int status = S > 0 ? 1 : 0;
    bool stopped = false;

    while (position < S) {
        const size_t n = size_t(std::min<uint64_t>(C::DATAS_MAX_LEN, S - position));
        if (!send(C::getDFUTransferCmd(data.data() + position, n))) {
            status = 0;
            break;
        }
        position += n;
        uint64_t c = position / B;
        if (c > acked || position >= S) {
            // A final partial sector counts as one more.
            if (position >= S && c == acked)
                ++c;
            acked = c;
            const int p = int(position * 90 / S);
            if (p > shown) {
                raiseProgress(p - shown);
                shown = p;
            }
            TransportReply r = transport_.read(C::SECTOR_ACK_TIMEOUT_MS, policy_.otherReadBytes);
            if (r.status != 1 || !C::checkDFUTransferReport(r.report, uint32_t(c - 1))) {
                status = r.status == -1 ? -1 : 0;
                break;
            }
        } else if (config_.transferIntervalMs > 0) {
            // A busy wait keeps millisecond precision between reports.
            const auto until = Clock::now() + std::chrono::milliseconds(config_.transferIntervalMs);
            while (Clock::now() < until) {
            }
        }
        if (policy_.stop == EnginePolicy::StopRule::BetweenSteps && stopRequested()) {
            stopped = position < S;
            if (stopped)
                status = 0;
            break;
        }
    }
    if (stopped || abandoned())
        return 0;
    if (status == 1) {
        result(EngineStep::Download, StepOutcome::Success);
        return 1;
    }
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::Download;
    e.outcome = StepOutcome::Fail;
    e.fileSize = uint32_t(S);
    e.position = uint32_t(position);
    emit(e);
    return status;
}

int UpdateEngine::finishCheck() {
    started(EngineStep::Finish);
    TransportReply first =
        exchange(C::getDFUFinishCmd(), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    if (first.status != 1 || !C::checkDFUFinishReport(first.report)) {
        result(EngineStep::Finish, StepOutcome::SendFail);
        return first.status == -1 ? -1 : 0;
    }
    result(EngineStep::Finish, StepOutcome::SendOk);
    TransportReply second = transport_.read(C::FINISH_RESULT_TIMEOUT_MS, policy_.otherReadBytes);
    bool passed = false;
    if (second.status == 1) {
        auto [success, crc] = C::checkDFUFinishResult(second.report);
        passed = success && crc == image_->file_datas_crc32;
    }
    result(EngineStep::Finish, passed ? StepOutcome::ExecOk : StepOutcome::ExecFail);
    return passed ? 1 : (second.status == -1 ? -1 : 0);
}

int UpdateEngine::restartDevice() {
    started(EngineStep::Restart);
    TransportReply r = exchange(C::getDFUEndCmd(0), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    const bool passed = r.status == 1 && C::checkDFUEndReport(r.report);
    result(EngineStep::Restart, passed ? StepOutcome::Success : StepOutcome::Fail);
    return passed ? 1 : (r.status == -1 ? -1 : 0);
}

bool UpdateEngine::deviceHasImageVersion(bool askConnectFirst) {
    if (askConnectFirst && connectExchange() != 1)
        return false;
    for (uint8_t area : {C::CONTROLLER_AREA, C::APP_AREA}) {
        TransportReply r =
            exchange(C::getGetVersionCmd(area), C::REPLY_TIMEOUT_MS, policy_.versionReadBytes);
        if (r.status != 1)
            continue;
        auto [passed, version] = C::checkGetVersionReport(r.report, area);
        if (passed && image_->checkVersion(version))
            return true;
    }
    return false;
}

int UpdateEngine::waitForRestart() {
    // Closed without a line: the run still ends with its close line.
    transport_.close();
    started(EngineStep::WaitRestart);
    setProgress(0);
    const auto t0 = Clock::now();
    const bool newOnly = policy_.restart == EnginePolicy::Restart::NewInterfaces;
    const int limit = std::max(0, config_.restartWaitMs);
    for (;;) {
        if (abandoned())
            return 0;
        const int count = newOnly ? transport_.findNewDevices() : transport_.findDevices();
        bool found = false;
        for (int i = 0; i < count && !found && !abandoned(); ++i) {
            if (!transport_.open(transport_.devicePath(i)))
                continue;
            found = deviceHasImageVersion(newOnly);
            transport_.close();
        }
        if (found) {
            setProgress(100);
            result(EngineStep::WaitRestart, StepOutcome::Success);
            return 1;
        }
        const int64_t e =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        if (e >= limit) {
            result(EngineStep::WaitRestart, StepOutcome::Timeout);
            return 0;
        }
        setProgress(int(e * 100 / std::max(1, limit)));
        // With nothing to ask, give the bus a moment instead of spinning.
        if (count == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int UpdateEngine::readVersions() {
    started(EngineStep::ReadVersions);
    int last = 1;
    for (uint8_t area : {C::CONTROLLER_AREA, C::APP_AREA}) {
        EngineEvent s;
        s.kind = EngineEventKind::StepStarted;
        s.step = EngineStep::ReadVersionArea;
        s.area = area;
        emit(s);
        TransportReply r =
            exchange(C::getGetVersionCmd(area), C::REPLY_TIMEOUT_MS, policy_.versionReadBytes);
        auto [passed, version] = r.status == 1 ? C::checkGetVersionReport(r.report, area)
                                               : std::make_pair(false, Bytes{});
        EngineEvent e;
        e.step = EngineStep::ReadVersionArea;
        e.area = area;
        if (!passed) {
            e.kind = EngineEventKind::StepResult;
            e.outcome = StepOutcome::Fail;
            emit(e);
            return r.status == -1 ? -1 : 0;
        }
        e.kind = EngineEventKind::Version;
        e.version = version;
        emit(e);
    }
    return last;
}

int UpdateEngine::bootMode(bool enter) {
    const EngineStep step = enter ? EngineStep::BootEnter : EngineStep::BootLeave;
    started(step);
    TransportReply r =
        exchange(C::getDFUBootMode(enter ? 0 : 1), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    const bool passed = r.status == 1 && C::checkDFUBootReport(r.report);
    result(step, passed ? StepOutcome::Success : StepOutcome::Fail);
    return passed ? 1 : (r.status == -1 ? -1 : 0);
}

void UpdateEngine::closeDevice() {
    transport_.close();
    if (device_open_)
        started(EngineStep::Close);
    device_open_ = false;
}

// ---- drivers ----------------------------------------------------------------

bool UpdateEngine::runUpdate(const DfuProgram& image) {
    image_ = &image;
    // Refused before anything is sent.
    if (!checkConfig(config_) || !image.isExist()) {
        result(EngineStep::Settings, StepOutcome::InvalidSettings);
        finish(EngineEventKind::Finished, false);
        return false;
    }
    beginRun(true);
    const bool stopRule = policy_.stop == EnginePolicy::StopRule::BetweenSteps;
    auto cont = [&](int r) { return ok(r) && keepGoing(); };

    int r = openDevice();
    if (ok(r)) {
        r = checkConnection();
        if (ok(r) || policy_.raiseProgressAfterFailedCheck)
            raiseProgress(1);
    }
    if (!ok(r)) {
        // Nothing was sent beyond the connection checks.
        if (policy_.resultBeforeCloseOnOpenFailure)
            finish(EngineEventKind::Result, false);
        closeDevice();
        if (!policy_.resultBeforeCloseOnOpenFailure)
            finish(EngineEventKind::Result, false);
        finish(EngineEventKind::Finished, false);
        return false;
    }
    bool inDfu = false;
    if (cont(r)) {
        r = enterOrLeaveDfu(true);
        if (ok(r)) {
            inDfu = true;
            raiseProgress(1);
        }
    }
    if (cont(r)) {
        r = confirmImage();
        if (ok(r))
            raiseProgress(1);
    }
    if (cont(r)) {
        r = startUpgrade();
        if (ok(r))
            raiseProgress(5);
    }
    if (cont(r))
        r = downloadImage();
    if (cont(r)) {
        r = finishCheck();
        if (ok(r))
            raiseProgress(1);
    }
    bool completed = false;
    if (cont(r)) {
        if (config_.leaveDfuWhenDone) {
            r = enterOrLeaveDfu(false);
            if (ok(r))
                raiseProgress(1);
        } else {
            r = restartDevice();
            if (ok(r)) {
                if (policy_.raiseProgressAfterRestart)
                    raiseProgress(1);
                r = waitForRestart();
            }
        }
        completed = true;
    } else if (inDfu && policy_.leaveDfuAfterFailure && !abandoned()) {
        enterOrLeaveDfu(false);
    }
    const bool success = completed && ok(r);
    // A stopped update reports no result; the close still follows.
    const bool stopped = stopRule && stopRequested();
    if (!stopped)
        finish(EngineEventKind::Result, success);
    closeDevice();
    finish(EngineEventKind::Finished, success && !stopped);
    return success && !stopped;
}

bool UpdateEngine::runFunction(Function f) {
    beginRun(false);
    const bool check = f == Function::ReadVersions || f == Function::Restart;
    int r = openDevice();
    if (ok(r) && check)
        r = checkConnection();
    if (ok(r) && keepGoing()) {
        switch (f) {
            case Function::ReadVersions:
                r = readVersions();
                break;
            case Function::Restart:
                r = restartDevice();
                break;
            case Function::BootEnter:
                r = bootMode(true);
                break;
            case Function::BootLeave:
                r = bootMode(false);
                break;
        }
    }
    closeDevice();
    finish(EngineEventKind::Finished, ok(r));
    return ok(r);
}

void UpdateEngine::finish(EngineEventKind kind, bool success) {
    EngineEvent e;
    e.kind = kind;
    e.ok = success;
    emit(e);
}
