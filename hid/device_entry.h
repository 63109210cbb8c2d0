// One listed HID interface: its display name and the system path it is
// opened by.
#pragma once

#include <string>

struct DeviceEntry {
    std::string name;  // UTF-8, at most 256 bytes
    std::string path;  // exactly as hidapi reports it
    std::string serial;  // UTF-8; empty when the device reports none
    std::string manufacturer;  // UTF-8, as the device reports them
    std::string product;
};
