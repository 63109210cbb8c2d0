// Where a HID interface's device is plugged in, so that a device that comes
// back after a restart can be told apart from one at another port.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Where a HID interface is plugged in, as the system tells it.
struct UsbPortLook {
    std::string port;   // as the system names it; empty when it cannot be told
    bool gone = false;  // the node left the system as it was looked at: an unplug under way
};

// The USB port a HID interface's device is plugged into (not USB, gone or
// not a system path: no port).
UsbPortLook usbPortOfHidPath(const std::string& hidPath);

// Linux form, for tests: the same read below `sysRoot` (normally "/sys").
UsbPortLook usbPortFromSysfs(const std::string& sysRoot, const std::string& hidPath);

// Windows form, for tests: the port from the USB device node's location
// strings as the configuration manager gives them (LocationPaths as a
// REG_MULTI_SZ already split into strings, LocationInformation).
std::string usbPortFromLocationStrings(const std::vector<std::string>& locationPaths,
                                       const std::string& locationInformation);

// The address of a function this program or a library loaded into it exports
// under `name` (a test seam: the device simulator); null when none does.
void* loadedSymbol(const char* name);

}  // namespace platform
