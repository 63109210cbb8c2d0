#include "device_port.h"

#include <hidapi/hidapi.h>

namespace {

// A simulated HID library has no system node behind its paths; it tells the
// port of each interface it enumerated. The system's hidapi has no such
// function, so shipped programs ask the system.
using SimPortFn = int (*)(const hid_device_info* info, char* buf, size_t size);

SimPortFn simPort() {
    static const SimPortFn fn =
        reinterpret_cast<SimPortFn>(platform::loadedSymbol("keltodfu_sim_interface_port"));
    return fn;
}

}  // namespace

platform::UsbPortLook interfacePort(const hid_device_info& info) {
    if (!info.path)
        return {};
    if (SimPortFn fn = simPort()) {
        char buf[256];
        const int n = fn(&info, buf, sizeof buf);
        return {n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string(), false};
    }
    return platform::usbPortOfHidPath(info.path);
}
