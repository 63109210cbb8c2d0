// Which interfaces were plugged in or pulled out between two looks at the
// bus. An interface is known by where it is plugged in (its port and
// interface number) where the system tells that, else by its serial number,
// else by its path, so that a device that restarts under another node is
// the same device wherever the system can tell.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "device_entry.h"

class PlugTracker {
public:
    struct Change {
        std::vector<DeviceEntry> added;
        std::vector<DeviceEntry> removed;
    };

    // Takes the interfaces listed now; gives what came and went since the
    // last look (everything listed is new at the first).
    Change update(const std::vector<DeviceEntry>& listed);
    // Whether an interface with this key is listed at the last look.
    bool isPresent(const std::string& key) const { return present_.count(key) != 0; }

    // "port 1-3:2", "serial SN1" or "path /dev/hidraw4".
    static std::string keyOf(const DeviceEntry& e);
    // Known by its path alone: a restart under another node looks like a
    // new device.
    static bool pathOnly(const DeviceEntry& e) { return e.port.empty() && e.serial.empty(); }

private:
    std::map<std::string, DeviceEntry> present_;
};
