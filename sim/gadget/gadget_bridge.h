// Carries one simulated device's reports between its gadget's /dev/hidgN
// and the device model on the bus, and follows the model on and off the
// real bus: when the model leaves (a restart, a disconnect), the gadget is
// unbound; when it returns, bound again.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "configfs_gadget.h"
#include "sim_bus.h"

class GadgetBridge {
public:
    GadgetBridge(SimBus& bus, int device, ConfigfsGadget& gadget, std::string udc,
                 bool collection);
    ~GadgetBridge() { stop(); }
    GadgetBridge(const GadgetBridge&) = delete;
    GadgetBridge& operator=(const GadgetBridge&) = delete;

    void start();
    // Ends the threads and leaves the gadget unbound.
    void stop();
    // The first error that ended the bridge, if any.
    std::string error() const;
    const std::string& udc() const { return udc_; }

private:
    void run();
    // One stay on the bus: bound, reports carried until the model leaves.
    void serve();
    void carryReplies(int fd, uint32_t handle);
    void fail(const std::string& what);

    SimBus& bus_;
    const int device_;
    ConfigfsGadget& gadget_;
    const std::string udc_;
    const bool collection_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    std::string error_;
};
