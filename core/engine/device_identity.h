// Who an interface is: where it is plugged in (the USB port and interface
// number), its serial number and its path. The rule that tells whether an
// interface seen after a restart is the device that was opened lives here.
#pragma once

#include <string>

struct DeviceIdentity {
    std::string path;
    std::string port;  // the USB port as the system names it; empty when unknown
    int interfaceNumber = -1;
    std::string serial;  // empty when the device reports none

    bool located() const { return !port.empty(); }
};

enum class ReturnMatch {
    Ours,     // the device that was opened
    NotOurs,  // another device
    Unknown,  // the location cannot tell: the path rules decide
};

// Whether `seen`, listed after the restart of `opened`, is that device. With
// a location at open, only the interface at the same port and interface
// number is, and only with the opened one's serial number where that had
// one; paths and versions do not count. Without one, Unknown.
ReturnMatch matchByLocation(const DeviceIdentity& opened, const DeviceIdentity& seen);
