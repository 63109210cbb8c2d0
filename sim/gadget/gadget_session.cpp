/*
 * Brings up every device model on the bus as a real gadget. It checks that configfs is there and
 * gives each device its own device controller. It then creates one ConfigfsGadget and one
 * GadgetBridge per device and starts the bridges one by one, waiting until the system has bound
 * each. stop() tears down the bridges before the gadgets they refer to.
 */
#include "gadget_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

bool GadgetSession::start(const std::vector<std::string>& udcs, int timeoutMs,
                          std::string& error) {
    struct stat st {};
    if (::stat(GADGET_CONFIGFS_ROOT, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = std::string("no USB gadget support here: ") + GADGET_CONFIGFS_ROOT +
                " is missing (load the libcomposite and usb_f_hid modules and mount configfs "
                "at /sys/kernel/config)";
        return false;
    }
    const int count = bus_.deviceCount();
    const std::vector<std::string> system = deviceControllers();
    udcs_ = udcs;
    // Controllers named by the caller come first; the rest are filled from the system's list in
    // numeric order, skipping any already named, until there is one per device.
    for (size_t i = 0; udcs_.size() < size_t(count) && i < system.size(); ++i) {
        bool taken = false;
        for (const std::string& u : udcs_)
            taken = taken || u == system[i];
        if (!taken)
            udcs_.push_back(system[i]);
    }
    if (udcs_.size() < size_t(count)) {
        error = std::to_string(count) + " devices but " + std::to_string(udcs_.size()) +
                " free USB device controllers (dummy_hcd's num=N gives N)";
        return false;
    }
    // The HID functions the system has: the ordinary interfaces are HID ones
    // only where every device's fit.
    int hidFunctions = 0;
    // Each device needs one function per interface 0..interface_number; e.g. two devices with
    // vendor interface 2 need 6, more than 4, so their ordinary interfaces become loopback
    // functions.
    for (int id = 0; id < count; ++id)
        hidFunctions += bus_.description(id).interface_number + 1;
    // Every device needs at least its vendor HID function, so more devices than the limit cannot
    // be served at all.
    if (count > GADGET_HID_FUNCTIONS) {
        error = std::to_string(count) + " devices, but the kernel's HID gadget function serves " +
                std::to_string(GADGET_HID_FUNCTIONS) + " at once";
        return false;
    }
    const bool ordinaryAsHid = hidFunctions <= GADGET_HID_FUNCTIONS && !vendor_hid_only_;
    for (int id = 0; id < count; ++id) {
        const SimDeviceDescription desc = bus_.description(id);
        auto gadget = std::make_unique<ConfigfsGadget>(
            GADGET_CONFIGFS_ROOT,
            "keltodfu-sim-" + std::to_string(::getpid()) + "-" + std::to_string(id));
        if (!gadget->create(desc, gadgetFunctions(desc, ordinaryAsHid), error)) {
            // create() has already removed its own folders; stop() removes the gadgets made before
            // it.
            stop();
            return false;
        }
        gadgets_.push_back(std::move(gadget));
        bridges_.push_back(std::make_unique<GadgetBridge>(bus_, id, *gadgets_.back(),
                                                          udcs_[size_t(id)], desc.collection));
    }
    // One deadline covers all devices, so time spent on earlier ones shortens the wait for later
    // ones.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (size_t id = 0; id < bridges_.size(); ++id) {
        bridges_[id]->start();
        if (!waitBound(id, deadline, error)) {
            stop();
            return false;
        }
    }
    return true;
}

bool GadgetSession::waitBound(size_t id, std::chrono::steady_clock::time_point deadline,
                              std::string& error) const {
    const std::string& udc = udcs_[id];
    for (;;) {
        // A bridge that failed, for example at bind, ends the wait at once with its error.
        error = bridgeError();
        if (!error.empty())
            return false;
        // With a local dummy_hcd host, the hidraw node of the vendor interface shows the binding;
        // otherwise the controller must report "configured".
        const bool bound = gadgetHostIsLocal(udc) ? !hostView(int(id)).hidraw.empty()
                                                  : gadgetControllerState(udc) == "configured";
        if (bound)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "device " + std::to_string(id) + " on " + udc +
                    " was not bound by the system in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void GadgetSession::stop() {
    // Bridges stop and unbind first, and are destroyed before the gadgets, because each bridge
    // holds a reference to its gadget and its destructor unbinds it.
    for (auto& b : bridges_)
        b->stop();
    bridges_.clear();
    gadgets_.clear();  // each removes its folders
}

std::string GadgetSession::bridgeError() const {
    for (const auto& b : bridges_) {
        std::string e = b->error();
        if (!e.empty())
            return b->udc() + ": " + e;
    }
    return {};
}

GadgetHostView GadgetSession::hostView(int id) const {
    GadgetHostView v;
    // An index outside the gadgets made yields an empty view, which waitBound reads as not bound
    // yet.
    if (id >= 0 && size_t(id) < gadgets_.size())
        gadgetHostView(udcs_[size_t(id)], gadgets_[size_t(id)]->vendorInterface(), v);
    return v;
}
