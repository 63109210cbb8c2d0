// The USB port of an enumerated HID interface: asked of a simulated HID
// library when one is loaded, else of the system.
#pragma once

#include "usb_port.h"

struct hid_device_info;

// No port when it cannot be told; `gone` when the interface is being unplugged.
platform::UsbPortLook interfacePort(const hid_device_info& info);
