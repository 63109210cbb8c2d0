// The host's side of a gadget on a dummy_hcd controller pair: the hidraw node
// and USB port under which this system lists the gadget's interface.
#pragma once

#include <string>

struct GadgetHostView {
    std::string hidraw;  // "/dev/hidrawN"
    std::string port;    // "B-1"
};

// For the controller `udc` ("dummy_udc.N"), the host side of dummy_hcd.N:
// the hidraw node bound to `interfaceNumber`. False while there is none (not
// bound yet, or a controller with no host on this system). `sysRoot` is
// normally "/sys".
bool gadgetHostView(const std::string& udc, int interfaceNumber, GadgetHostView& out,
                    const std::string& sysRoot = "/sys");

// Whether a host is on the other side of `udc` on this system (dummy_hcd).
bool gadgetHostIsLocal(const std::string& udc, const std::string& sysRoot = "/sys");

// The controller's state as the kernel names it ("configured" once a host
// has set the gadget up); empty when unknown.
std::string gadgetControllerState(const std::string& udc, const std::string& sysRoot = "/sys");
