// One device operation (an update or a device function) on a worker thread
// that the run owns, with its own device list, open interface, transport and
// engine, so that a run its owner stopped listening to can never touch what
// a later run uses. The tool's page, the updater and the command line's
// update, device functions and station all run through it.
//
// Threading contract:
// - The owner (a window thread or the main thread) constructs, starts,
//   stops, abandons, waits for and destroys the run; only it does.
// - The sink and `relisted` run on the worker. They must never wait for the
//   owner's thread: a window posts what it gets to its own thread.
// - requestStop() asks the engine to stop as its policy says; the sink keeps
//   getting the events of the stop (the tool logs them).
// - abandon() stops listening at once: once it returns, the sink is never
//   called again, `relisted` is not started again and nothing more is
//   written to the device. The worker ends within one read slice and closes its interface.
// - The destructor abandons and joins, so destroying (or resetting) the
//   previous run before starting the next one means the next never finds the
//   interface held by the old one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "abandonable_transport.h"
#include "dfu_program.h"
#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"

// What a run does and with which rules: copied into the run when it is made.
struct RunRequest {
    enum class Kind { Update, Function };
    Kind kind = Kind::Update;
    DeviceFunction function = DeviceFunction::ReadVersions;  // Kind::Function
    DfuProgram image;                                        // Kind::Update

    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string filter;
    EnginePolicy policy = EnginePolicy::tool();
    EngineConfig config;

    // Several runs at once (the station): see UpdateEngine::claimReturn.
    std::function<bool(const std::string& path)> claimReturn;
    std::function<void(const std::string& path)> releaseReturn;
};

class DeviceRun : private EngineObserver {
public:
    enum class State { Ready, Running, Finished, Abandoned };
    // Worker thread, for every event of the run.
    using Sink = std::function<void(const EngineEvent&)>;

    // `relisted` runs on the worker after an open round rebuilt the run's
    // device list (the tool and the updater show it anew).
    DeviceRun(RunRequest request, Sink sink, std::function<void()> relisted = {});
    ~DeviceRun();
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    // False when the thread could not be started.
    bool start();
    void requestStop() { engine_.requestStop(); }
    bool stopRequested() const { return engine_.stopRequested(); }
    // The run ended because of a stop; a stop that came after the restart
    // request went out waits for the device's verdict and is not one.
    bool stopped() const { return engine_.runStopped(); }
    void abandon();
    // Waits up to `timeoutMs` for the worker's end; true once it ended.
    bool waitFinished(int timeoutMs);
    void join();

    State state() const { return state_.load(); }
    bool finished() const { return state() == State::Finished; }
    // The run's result, once it finished.
    bool succeeded() const { return succeeded_.load(); }
    // The worker holds an interface it opened in its open step.
    bool deviceOpened() const { return device_opened_.load(); }

private:
    void onEvent(const EngineEvent& e) override;
    void body();

    RunRequest request_;
    Sink sink_;
    HidDeviceControl control_;
    HidDfuTransport hid_{control_};
    AbandonableTransport transport_{hid_};
    UpdateEngine engine_;
    std::thread thread_;
    std::atomic<State> state_{State::Ready};
    std::atomic<bool> succeeded_{false};
    std::atomic<bool> device_opened_{false};
    std::mutex end_m_;
    std::condition_variable end_cv_;
    bool ended_ = false;  // guarded by end_m_
};
