// One update or version read of the updater on a worker thread of its own,
// with its own device list, open interface and engine, so that an abandoned
// run never touches anything a later run uses.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "abandonable_transport.h"
#include "dfu_program.h"
#include "engine/update_engine.h"
#include "hid_device_control.h"
#include "hid_dfu_transport.h"

struct RunSettings {
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string filter;  // one of 64 bytes or more leaves the list's "&MI_02"
    int sectorSize = 256;
    int intervalMs = 0;
    int selectedIndex = 0;
};

class DeviceRun : private EngineObserver {
public:
    enum class Kind { Update, ReadVersions };
    // Called on the worker thread for every event; it must not block on the
    // window thread.
    using Sink = std::function<void(const EngineEvent&)>;

    // `relisted` runs on the worker after the open step rebuilt the run's
    // device list; it must not block on the window thread either.
    DeviceRun(Kind kind, const RunSettings& settings, const DfuProgram& image, Sink sink,
              std::function<void()> relisted = {});
    ~DeviceRun();  // joins the worker
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    // False when the thread could not be started.
    bool start();
    // Window thread: after it returns the run writes nothing more to the
    // device and reports no event; its worker ends within one read slice.
    void abandon();
    bool finished() const { return finished_.load(); }
    // The worker holds an interface it opened in its open step.
    bool deviceOpened() const { return device_opened_.load(); }
    void join();

private:
    void onEvent(const EngineEvent& e) override;
    void run();

    Kind kind_;
    const DfuProgram& image_;
    Sink sink_;
    HidDeviceControl control_;
    HidDfuTransport hid_{control_};
    AbandonableTransport transport_{hid_};
    UpdateEngine engine_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> device_opened_{false};
};
