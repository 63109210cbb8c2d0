// The USB port of an enumerated HID interface: asked of a simulated HID
// library when one is loaded, else of the system.
#pragma once

#include <string>

struct hid_device_info;

// Empty when it cannot be told.
std::string interfacePort(const hid_device_info& info);
