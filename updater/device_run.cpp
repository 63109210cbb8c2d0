/*
 * Runs one engine pass on its own worker thread and stops reporting once the window abandons the
 * run. The constructor connects the engine to the run's own transport chain and wraps the optional
 * relist hook. start launches run. abandon cuts off the transport and asks the engine to stop, and
 * the destructor does both before it joins. onEvent tracks whether an interface is open, from the
 * open step's success and the close step's start.
 */
#include "device_run.h"

#include <system_error>

namespace {

// vid, pid and filter are not part of the engine config; they go to the device list control in the
// constructor.
EngineConfig configOf(const RunSettings& s) {
    EngineConfig c;
    c.sectorSize = s.sectorSize;
    c.transferIntervalMs = s.intervalMs;
    c.selectedIndex = s.selectedIndex;
    return c;
}

}  // namespace

DeviceRun::DeviceRun(Kind kind, const RunSettings& settings, const DfuProgram& image, Sink sink,
                     std::function<void()> relisted)
    : kind_(kind),
      image_(image),
      sink_(std::move(sink)),
      engine_(transport_, *this, EnginePolicy::updater(), configOf(settings)) {
    control_.list_ctrl.setHidDeviceId(settings.vid, settings.pid, settings.filter);
    if (relisted) {
        engine_.relist = [this, relisted = std::move(relisted)] {
            // The list is rebuilt first. The caller's hook runs only while the run has not been
            // abandoned.
            transport_.findDevices();
            if (!transport_.abandoned())
                relisted();
        };
    }
}

DeviceRun::~DeviceRun() {
    // The run is abandoned before the join, so a pending read ends within one slice instead of
    // waiting out its full limit.
    abandon();
    join();
}

bool DeviceRun::start() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // On failure thread_ stays non-joinable, so join and the destructor do nothing more.
        return false;
    }
    return true;
}

void DeviceRun::abandon() {
    transport_.abandon();
    engine_.requestStop();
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
    if (!transport_.abandoned())
        sink_(e);
}

void DeviceRun::run() {
    // The run's own list, in the order the window listed the devices.
    transport_.findDevices();
    if (kind_ == Kind::Update)
        engine_.runUpdate(image_);
    else
        engine_.runFunction(UpdateEngine::Function::ReadVersions);
    // The interface is closed by its owner, this worker, even after a stop.
    transport_.close();
    // This is set last, after close, so finished() never reports true while the interface is still
    // held.
    finished_.store(true);
}
