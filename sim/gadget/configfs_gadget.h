// One USB gadget made through the kernel's configfs: the device's
// descriptors, strings and HID functions, bound to a device controller (it
// appears on the bus) and unbound (it leaves). Linux only; needs root.
#pragma once

#include <string>
#include <vector>

#include "gadget_functions.h"
#include "sim_description.h"

class ConfigfsGadget {
public:
    // `root`: the usb_gadget folder of configfs (normally
    // /sys/kernel/config/usb_gadget); `name`: this gadget's folder there.
    ConfigfsGadget(std::string root, std::string name);
    ~ConfigfsGadget() { remove(); }
    ConfigfsGadget(const ConfigfsGadget&) = delete;
    ConfigfsGadget& operator=(const ConfigfsGadget&) = delete;

    // Makes the gadget's folders for `functions` of `desc`; false with
    // `error` on failure, having removed what it made.
    bool create(const SimDeviceDescription& desc, const std::vector<GadgetFunction>& functions,
                std::string& error);
    // The character device the vendor function answers on ("/dev/hidgN").
    const std::string& vendorNode() const { return vendor_node_; }
    int vendorInterface() const { return vendor_interface_; }

    bool bind(const std::string& udc, std::string& error);
    bool unbind(std::string& error);
    bool bound() const { return !udc_.empty(); }
    // Unbinds and removes every folder made, in reverse order. Harmless twice.
    void remove();

private:
    bool makeDir(const std::string& path, std::string& error);
    bool writeFile(const std::string& path, const std::string& bytes, std::string& error);

    std::string root_;
    std::string dir_;
    std::vector<std::string> made_;  // folders and links, in the order made
    std::string udc_;
    std::string vendor_node_;
    int vendor_interface_ = -1;
};

// The device controllers of this system (/sys/class/udc), in the order of
// their number: dummy_udc.0, dummy_udc.1, ..., dummy_udc.10.
std::vector<std::string> deviceControllers(const std::string& classRoot = "/sys/class/udc");
