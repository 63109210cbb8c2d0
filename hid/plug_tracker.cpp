/*
 * Keys each listed interface and compares the keyed set with the previous look, reporting
 * additions and removals. It then keeps the new set for the next call.
 */
#include "plug_tracker.h"

std::string PlugTracker::keyOf(const DeviceEntry& e) {
    // Port and interface number together keep two interfaces of one device on one port apart.
    if (!e.port.empty())
        return "port " + e.port + ":" + std::to_string(e.interface_number);
    if (!e.serial.empty())
        return "serial " + e.serial;
    return "path " + e.path;
}

PlugTracker::Change PlugTracker::update(const std::vector<DeviceEntry>& listed) {
    Change change;
    std::map<std::string, DeviceEntry> now;
    for (const DeviceEntry& e : listed) {
        const std::string key = keyOf(e);
        // Two interfaces with one key (a serial number two boards share):
        // the first stands for both.
        if (now.count(key))
            continue;
        now.emplace(key, e);
        if (!present_.count(key))
            change.added.push_back(e);
    }
    for (const auto& [key, e] : present_) {
        if (!now.count(key))
            change.removed.push_back(e);
    }
    present_ = std::move(now);
    return change;
}
