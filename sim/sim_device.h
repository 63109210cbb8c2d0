// Device side of the DFU report protocol for one simulated interface: takes
// output reports as written by hid_write, enforces the frame rules, and says
// which input reports it sends back (and when), when it leaves the bus and
// when it returns. Holds no clock; the bus plays out the delays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "sim_description.h"

enum class SimState {
    Normal,      // mouse function on
    DfuMode,     // mouse function off
    Announced,   // image accepted by the version check
    Receiving,   // DFU start done, image bytes arriving
    Finished,    // DFU finish answered
    Restarting,  // off the bus, coming back
    Gone,        // off the bus for good
};

const char* simStateName(SimState s);

struct SimEvent {
    enum class Kind { Report, Leave, Return };
    Kind kind = Kind::Report;
    int delay_ms = 0;
    Bytes report;  // input report (64 bytes, report identifier first)
};

class SimDevice {
public:
    static constexpr size_t REPORT_LEN = 64;

    SimDevice(const SimDeviceDescription& desc, std::string path);

    // One hid_write. False when the frame does not fit the interface: wrong
    // length, or a collection frame without report identifier 10.
    bool acceptFrame(const uint8_t* data, size_t len, std::vector<SimEvent>& events);
    // The bus played out a delayed report.
    void reportDelivered();
    // The bus applied a Leave or Return event.
    void leaveBus();
    void returnToBus();
    // The bus gave it another path at its return.
    void moveTo(std::string path) { path_ = std::move(path); }

    const SimDeviceDescription& desc() const { return desc_; }
    const std::string& path() const { return path_; }
    SimState state() const { return state_; }
    bool present() const { return state_ != SimState::Restarting && state_ != SimState::Gone; }
    // The last output frames accepted (at most FRAME_HISTORY and at least
    // half as many), in order, exactly as written; older ones are dropped
    // so that a long-running bus does not grow with every update.
    static constexpr size_t FRAME_HISTORY = 8192;
    const std::vector<Bytes>& frames() const { return frames_; }
    // Every frame accepted since the device was added.
    uint64_t framesTotal() const { return frames_total_; }
    int refusedFrames() const { return refused_; }
    // Requests that broke the protocol order (a request while a reply was
    // still due, image bytes outside a transfer or past the announced size).
    int protocolErrors() const { return protocol_errors_; }
    const Bytes& image() const { return image_; }
    const Bytes& version(int area) const { return area == 0 ? controller_ : app_; }
    bool bootMode() const { return boot_mode_; }
    bool mouseEnabled() const { return state_ == SimState::Normal; }
    int restarts() const { return restarts_; }
    uint32_t announcedSize() const { return announced_size_; }

private:
    void handleRequest(const uint8_t* req, std::vector<SimEvent>& events);
    void onTransfer(const uint8_t* data, std::vector<SimEvent>& events);
    void reply(std::vector<SimEvent>& events, std::initializer_list<uint8_t> head,
               const Bytes& tail = {}, int delayMs = 0);
    bool imageInstallable() const;

    SimDeviceDescription desc_;
    std::string base_path_;
    std::string path_;
    SimState state_ = SimState::Normal;
    Bytes controller_, app_;
    bool boot_mode_ = false;
    int restarts_ = 0;
    bool restart_pending_ = false;

    uint32_t announced_size_ = 0;
    uint32_t announced_crc_ = 0;
    Bytes image_;
    uint64_t acked_sectors_ = 0;

    void keepFrame(const uint8_t* data, size_t len);

    std::vector<Bytes> frames_;
    uint64_t frames_total_ = 0;
    int refused_ = 0;
    int protocol_errors_ = 0;
    int pending_reports_ = 0;
    uint8_t current_cmd_ = 0;
    uint64_t requests_ = 0;
    bool fault_now_ = false;  // the configured fault applies to this request
};

// The path a device returns under after its n-th restart with restart=new-path.
std::string simRestartPath(const std::string& path, int restartCount);
