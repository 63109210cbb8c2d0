/*
 * Keeps two lists built from hidapi enumerations: entries_ and snapshot_. entries_ holds the
 * interfaces matching the ids and filter, or those not in the snapshot. snapshot_ holds everything
 * present except one left-out path. Every enumeration goes through forEachInterface, which holds
 * the global hidapi mutex, visits each path once and skips interfaces being unplugged.
 * findNewDevices compares against the last snapshotDevices call, so with no snapshot taken every
 * interface counts as new.
 */
#include "hid_device_list.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <set>
#include <utility>

#include "device_name.h"
#include "hidapi_global.h"
#include "device_port.h"
#include "hid_enumeration_guard.h"
#include "identity.h"

namespace {

// Enumerates and hands every interface to `visit` once, with its USB port;
// the enumeration is freed before returning. On Linux hidapi lists a node
// once per top-level collection, all under the node's one path: one
// interface, opened once. (On Windows every collection has a path of its
// own.) An interface caught in the middle of its unplug is no longer there:
// listed without its port, it would look like another device.
template <typename Visit>
void forEachInterface(uint16_t vid, uint16_t pid, Visit visit) {
    // The mutex is held for the whole walk, and the open and hid_init code take the same mutex.
    std::lock_guard<std::mutex> global(hidapiGlobalMutex());
    platform::guardHidEnumeration();
    // Ids of 0 make hidapi list every HID interface; the snapshot, isListed and new-device scans
    // call it that way.
    hid_device_info* all = hid_enumerate(vid, pid);
    std::set<std::string> seen;
    for (hid_device_info* d = all; d; d = d->next) {
        // Only the first record of each path is kept, and later records with the same path are
        // skipped. A record with no path is never visited.
        if (!d->path || !seen.insert(d->path).second)
            continue;
        platform::UsbPortLook where = interfacePort(*d);
        if (!where.gone)
            visit(*d, std::move(where.port));
    }
    hid_free_enumeration(all);
}

}  // namespace

HidDeviceList::HidDeviceList(uint16_t vid, uint16_t pid, const std::string& filter) {
    setHidDeviceId(vid, pid, filter);
}

bool HidDeviceList::setHidDeviceId(uint16_t vid, uint16_t pid, const std::string& filter) {
    vid_ = vid;
    pid_ = pid;
    // The ids are stored even when the filter is refused. A filter of FILTER_FIELD_LEN bytes or
    // more keeps the earlier filter and returns false.
    if (filter.size() >= FILTER_FIELD_LEN)
        return false;
    filter_ = filter;
    return true;
}

std::string HidDeviceList::identityOf(const hid_device_info& info) {
    // A missing path is passed to identityText as an empty string.
    return identityText(info.path ? info.path : "", info.vendor_id, info.product_id,
                        info.interface_number);
}

namespace {

DeviceEntry entryOf(const hid_device_info& d, std::string port) {
    // The fields follow DeviceEntry's order: name, path, serial, manufacturer, product, port and
    // interface number. d.path is non-null here because forEachInterface skips null paths.
    return {HidDeviceList::buildDeviceName(d),
            d.path,
            wideToUtf8(d.serial_number),
            wideToUtf8(d.manufacturer_string),
            wideToUtf8(d.product_string),
            std::move(port),
            d.interface_number};
}

}  // namespace

std::string HidDeviceList::buildDeviceName(const hid_device_info& info) {
    return ::buildDeviceName(wideToUtf8(info.manufacturer_string), wideToUtf8(info.product_string),
                             identityOf(info));
}

bool HidDeviceList::hidLayerStarts(std::string& reason) {
    std::lock_guard<std::mutex> global(hidapiGlobalMutex());
    // hid_init returns 0 on success. On failure the library's error text is copied while the mutex
    // is held, and a fixed message is used when the library gives no text.
    if (hid_init() == 0)
        return true;
    const wchar_t* w = hid_error(nullptr);
    reason = w ? wideToUtf8(w) : std::string();
    if (reason.empty())
        reason = "hid_init failed";
    return false;
}

int HidDeviceList::findDevice() {
    entries_.clear();
    forEachInterface(vid_, pid_, [this](const hid_device_info& d, std::string port) {
        // Only interfaces whose identity text passes the filter are kept, in enumeration order.
        if (!filterMatches(identityOf(d), filter_))
            return;
        entries_.push_back(entryOf(d, std::move(port)));
    });
    return getFindDeviceNum();
}

const DeviceEntry* HidDeviceList::entryAt(int index) const {
    // An index that is negative or too large gives the last entry, not null; only an empty list
    // gives null. For example, with 3 entries both 5 and -1 give entry 2.
    if (entries_.empty())
        return nullptr;
    if (index < 0 || size_t(index) >= entries_.size())
        return &entries_.back();
    return &entries_[size_t(index)];
}

std::string HidDeviceList::getIndexDeviceName(int index) const {
    const DeviceEntry* e = entryAt(index);
    return e ? e->name : std::string();
}

std::string HidDeviceList::getIndexDevicePath(int index) const {
    const DeviceEntry* e = entryAt(index);
    return e ? e->path : std::string();
}

std::string HidDeviceList::indexSerial(int index) const {
    const DeviceEntry* e = entryAt(index);
    return e ? e->serial : std::string();
}

int HidDeviceList::getNameDeviceIndex(const std::string& name) const {
    // -1 is returned only for an empty list. A name that is not found gives 0, the first entry,
    // and duplicate names give the first match.
    if (entries_.empty())
        return -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name)
            return int(i);
    }
    return 0;
}

bool HidDeviceList::containsName(const std::string& name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const DeviceEntry& e) { return e.name == name; });
}

int HidDeviceList::snapshotDevices(const std::string& leaveOut) {
    snapshot_.clear();
    forEachInterface(0, 0, [&](const hid_device_info& d, std::string port) {
        // Leaves out only the interface whose path equals leaveOut; an empty leaveOut keeps every
        // interface.
        if (!leaveOut.empty() && leaveOut == d.path)
            return;
        snapshot_.push_back(entryOf(d, std::move(port)));
    });
    return int(snapshot_.size());
}

bool HidDeviceList::isListed(const std::string& path) {
    bool found = false;
    // A path counts only when forEachInterface visits it, so an interface in the middle of its
    // unplug reads as not listed.
    forEachInterface(0, 0,
                     [&](const hid_device_info& d, const std::string&) { found = found || path == d.path; });
    return found;
}

int HidDeviceList::findNewDevices() {
    entries_.clear();
    forEachInterface(0, 0, [this](const hid_device_info& d, std::string port) {
        // An interface is new when its path is absent from the snapshot. A device that comes back
        // under a path it had before is not counted as new.
        bool known = std::any_of(snapshot_.begin(), snapshot_.end(),
                                 [&](const DeviceEntry& e) { return e.path == d.path; });
        if (!known)
            entries_.push_back(entryOf(d, std::move(port)));
    });
    // Returns the number of new interfaces now in entries_, which replaced the previous list.
    return getFindDeviceNum();
}
