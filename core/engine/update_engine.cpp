#include "engine/update_engine.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "dfu_usb_com.h"

namespace {

using C = DfuUsbCom;

bool ok(Exchange e) {
    return e == Exchange::Ok;
}

// The outcome of an exchange whose reply was checked: a reply that came but
// did not pass is a failure; a missing one keeps the transport's reason.
Exchange outcomeOf(const TransportReply& r, bool passed) {
    if (passed)
        return Exchange::Ok;
    return r.status == Exchange::Ok ? Exchange::Failed : r.status;
}

int64_t msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

}  // namespace

UpdateEngine::UpdateEngine(DfuTransport& transport, EngineObserver& observer,
                           const EnginePolicy& policy, const EngineConfig& config)
    : transport_(transport), observer_(observer), policy_(policy), config_(config) {
    relist = [this] { transport_.findDevices(); };
}

uint64_t UpdateEngine::sectorsFor(uint64_t imageSize, int sectorSize) {
    if (sectorSize <= 0)
        return 0;
    // No wrap: imageSize is far below 2^64 - sectorSize.
    return (imageSize + uint64_t(sectorSize) - 1) / uint64_t(sectorSize);
}

SettingsError UpdateEngine::checkTransfer(const EngineConfig& config, uint64_t imageSize) {
    // A sector size of 0 or less would never complete a sector.
    if (config.sectorSize <= 0)
        return SettingsError::SectorSize;
    if (config.transferIntervalMs < 0)
        return SettingsError::Interval;
    // Found out before the transfer, not after minutes of it.
    if (sectorsFor(imageSize, config.sectorSize) > MAX_SECTORS)
        return SettingsError::TooManySectors;
    return SettingsError::None;
}

void UpdateEngine::requestAbandon() {
    abandon_requested_.store(true);
    requestStop();
}

void UpdateEngine::requestStop() {
    if (stop_requested_.exchange(true))
        stop_now_.store(true);
    if (policy_.stop != EnginePolicy::StopRule::Abandon && !abandon_requested_.load())
        return;
    // A stop from inside an event of this very run has nothing to wait for.
    if (worker_.load() == std::this_thread::get_id())
        return;
    while (in_flight_.load() != 0)
        std::this_thread::yield();
}

template <typename Op>
bool UpdateEngine::unlessAbandoned(Op op) {
    // The counter goes up before the flag is read, and requestStop sets the
    // flag before it reads the counter: one of the two sees the other.
    in_flight_.fetch_add(1);
    const bool go = !abandoned();
    if (go)
        op();
    in_flight_.fetch_sub(1);
    return go;
}

// ---- events ---------------------------------------------------------------

int64_t UpdateEngine::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run_start_).count();
}

bool UpdateEngine::abandoned() const {
    return abandon_requested_.load() ||
           (policy_.stop == EnginePolicy::StopRule::Abandon && stopRequested());
}

void UpdateEngine::publish(EngineEvent e) {
    e.elapsedMs = elapsedMs();
    if (e.kind != EngineEventKind::Progress)
        e.progress = progress_;
    if (e.kind == EngineEventKind::StepResult && leftTheBus(e.step, e.outcome, e.cause))
        e.outcome = StepOutcome::Gone;
    // After an abandoning stop the front end has stopped listening.
    unlessAbandoned([&] { observer_.onEvent(e); });
}

void UpdateEngine::started(EngineStep s) {
    EngineEvent e;
    e.kind = EngineEventKind::StepStarted;
    e.step = s;
    publish(std::move(e));
}

void UpdateEngine::result(EngineStep s, StepOutcome o, Exchange cause) {
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = s;
    e.outcome = o;
    e.cause = cause;
    publish(std::move(e));
}

bool UpdateEngine::leftTheBus(EngineStep s, StepOutcome o, Exchange cause) {
    // A device is expected to leave once it restarts; the wait judges that.
    if (s == EngineStep::Restart || s == EngineStep::WaitRestart || s == EngineStep::Open ||
        s == EngineStep::Settings || s == EngineStep::Close)
        return false;
    const bool missing = cause == Exchange::Timeout || cause == Exchange::NotSent;
    const bool failed = o == StepOutcome::Fail || o == StepOutcome::NoReply ||
                        o == StepOutcome::CommFail || o == StepOutcome::SendFail ||
                        o == StepOutcome::ExecFail;
    return missing && failed && !opened_.path.empty() && !transport_.isPresent(opened_.path);
}

Exchange UpdateEngine::judged(EngineStep s, const TransportReply& r, bool passed) {
    const Exchange x = outcomeOf(r, passed);
    result(s, passed ? StepOutcome::Success : StepOutcome::Fail, x);
    return x;
}

void UpdateEngine::finish(EngineEventKind kind, bool success) {
    EngineEvent e;
    e.kind = kind;
    e.ok = success;
    publish(std::move(e));
}

void UpdateEngine::setProgress(int value) {
    setDownloadProgress(value, 0, 0);
}

void UpdateEngine::setDownloadProgress(int value, uint64_t sent, uint64_t total) {
    value = std::clamp(value, 0, 100);
    if (value == progress_)
        return;
    progress_ = value;
    EngineEvent e;
    e.kind = EngineEventKind::Progress;
    e.progress = value;
    e.bytesSent = sent;
    e.bytesTotal = total;
    publish(std::move(e));
}

void UpdateEngine::beginRun(bool withTime) {
    worker_.store(std::this_thread::get_id());
    run_start_ = Clock::now();
    judged_after_stop_ = false;
    run_stopped_.store(false);
    EngineEvent e;
    e.kind = EngineEventKind::LogStart;
    e.withTime = withTime;
    progress_ = 0;
    publish(std::move(e));
    EngineEvent p;
    p.kind = EngineEventKind::Progress;
    p.progress = 0;
    publish(std::move(p));
}

// ---- exchanges --------------------------------------------------------------

bool UpdateEngine::send(const Bytes& request) {
    // After an abandoning stop nothing more reaches the device.
    bool sent = false;
    unlessAbandoned([&] { sent = transport_.send(request); });
    return sent;
}

TransportReply UpdateEngine::exchange(const Bytes& request, int timeoutMs, int count) {
    if (!send(request))
        return TransportReply{Exchange::NotSent, {}};
    return replyTo(request.size() > size_t(C::CMD_INDEX) ? request[C::CMD_INDEX] : 0, timeoutMs,
                   count);
}

namespace {

bool isDfuCommand(uint8_t cmd) {
    switch (cmd) {
        case C::CONNECT_CMD:
        case C::GET_VERSION_CMD:
        case C::CHECK_VERSION_CMD:
        case C::DFU_START_CMD:
        case C::DFU_FINISH_CMD:
        case C::DFU_END_CMD:
        case C::DFU_BOOT_CMD:
        case C::DFU_TRAN_CMD:
        case C::MOUSE_ENABLE_CMD:
            return true;
        default:
            return false;
    }
}

}  // namespace

TransportReply UpdateEngine::replyTo(uint8_t cmd, int timeoutMs, int count,
                                     const std::function<bool(const Bytes&)>& answers) {
    // A reply to another request (one a stopped run still had open, say)
    // is passed over: it must not be taken for this one's. Any other report
    // is this request's answer, right or wrong.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        TransportReply r = transport_.read(int(std::max<int64_t>(0, left)), count);
        if (r.status != Exchange::Ok)
            return r;
        const Bytes& b = r.report;
        const bool dfuReply = b.size() > size_t(C::CMD_INDEX) && b[0] == C::REPORT_ID &&
                              isDfuCommand(b[C::CMD_INDEX]);
        const bool other =
            dfuReply && (b[C::CMD_INDEX] != cmd || (answers && !answers(b)));
        if (!other)
            return r;
        if (Clock::now() >= deadline || abandoned())
            return TransportReply{Exchange::Timeout, {}};
    }
}

UpdateEngine::ConnectAnswer UpdateEngine::connectExchange() {
    TransportReply r = exchange(C::getConnectCmd(), C::REPLY_TIMEOUT_MS, policy_.connectReadBytes);
    switch (r.status) {
        case Exchange::Ok:
            return C::checkConnectReport(r.report) ? ConnectAnswer::Echo
                                                   : ConnectAnswer::OtherReport;
        case Exchange::Timeout:
            return ConnectAnswer::NoReply;
        default:
            return ConnectAnswer::NotSent;
    }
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

Exchange UpdateEngine::acceptOpened(int index, const std::string& path) {
    opened_ = transport_.deviceIdentity(index);
    opened_.path = path;
    // The other devices listed now: one of them may be off the bus (being
    // updated too) when this one restarts.
    listed_at_open_.clear();
    for (int i = 0; i < transport_.deviceCount(); ++i) {
        if (transport_.devicePath(i) != path)
            listed_at_open_.push_back(transport_.deviceIdentity(i));
    }
    if (policy_.restart == EnginePolicy::Restart::NewInterfaces)
        transport_.snapshotDevices(path);
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::Open;
    e.outcome = StepOutcome::Success;
    e.deviceIndex = index;
    e.deviceName = transport_.deviceName(index);
    e.devicePath = path;
    e.devicePort = opened_.port;
    e.deviceSerial = opened_.serial;
    publish(std::move(e));
    return Exchange::Ok;
}

Exchange UpdateEngine::openDevice() {
    started(EngineStep::Open);
    const int rounds = 2;
    OpenResult why;
    std::string refusedPath;  // the interface whose refusal `why` tells
    for (int round = 0; round < rounds && !abandoned(); ++round) {
        // Why this round found nothing: the first refused open (the
        // preferred interface comes first), else silence, else no candidate.
        why = OpenResult{OpenError::NoCandidate, {}};
        refusedPath.clear();
        int lastOpened = -1;
        std::string lastPath;
        for (int i : candidateOrder(transport_.deviceCount())) {
            if (abandoned())
                break;
            const std::string path = transport_.devicePath(i);
            if (!isAllowedCandidate(i, path))
                continue;
            OpenResult opened = transport_.open(path);
            const bool refusedBefore =
                why.error != OpenError::NoCandidate && why.error != OpenError::NoAnswer;
            if (!opened.ok()) {
                lastOpened = -1;
                if (!refusedBefore) {
                    why = std::move(opened);
                    refusedPath = path;
                }
                continue;
            }
            device_open_ = true;
            lastOpened = i;
            lastPath = path;
            if (!refusedBefore)
                why = OpenResult{OpenError::NoAnswer, {}};
            const ConnectAnswer answer = connectExchange();
            if (answer == ConnectAnswer::Echo ||
                (answer == ConnectAnswer::OtherReport && policy_.anyReportAnswersConnect)) {
                if (i != config_.selectedIndex) {
                    EngineEvent e;
                    e.kind = EngineEventKind::DeviceSelected;
                    e.deviceIndex = i;
                    e.deviceName = transport_.deviceName(i);
                    e.devicePath = path;
                    e.devicePort = transport_.deviceIdentity(i).port;
                    publish(std::move(e));
                }
                return acceptOpened(i, path);
            }
        }
        if (abandoned())
            break;
        // The connection check that follows reports the missing answer.
        if (policy_.keepLastOpenedWhenSilent && lastOpened >= 0)
            return acceptOpened(lastOpened, lastPath);
        if (round + 1 < rounds)
            relist();
    }
    // The updater counts an interface as its own only after a successful open step.
    if (policy_.keepLastOpenedWhenSilent)
        device_open_ = false;
    // Nothing listed because nothing can be: that, not an empty bus, is the reason.
    if (why.error == OpenError::NoCandidate && transport_.deviceCount() == 0) {
        std::string problem = transport_.layerProblem();
        if (!problem.empty())
            why = OpenResult{OpenError::HidUnavailable, std::move(problem)};
    }
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::Open;
    e.outcome = StepOutcome::OpenFail;
    e.cause = Exchange::Failed;
    e.openError = why.error;
    e.detail = why.detail;
    e.devicePath = refusedPath;
    publish(std::move(e));
    return Exchange::Failed;
}

Exchange UpdateEngine::checkConnection() {
    started(EngineStep::CheckConnection);
    StepOutcome o = StepOutcome::Success;
    Exchange cause = Exchange::Ok;  // what happened, whatever the policy makes of it
    switch (connectExchange()) {
        case ConnectAnswer::Echo:
            break;
        case ConnectAnswer::OtherReport:
            o = StepOutcome::UnknownDevice;
            cause = Exchange::Failed;
            break;
        case ConnectAnswer::NoReply:
            o = StepOutcome::NoReply;
            cause = Exchange::Timeout;
            break;
        case ConnectAnswer::NotSent:
            o = policy_.failedCheckWriteIsUnknown ? StepOutcome::UnknownDevice
                                                  : StepOutcome::CommFail;
            cause = Exchange::NotSent;
            break;
    }
    result(EngineStep::CheckConnection, o, cause);
    // Another report still counts as a device under the tool's rules.
    if (cause == Exchange::Failed && policy_.anyReportAnswersConnect)
        return Exchange::Ok;
    return cause;
}

Exchange UpdateEngine::switchDfuMode(bool enter) {
    const EngineStep step = enter ? EngineStep::EnterDfu : EngineStep::LeaveDfu;
    const uint8_t enable = enter ? 0 : 1;
    started(step);
    TransportReply r =
        exchange(C::getSetMouseEnableCmd(enable), C::REPLY_TIMEOUT_MS, policy_.dfuModeReadBytes);
    return judged(step, r, r.status == Exchange::Ok && C::checkSetMouseEnable(r.report, enable));
}

Exchange UpdateEngine::confirmImage() {
    started(EngineStep::ConfirmImage);
    const DfuProgramHead& h = image_->dfu_head;
    TransportReply r =
        exchange(C::getCheckVersionCmd(h.ih_load_addr, h.ih_ver.toBytes(),
                                       int64_t(image_->file_datas_size), image_->file_datas_crc32),
                 C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    auto [passed, area] = r.status == Exchange::Ok ? C::checkCheckVersionReport(r.report)
                                                   : std::make_pair(false, uint8_t(0));
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::ConfirmImage;
    e.outcome = passed ? StepOutcome::Success : StepOutcome::Fail;
    e.cause = outcomeOf(r, passed);
    e.area = area;
    if (passed)
        image_area_ = area;
    publish(std::move(e));
    return e.cause;
}

Exchange UpdateEngine::startUpgrade() {
    started(EngineStep::Start);
    TransportReply first =
        exchange(C::getDFUStartCmd(), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    const bool sent = first.status == Exchange::Ok && C::checkDFUStartReport(first.report);
    result(EngineStep::Start, sent ? StepOutcome::SendOk : StepOutcome::SendFail,
           outcomeOf(first, sent));
    if (!sent)
        return outcomeOf(first, false);
    TransportReply second =
        replyTo(C::DFU_START_CMD, C::START_RESULT_TIMEOUT_MS, policy_.otherReadBytes);
    const bool passed = second.status == Exchange::Ok && C::checkDFUStartResult(second.report);
    result(EngineStep::Start, passed ? StepOutcome::ExecOk : StepOutcome::ExecFail,
           outcomeOf(second, passed));
    return outcomeOf(second, passed);
}

void UpdateEngine::waitInterval(Clock::time_point until) {
    // Sleeps to an absolute deadline instead of spinning, in slices so that a
    // stop is seen within one of them even with a long interval.
    const auto slice = std::chrono::milliseconds(50);
    for (auto now = Clock::now(); now < until && !stopRequested(); now = Clock::now())
        std::this_thread::sleep_until(std::min(until, now + slice));
}

Exchange UpdateEngine::downloadImage() {
    started(EngineStep::Download);
    const Bytes& data = image_->file_datas;
    const uint64_t S = data.size();
    const uint64_t B = uint64_t(config_.sectorSize);
    uint64_t position = 0;
    uint64_t acked = 0;
    // The step spreads its weight over the bytes acknowledged.
    const int base = progress_;
    const int weight = stepTraits(EngineStep::Download, policy_).weight;
    int shown = 0;
    Exchange status = S > 0 ? Exchange::Ok : Exchange::Failed;

    while (position < S) {
        const size_t n = size_t(std::min<uint64_t>(C::DATAS_MAX_LEN, S - position));
        if (!send(C::getDFUTransferCmd(data.data() + position, n))) {
            status = Exchange::NotSent;
            break;
        }
        position += n;
        uint64_t c = position / B;
        if (c > acked || position >= S) {
            // A final partial sector counts as one more.
            if (position >= S && c == acked)
                ++c;
            acked = c;
            const int p = int(position * uint64_t(weight) / S);
            if (p > shown) {
                setDownloadProgress(base + p, position, S);
                shown = p;
            }
            // An acknowledgement of another sector answers another run's report.
            const uint32_t sector = uint32_t(c - 1);
            TransportReply r = replyTo(C::DFU_TRAN_CMD, C::SECTOR_ACK_TIMEOUT_MS,
                                       policy_.otherReadBytes, [sector](const Bytes& b) {
                                           return C::checkDFUTransferReport(b, sector);
                                       });
            const bool passed =
                r.status == Exchange::Ok && C::checkDFUTransferReport(r.report, uint32_t(c - 1));
            if (!passed) {
                status = outcomeOf(r, false);
                break;
            }
        } else if (config_.transferIntervalMs > 0) {
            waitInterval(Clock::now() + std::chrono::milliseconds(config_.transferIntervalMs));
        }
        // Also after the last acknowledgement: a stopped download is not a success.
        if (policy_.stop == EnginePolicy::StopRule::BetweenSteps && stopRequested()) {
            status = Exchange::Stopped;
            break;
        }
    }
    // A stopped download reports no result line.
    if (status == Exchange::Stopped || abandoned())
        return Exchange::Stopped;
    if (ok(status)) {
        result(EngineStep::Download, StepOutcome::Success);
        return status;
    }
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = EngineStep::Download;
    e.outcome = StepOutcome::Fail;
    e.cause = status;
    e.fileSize = uint32_t(S);
    e.position = uint32_t(position);
    publish(std::move(e));
    return status;
}

Exchange UpdateEngine::finishCheck() {
    started(EngineStep::Finish);
    TransportReply first =
        exchange(C::getDFUFinishCmd(), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    const bool sent = first.status == Exchange::Ok && C::checkDFUFinishReport(first.report);
    result(EngineStep::Finish, sent ? StepOutcome::SendOk : StepOutcome::SendFail,
           outcomeOf(first, sent));
    if (!sent)
        return outcomeOf(first, false);
    TransportReply second =
        replyTo(C::DFU_FINISH_CMD, C::FINISH_RESULT_TIMEOUT_MS, policy_.otherReadBytes);
    bool passed = false;
    if (second.status == Exchange::Ok) {
        auto [success, crc] = C::checkDFUFinishResult(second.report);
        passed = success && crc == image_->file_datas_crc32;
    }
    result(EngineStep::Finish, passed ? StepOutcome::ExecOk : StepOutcome::ExecFail,
           outcomeOf(second, passed));
    return outcomeOf(second, passed);
}

Exchange UpdateEngine::restartDevice() {
    // Whatever else is present now can never count as the restarted device,
    // and the matching ones tell whether a new path might be another's.
    if (image_ != nullptr) {
        before_restart_ = listed_at_open_;
        const int count = transport_.findDevices();
        for (int i = 0; i < count; ++i) {
            const std::string path = transport_.devicePath(i);
            const bool listed =
                std::any_of(before_restart_.begin(), before_restart_.end(),
                            [&](const DeviceIdentity& k) { return k.path == path; });
            if (path != opened_.path && !listed)
                before_restart_.push_back(transport_.deviceIdentity(i));
        }
        if (policy_.restart == EnginePolicy::Restart::NewInterfaces)
            transport_.snapshotDevices(opened_.path);
    }
    started(EngineStep::Restart);
    TransportReply r = exchange(C::getDFUEndCmd(0), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    // A device that leaves the bus at once may take its answer with it (the
    // system drops what a departed device sent last): gone after the request
    // went out, it has restarted.
    if (r.status == Exchange::Timeout && !transport_.isPresent(opened_.path)) {
        result(EngineStep::Restart, StepOutcome::Success);
        return Exchange::Ok;
    }
    return judged(EngineStep::Restart, r,
                  r.status == Exchange::Ok && C::checkDFUEndReport(r.report));
}

std::vector<std::string> UpdateEngine::listedPaths() const {
    std::vector<std::string> paths;
    const int count = transport_.deviceCount();
    for (int i = 0; i < count; ++i)
        paths.push_back(transport_.devicePath(i));
    return paths;
}

bool UpdateEngine::othersLeft(const std::vector<std::string>& present) const {
    for (const DeviceIdentity& k : before_restart_) {
        if (std::find(present.begin(), present.end(), k.path) == present.end())
            return true;
    }
    return false;
}

ReturnMatch UpdateEngine::identify(const DeviceIdentity& seen, bool othersHaveLeft) const {
    const ReturnMatch located = matchByLocation(opened_, seen);
    if (located != ReturnMatch::Unknown)
        return located;
    // Where the system cannot tell ports, a serial number that no other
    // listed device shares decides on its own, whatever the path: a node
    // listed before may have been reused by this very device.
    const std::string& path = seen.path;
    const std::string& serial = seen.serial;
    const std::string& own = opened_.serial;
    if (!own.empty() && serial != own)
        return ReturnMatch::NotOurs;
    if (serialTells(seen))
        return ReturnMatch::Ours;
    // Otherwise the paths decide.
    if (path == opened_.path)
        return ReturnMatch::Ours;
    for (const DeviceIdentity& k : before_restart_) {
        // Listed before the restart, or carrying the serial number of a
        // device that was (and this one's is another): another device's interface.
        if (k.path == path || (!serial.empty() && serial != own && k.serial == serial))
            return ReturnMatch::NotOurs;
    }
    // A new path is this device's only while no other device is off the
    // bus: else it may be that one, back under a new path.
    return othersHaveLeft ? ReturnMatch::Unknown : ReturnMatch::Ours;
}

bool UpdateEngine::serialTells(const DeviceIdentity& seen) const {
    const std::string& own = opened_.serial;
    return !own.empty() && seen.serial == own &&
           std::none_of(before_restart_.begin(), before_restart_.end(),
                        [&](const DeviceIdentity& k) { return k.serial == own; });
}

bool UpdateEngine::deviceHasImageVersion(bool askConnectFirst, Bytes* imageArea) {
    if (askConnectFirst && connectExchange() != ConnectAnswer::Echo)
        return false;
    // The other area may carry the same version number while the image's
    // never took it: only the area the image was assigned to tells.
    const uint8_t area = image_area_ == C::CONTROLLER_AREA ? C::CONTROLLER_AREA : C::APP_AREA;
    TransportReply r =
        exchange(C::getGetVersionCmd(area), C::REPLY_TIMEOUT_MS, policy_.versionReadBytes);
    if (r.status != Exchange::Ok)
        return false;
    auto [passed, version] = C::checkGetVersionReport(r.report, area);
    if (passed && image_->checkVersion(version))
        return true;
    if (passed && imageArea)
        *imageArea = version;
    return false;
}

void UpdateEngine::describeMissing(EngineEvent& e) const {
    e.devicePort = opened_.port;
    e.deviceSerial = opened_.serial;
    if (!opened_.located())
        return;
    const int count = transport_.deviceCount();
    for (int i = 0; i < count; ++i) {
        const DeviceIdentity seen = transport_.deviceIdentity(i);
        if (seen.port == opened_.port && seen.interfaceNumber == opened_.interfaceNumber) {
            e.otherAtPort = true;
            e.otherSerial = seen.serial;
        } else if (!opened_.serial.empty() && seen.serial == opened_.serial) {
            e.serialSeenAt = seen.port;
        }
    }
}

Exchange UpdateEngine::waitForRestart() {
    // Closed without a line: the run still ends with its close line.
    transport_.close();
    started(EngineStep::WaitRestart);
    setProgress(0);
    const auto t0 = Clock::now();
    const bool newOnly = policy_.restart == EnginePolicy::Restart::NewInterfaces;
    const int limit = std::max(0, config_.restartWaitMs);
    // Interfaces that came back with the image's version but might be
    // another device; asked again only once they can be told apart.
    std::vector<std::string> untold;
    bool leftSeen = false;
    bool stopSeen = false;
    // The restart request has gone out: the device's fate is out of the
    // host's hands, and a stop waits for the truth (within the same limit);
    // a second stop ends the wait at once.
    const auto verdict = [&](Exchange x) {
        judged_after_stop_ = stopSeen;
        return x;
    };
    for (;;) {
        if (abandoned() || stopNowRequested())
            return Exchange::Stopped;
        if (!stopSeen && stopRequested()) {
            stopSeen = true;
            EngineEvent s;
            s.kind = EngineEventKind::StopDeferred;
            s.step = EngineStep::WaitRestart;
            publish(std::move(s));
        }
        // A pass begun before the limit is no timeout: a pause (a suspended
        // machine, an overloaded one) may have made its look stale; the next
        // pass looks afresh.
        const int64_t passStart = msSince(t0);
        std::vector<std::string> present;
        int count = transport_.findDevices();
        present = listedPaths();
        leftSeen = leftSeen ||
                   std::find(present.begin(), present.end(), opened_.path) == present.end() ||
                   passStart >= std::min(config_.restartLeaveMs, limit);
        if (!leftSeen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // A located device is looked for at its port among the matching
        // interfaces, whatever its path: a node another device left counts too.
        if (newOnly && !opened_.located())
            count = transport_.findNewDevices();
        const bool left = othersLeft(present);
        bool found = false;
        bool asked = false;
        Bytes oldFirmware;  // what the device back at its place reports instead
        for (int i = 0; i < count && !found && oldFirmware.empty() && !abandoned() &&
                        !stopNowRequested();
             ++i) {
            const DeviceIdentity seen = transport_.deviceIdentity(i);
            const std::string& path = seen.path;
            const ReturnMatch id = identify(seen, left);
            const bool known = std::find(untold.begin(), untold.end(), path) != untold.end();
            if (id == ReturnMatch::NotOurs || (id == ReturnMatch::Unknown && known))
                continue;
            // A located device is told by its port, and a serial number no
            // other device carries tells too; claims only settle the path rules.
            const bool claimed = !opened_.located() && claimReturn && !serialTells(seen);
            if (claimed && !claimReturn(path))
                continue;
            bool hasVersion = false;
            Bytes reported;
            asked = true;
            if (transport_.open(path).ok()) {
                hasVersion = deviceHasImageVersion(newOnly, &reported);
                transport_.close();
            }
            found = hasVersion && id == ReturnMatch::Ours;
            // Only where the port says it is this device does another version end the wait.
            if (!hasVersion && opened_.located() && id == ReturnMatch::Ours)
                oldFirmware = reported;
            if (hasVersion && id == ReturnMatch::Unknown)
                untold.push_back(path);
            if (!found && claimed && releaseReturn)
                releaseReturn(path);
        }
        if (!oldFirmware.empty()) {
            EngineEvent e;
            e.kind = EngineEventKind::StepResult;
            e.step = EngineStep::WaitRestart;
            e.outcome = StepOutcome::BackWithOldFirmware;
            e.cause = Exchange::Failed;
            e.area = image_area_;
            e.version = oldFirmware;
            publish(std::move(e));
            return verdict(Exchange::Failed);
        }
        if (found) {
            setProgress(100);
            result(EngineStep::WaitRestart, StepOutcome::Success);
            return verdict(Exchange::Ok);
        }
        const int64_t e = msSince(t0);
        if (passStart >= limit) {
            EngineEvent r;
            r.kind = EngineEventKind::StepResult;
            r.step = EngineStep::WaitRestart;
            r.outcome = untold.empty() ? StepOutcome::Timeout : StepOutcome::NotToldApart;
            r.cause = Exchange::Timeout;
            describeMissing(r);
            publish(std::move(r));
            return verdict(Exchange::Timeout);
        }
        setProgress(int(e * 100 / std::max(1, limit)));
        // With nothing to ask, give the bus a moment instead of spinning.
        if (!asked || !untold.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Exchange UpdateEngine::readVersions() {
    started(EngineStep::ReadVersions);
    for (uint8_t area : {C::CONTROLLER_AREA, C::APP_AREA}) {
        EngineEvent s;
        s.kind = EngineEventKind::StepStarted;
        s.step = EngineStep::ReadVersionArea;
        s.area = area;
        publish(std::move(s));
        TransportReply r =
            exchange(C::getGetVersionCmd(area), C::REPLY_TIMEOUT_MS, policy_.versionReadBytes);
        auto [passed, version] = r.status == Exchange::Ok ? C::checkGetVersionReport(r.report, area)
                                                          : std::make_pair(false, Bytes{});
        EngineEvent e;
        e.step = EngineStep::ReadVersionArea;
        e.area = area;
        if (!passed) {
            e.kind = EngineEventKind::StepResult;
            e.outcome = StepOutcome::Fail;
            e.cause = outcomeOf(r, false);
            publish(std::move(e));
            return e.cause;
        }
        e.kind = EngineEventKind::Version;
        e.version = version;
        publish(std::move(e));
    }
    return Exchange::Ok;
}

Exchange UpdateEngine::bootMode(bool enter) {
    const EngineStep step = enter ? EngineStep::BootEnter : EngineStep::BootLeave;
    started(step);
    TransportReply r =
        exchange(C::getDFUBootMode(enter ? 0 : 1), C::REPLY_TIMEOUT_MS, policy_.otherReadBytes);
    return judged(step, r, r.status == Exchange::Ok && C::checkDFUBootReport(r.report));
}

void UpdateEngine::closeDevice() {
    transport_.close();
    if (device_open_)
        started(EngineStep::Close);
    device_open_ = false;
}

// ---- drivers ----------------------------------------------------------------

Exchange UpdateEngine::runStep(EngineStep s) {
    switch (s) {
        case EngineStep::Open:
            return openDevice();
        case EngineStep::CheckConnection:
            return checkConnection();
        case EngineStep::EnterDfu:
            return enterDfu();
        case EngineStep::ConfirmImage:
            return confirmImage();
        case EngineStep::Start:
            return startUpgrade();
        case EngineStep::Download:
            return downloadImage();
        case EngineStep::Finish:
            return finishCheck();
        case EngineStep::LeaveDfu:
            return leaveDfu();
        case EngineStep::Restart:
            return restartDevice();
        case EngineStep::WaitRestart:
            return waitForRestart();
        case EngineStep::ReadVersions:
            return readVersions();
        case EngineStep::BootEnter:
            return bootEnter();
        case EngineStep::BootLeave:
            return bootLeave();
        case EngineStep::Settings:
        case EngineStep::ReadVersionArea:
        case EngineStep::Close:
            break;
    }
    return Exchange::NotSent;  // not a step of a sequence
}

void UpdateEngine::endRun(bool success, bool showResult, bool resultBeforeClose) {
    // Set before the last event, which the front end may wait for.
    run_stopped_.store(!success && stopRequested() && !judged_after_stop_);
    if (showResult && resultBeforeClose)
        finish(EngineEventKind::Result, success);
    closeDevice();
    if (showResult && !resultBeforeClose)
        finish(EngineEventKind::Result, success);
    finish(EngineEventKind::Finished, success);
}

bool UpdateEngine::runUpdate(const DfuProgram& image) {
    image_ = &image;
    image_area_ = C::APP_AREA;
    beginRun(true);
    // Refused before anything is sent.
    const SettingsError refused =
        image.isExist() ? checkTransfer(config_, image.file_datas.size()) : SettingsError::NoImage;
    if (refused != SettingsError::None) {
        EngineEvent e;
        e.kind = EngineEventKind::StepResult;
        e.step = EngineStep::Settings;
        e.outcome = StepOutcome::InvalidSettings;
        e.settingsError = refused;
        e.fileSize = uint32_t(image.file_datas.size());
        e.sectors = sectorsFor(image.file_datas.size(), config_.sectorSize);
        e.settingValue = refused == SettingsError::Interval ? config_.transferIntervalMs
                                                            : config_.sectorSize;
        publish(std::move(e));
        // Ends like any failed step: the result line, then the end.
        finish(EngineEventKind::Result, false);
        finish(EngineEventKind::Finished, false);
        return false;
    }
    bool inDfu = false;
    bool completing = false;
    bool walkedAll = true;
    Exchange r = Exchange::Ok;
    for (EngineStep s : updateSequence()) {
        const StepTraits t = stepTraits(s, policy_);
        if (t.stopCheckedBefore && stopRequested()) {
            walkedAll = false;
            break;
        }
        completing = completing || t.completion;
        r = runStep(s);
        // A device whose answer to the switch was lost may have switched all the same.
        inDfu = inDfu || (t.mayEnterDfu && r != Exchange::NotSent);
        if (!t.progressOwn &&
            (ok(r) || (s == EngineStep::CheckConnection && policy_.raiseProgressAfterFailedCheck)))
            raiseProgress(t.weight);
        if (!ok(r) && t.connecting) {
            // Nothing was sent beyond the connection checks; the result shows
            // even when a stop came meanwhile.
            endRun(false, true, policy_.resultBeforeCloseOnOpenFailure);
            return false;
        }
        if (!ok(r) && t.informs && r != Exchange::Stopped) {
            r = Exchange::Ok;
            continue;
        }
        // A restart whose answer was lost or wrong: the wait that follows
        // decides whether the device took the image.
        if (!ok(r) && t.waitDecides && (r == Exchange::Timeout || r == Exchange::Failed))
            continue;
        if (!ok(r)) {
            walkedAll = false;
            break;
        }
    }
    // A failure before the completion leaves DFU mode; its result changes nothing.
    if (!completing && inDfu && policy_.leaveDfuAfterFailure && !abandoned())
        leaveDfu();
    // A stopped update reports no result; the close still follows. A stop
    // that came once the device was back with the image changes nothing.
    const bool success = walkedAll && ok(r);
    const bool stopped = !success && policy_.stop == EnginePolicy::StopRule::BetweenSteps &&
                         stopRequested() && !judged_after_stop_;
    endRun(success, !stopped, true);
    return success;
}

bool UpdateEngine::runFunction(Function f) {
    beginRun(false);
    Exchange r = Exchange::Ok;
    for (EngineStep s : functionSteps(f)) {
        if (stepTraits(s, policy_).stopCheckedBefore && stopRequested()) {
            r = Exchange::Stopped;
            break;
        }
        r = runStep(s);
        if (!ok(r))
            break;
    }
    run_stopped_.store(!ok(r) && stopRequested());
    closeDevice();
    finish(EngineEventKind::Finished, ok(r));
    return ok(r);
}
