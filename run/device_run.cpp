#include "device_run.h"

#include <chrono>
#include <system_error>

DeviceRun::DeviceRun(RunRequest request, Sink sink, std::function<void()> relisted)
    : request_(std::move(request)),
      sink_(std::move(sink)),
      control_(request_.vid, request_.pid, request_.filter),
      engine_(transport_, *this, request_.policy, request_.config) {
    engine_.claimReturn = request_.claimReturn;
    engine_.releaseReturn = request_.releaseReturn;
    // Between two open rounds: the run's own list anew, then the owner's
    // view of it; a stopped run waits for neither.
    engine_.relist = [this, relisted = std::move(relisted)] {
        if (engine_.stopRequested())
            return;
        transport_.findDevices();
        if (relisted && !engine_.stopRequested())
            relisted();
    };
}

DeviceRun::~DeviceRun() {
    abandon();
    join();
}

bool DeviceRun::start() {
    State ready = State::Ready;
    if (!state_.compare_exchange_strong(ready, State::Running))
        return false;
    try {
        thread_ = std::thread([this] { body(); });
    } catch (const std::system_error&) {
        state_.store(State::Ready);
        return false;
    }
    return true;
}

void DeviceRun::abandon() {
    State running = State::Running;
    state_.compare_exchange_strong(running, State::Abandoned);
    transport_.abandon();
    // Waits for an event or write under way on the worker; none follows.
    engine_.requestAbandon();
}

bool DeviceRun::waitFinished(int timeoutMs) {
    std::unique_lock<std::mutex> lock(end_m_);
    return end_cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}

void DeviceRun::join() {
    if (thread_.joinable())
        thread_.join();
}

void DeviceRun::onEvent(const EngineEvent& e) {
    if (e.kind == EngineEventKind::StepResult && e.step == EngineStep::Open &&
        e.outcome == StepOutcome::Success)
        device_opened_.store(true);
    if (e.kind == EngineEventKind::StepStarted && e.step == EngineStep::Close)
        device_opened_.store(false);
    if (sink_)
        sink_(e);
}

void DeviceRun::body() {
    // The run's own list, in the order its owner listed the devices.
    transport_.findDevices();
    bool ok = false;
    if (request_.kind == RunRequest::Kind::Update)
        ok = engine_.runUpdate(request_.image);
    else
        ok = engine_.runFunction(request_.function);
    // The interface is closed by its owner, this worker, even after a stop.
    transport_.close();
    succeeded_.store(ok);
    State running = State::Running;
    state_.compare_exchange_strong(running, State::Finished);
    std::lock_guard<std::mutex> lock(end_m_);
    ended_ = true;
    end_cv_.notify_all();
}
