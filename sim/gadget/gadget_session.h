// Every device of a bus brought up as a USB gadget, each on a device
// controller of its own, with a bridge that lets the device model answer on
// the real bus; and taken down again.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "configfs_gadget.h"
#include "gadget_bridge.h"
#include "gadget_host.h"
#include "sim_bus.h"

constexpr const char* GADGET_CONFIGFS_ROOT = "/sys/kernel/config/usb_gadget";

class GadgetSession {
public:
    explicit GadgetSession(SimBus& bus) : bus_(bus) {}
    ~GadgetSession() { stop(); }
    GadgetSession(const GadgetSession&) = delete;
    GadgetSession& operator=(const GadgetSession&) = delete;

    // Makes a gadget per device and binds the i-th to udcs[i], or to the
    // system's controllers in order where `udcs` names fewer, one after
    // another: each is bound by the system (its hidraw node exists; on a
    // controller whose host is another computer, that host has configured
    // it) before the next comes, as boards plugged in by hand. False with
    // `error` when a step fails or a device is not bound within `timeoutMs`.
    bool start(const std::vector<std::string>& udcs, int timeoutMs, std::string& error);
    // Before start: the interfaces before the vendor one are bulk loopback
    // ones even where the HID function could serve them (a host that should
    // see one HID interface per device).
    void vendorHidOnly() { vendor_hid_only_ = true; }
    // Unbinds and removes every gadget. Harmless twice.
    void stop();
    // The first error a bridge met since the start.
    std::string bridgeError() const;

    // Where this system lists device `id` now; empty fields when it does not.
    GadgetHostView hostView(int id) const;
    const std::string& udcOf(int id) const { return udcs_[size_t(id)]; }

private:
    bool waitBound(size_t id, std::chrono::steady_clock::time_point deadline,
                   std::string& error) const;

    SimBus& bus_;
    std::vector<std::string> udcs_;
    std::vector<std::unique_ptr<ConfigfsGadget>> gadgets_;
    std::vector<std::unique_ptr<GadgetBridge>> bridges_;
    bool vendor_hid_only_ = false;
};
