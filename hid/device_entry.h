// One listed HID interface: its display name, the system path it is opened
// by, its strings and where it is plugged in.
#pragma once

#include <string>

struct DeviceEntry {
    std::string name;  // UTF-8, at most 256 bytes
    std::string path;  // exactly as hidapi reports it
    std::string serial;  // UTF-8; empty when the device reports none
    std::string manufacturer;  // UTF-8, as the device reports them
    std::string product;
    // Where it is plugged in: the USB port as the system names it ("1-1.2"
    // on Linux), empty when the system cannot tell, and the interface number
    // (-1 when unknown).
    std::string port;
    int interface_number = -1;
};
