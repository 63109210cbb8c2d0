// Which interfaces on the bus are plug-ins to update, for a production line
// where boards come and go (the command line's update --watch and the tool's
// production page). Every matching interface that appears is updated once per
// plug-in: a device's own restart during its run is not a plug-in, a board
// unplugged and plugged in again is. Interfaces are known as PlugTracker
// knows them (port, else serial, else path); one known by its path alone
// that appears while a run restarts its device may be that device under a
// new node, and is left alone. No toolkit; one owner thread.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "device_entry.h"
#include "plug_tracker.h"

class PlugQueue {
public:
    struct Change {
        std::vector<DeviceEntry> plugged;    // new plug-ins, queued in this order
        std::vector<DeviceEntry> unplugged;  // gone, and not for their own run's restart
    };

    // Takes the interfaces listed now.
    Change look(const std::vector<DeviceEntry>& listed);

    bool hasQueued() const { return !queue_.empty(); }
    // The oldest queued plug-in; its run begins.
    DeviceEntry startNext();
    // A run of `e` begins that was not queued (started by hand): it leaves the queue.
    void start(const DeviceEntry& e);
    // The run of `key` ended: a device still there (or seen again at the next
    // look) is done with until it is unplugged; one that is gone by then
    // counts as new when it comes back.
    void end(const std::string& key);

    bool running(const std::string& key) const { return running_.count(key) != 0; }
    size_t runningCount() const { return running_.size(); }
    bool isPresent(const std::string& key) const { return tracker_.isPresent(key); }

private:
    void unqueue(const std::string& key);

    PlugTracker tracker_;
    std::deque<DeviceEntry> queue_;  // plugged in, waiting for a run
    std::set<std::string> running_;  // keys whose run goes on
    std::set<std::string> handled_;  // keys whose plug-in was handled and that are still there
    // Runs that ended while the last look did not see their device: a run
    // ends once its device is back, so the next look finds it there, and it
    // is no new plug-in. Forgotten at that look.
    std::set<std::string> ended_away_;
};
