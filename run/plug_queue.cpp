#include "plug_queue.h"

#include <algorithm>

PlugQueue::Change PlugQueue::look(const std::vector<DeviceEntry>& listed) {
    const PlugTracker::Change change = tracker_.update(listed);
    Change out;
    for (const DeviceEntry& e : change.removed) {
        const std::string key = PlugTracker::keyOf(e);
        // A device being updated leaves for its restart: not an unplug.
        if (running_.count(key))
            continue;
        handled_.erase(key);
        unqueue(key);
        out.unplugged.push_back(e);
    }
    for (const DeviceEntry& e : change.added) {
        const std::string key = PlugTracker::keyOf(e);
        if (running_.count(key) || handled_.count(key) || ended_away_.count(key)) {
            handled_.insert(key);
            continue;  // its own return after its restart
        }
        // Known by its path alone, an interface that appears while a device
        // restarts may be that device under a new node: never updated twice.
        if (PlugTracker::pathOnly(e) && !running_.empty()) {
            handled_.insert(key);
            continue;
        }
        queue_.push_back(e);
        out.plugged.push_back(e);
    }
    ended_away_.clear();
    return out;
}

DeviceEntry PlugQueue::startNext() {
    DeviceEntry e = queue_.front();
    queue_.pop_front();
    running_.insert(PlugTracker::keyOf(e));
    return e;
}

void PlugQueue::start(const DeviceEntry& e) {
    const std::string key = PlugTracker::keyOf(e);
    unqueue(key);
    running_.insert(key);
}

void PlugQueue::end(const std::string& key) {
    running_.erase(key);
    if (tracker_.isPresent(key))
        handled_.insert(key);
    else
        ended_away_.insert(key);  // back on the bus before the next look, most likely
}

void PlugQueue::unqueue(const std::string& key) {
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const DeviceEntry& q) { return PlugTracker::keyOf(q) == key; }),
                 queue_.end());
}
