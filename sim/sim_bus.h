// The simulated USB bus: devices, open handles with their input-report
// queues, and a timer thread that plays out delayed reports, departures and
// returns. It backs the simulated hidapi, in a test's own process or in
// keltodfu-sim for several processes. Thread-safe.
//
// A device with link-ms=N carries one report per N ms in either direction,
// as a full-speed interrupt endpoint one per frame: each write and each
// reply takes the next free slot of the device's one slot clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_description.h"
#include "sim_device.h"

// One interface as hid_enumerate reports it.
struct SimInterfaceInfo {
    std::string path;
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serial, manufacturer, product;  // UTF-8
    uint16_t release = 0x0100;
    uint16_t usage_page = 0xFF00;
    uint16_t usage = 1;
    int interface_number = -1;
    bool report_ids = false;  // its reports begin with an identifier (a collection interface)
    std::string port;         // the USB port; empty when the system would not tell it
};

// What a test sees of a device at one moment.
struct SimDeviceView {
    SimState state = SimState::Gone;
    bool present = false;
    std::string path;
    std::string port;
    std::vector<Bytes> frames;  // the last ones (see SimDevice::FRAME_HISTORY)
    // Millisecond of the steady clock in which each of `frames` arrived (its
    // link slot on a paced link).
    std::vector<int64_t> frame_ms;
    // The same for the last input reports the device sent (its replies and
    // injected reports), in the order they were delivered.
    std::vector<int64_t> report_ms;
    uint64_t frames_total = 0;
    int refused_frames = 0;
    int protocol_errors = 0;
    Bytes image;
    Bytes controller_version, app_version;
    bool boot_mode = false;
    bool mouse_enabled = false;
    int restarts = 0;
};

class SimBus {
public:
    explicit SimBus(uint32_t instance);
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Adds (plugs in) a device; returns its id, 0 for the first.
    int addDevice(const SimDeviceDescription& desc);
    // Removes every device, invalidates every handle, drops pending events.
    void reset();
    int deviceCount() const;

    // hidapi side. Handles are never 0; `owner` tags handles for closeOwnedBy.
    std::vector<SimInterfaceInfo> enumerate(uint16_t vid, uint16_t pid) const;
    // 0 when the open fails; `error` then holds the system error number
    // (ENOENT for a path not on the bus).
    uint32_t open(const std::string& path, int owner, int* error = nullptr);
    int write(uint32_t handle, const uint8_t* data, size_t len);
    // Waits up to timeoutMs (forever when negative) for an input report and
    // copies its first `len` bytes; 0 on timeout, -1 for a dead handle or a
    // device gone with nothing queued.
    int read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs);
    // which: 0 manufacturer, 1 product, 2 serial. False for a dead handle.
    bool deviceString(uint32_t handle, int which, std::string& out) const;
    SimInterfaceInfo handleInfo(uint32_t handle, bool& ok) const;
    void close(uint32_t handle);
    void closeOwnedBy(int owner);
    // Wakes every waiting read and refuses further calls (server shutdown).
    void shutdown();

    // Test side.
    SimDeviceView view(int id) const;
    // Cheap looks at one device (a view copies its frame history).
    bool present(int id) const;
    SimDeviceDescription description(int id) const;
    // Waits until `pred` holds for the device or `timeoutMs` passed.
    bool waitFor(int id, const std::function<bool(const SimDeviceView&)>& pred, int timeoutMs);
    // The device sends this input report after `delayMs`.
    void injectReport(int id, const Bytes& report, int delayMs = 0);
    void unplug(int id);
    void plug(int id);

private:
    using Clock = std::chrono::steady_clock;
    struct Device {
        std::unique_ptr<SimDevice> model;
        SimDeviceDescription desc;
        std::string port;
        uint64_t epoch = 0;  // raised on every departure; stale events are dropped
        bool unplugged = false;
        Bytes held;  // a report sent while no handle was open, for the next one
        Clock::time_point last_slot{};  // of the link, taken by a write or a reply
        std::vector<int64_t> frame_ms;
        std::vector<int64_t> report_ms;
    };
    struct Handle {
        int device = -1;
        uint64_t epoch = 0;
        int owner = 0;
        std::string path;  // the node it was opened by: held until closed
        std::deque<Bytes> queue;
        // Windows' path of the receiver's second top-level collection (report
        // 11, input only): a write fails, the replies go to the first one.
        bool second_collection = false;
    };
    struct Timed {
        int device;
        uint64_t epoch;
        SimEvent event;
        bool counted;  // a delayed reply the model counts as due
        bool slotted;  // a report that has its link slot (or needs none)
    };

    bool isPresent(const Device& d) const;
    bool handleAlive(const Handle& h) const;
    SimInterfaceInfo infoOf(const Device& d) const;
    // The lowest node path that no other present device holds and no open
    // handle still holds (a node stays taken until its last holder closes
    // it, even after its device left), as for `device`.
    std::string lowestFreePath(int device) const;
    // `at`: the moment of a report's delivery, as recorded in report_ms.
    void apply(int device, const SimEvent& e, Clock::time_point at);
    void deliver(int device, const Bytes& report);
    void scheduleAt(int device, const SimEvent& e, Clock::time_point at, bool counted,
                    bool slotted);
    void timerLoop();
    SimDeviceView viewLocked(int id) const;

    const uint32_t instance_;
    mutable std::mutex m_;
    std::condition_variable cv_;        // input reports, state changes
    std::condition_variable timer_cv_;  // new timed events, stop
    std::vector<Device> devices_;
    std::map<uint32_t, Handle> handles_;
    uint32_t next_handle_ = 1;
    std::multimap<Clock::time_point, Timed> timed_;
    std::thread timer_;
    bool stopping_ = false;
    bool shut_ = false;
};

// The bus of this process, used by the simulated hidapi when no bus socket
// is given in the environment.
SimBus& simBus();

// Environment variable that names the socket of a keltodfu-sim bus.
constexpr const char* SIM_SOCKET_ENV = "KELTODFU_SIM_SOCKET";
// Where a process without a keltodfu-sim (Windows) finds the devices of its
// own bus: device descriptions separated by ';'.
constexpr const char* SIM_DEVICES_ENV = "KELTODFU_SIM_DEVICES";
