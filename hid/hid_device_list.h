// Lists of HID interfaces: the match list (vendor, product and filter), the
// snapshot of every interface taken when a device is opened, and the list
// of interfaces that appeared since that snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_entry.h"

struct hid_device_info;

class HidDeviceList {
public:
    static constexpr uint16_t DEFAULT_VID = 0x046D;
    static constexpr uint16_t DEFAULT_PID = 0xC077;
    static constexpr const char* DEFAULT_FILTER = "&MI_02";
    // A filter of this many bytes or more is not taken.
    static constexpr size_t FILTER_FIELD_LEN = 64;

    HidDeviceList() = default;
    HidDeviceList(uint16_t vid, uint16_t pid, const std::string& filter);

    // 0 means any vendor or product. Returns false, keeping the previous
    // filter, when the filter is 64 bytes or longer; the identifiers are
    // taken in any case.
    bool setHidDeviceId(uint16_t vid, uint16_t pid, const std::string& filter);
    uint16_t vendorId() const { return vid_; }
    uint16_t productId() const { return pid_; }
    const std::string& filter() const { return filter_; }

    // Empties the match list and fills it from a new enumeration, in
    // hidapi's order; returns the number of entries.
    int findDevice();
    // Whether the system's HID layer starts (hidapi's set-up, which every
    // enumeration needs); false with its reason (never empty) where it
    // cannot, so that an empty list can be told from a bus without devices.
    static bool hidLayerStarts(std::string& reason);
    int getFindDeviceNum() const { return int(entries_.size()); }
    const std::vector<DeviceEntry>& entries() const { return entries_; }

    // Index 0..count-1 gives that entry, any other index the last one; an
    // empty list gives "" (no entry).
    std::string getIndexDeviceName(int index) const;
    std::string getIndexDevicePath(int index) const;
    std::string indexSerial(int index) const;
    // The entry at `index` as getIndexDevicePath picks it; null for an empty list.
    const DeviceEntry* entry(int index) const { return entryAt(index); }
    // Index of the first entry with this name; for a name that is not listed
    // 0 (so callers always get an index within a non-empty list), -1 for an
    // empty list. containsName tells the two apart.
    int getNameDeviceIndex(const std::string& name) const;
    bool containsName(const std::string& name) const;

    // Every HID interface present now except `leaveOut` (exact bytes; "" for
    // none), no filter. Returns the snapshot's size.
    int snapshotDevices(const std::string& leaveOut = {});
    const std::vector<DeviceEntry>& snapshot() const { return snapshot_; }
    // Replaces the match list by every interface whose path is not in the
    // snapshot. Returns the number of entries.
    int findNewDevices();
    // Whether any interface has this path now; no list changes.
    static bool isListed(const std::string& path);

    // The window's selection (the tool); not checked here.
    void setSelectIndex(int index) { selected_ = index; }
    int selectIndex() const { return selected_; }

    // Display name of one enumerated interface (its length is size()).
    static std::string buildDeviceName(const hid_device_info& info);
    // The text the filter and the display name read for this interface.
    static std::string identityOf(const hid_device_info& info);

private:
    const DeviceEntry* entryAt(int index) const;

    uint16_t vid_ = DEFAULT_VID;
    uint16_t pid_ = DEFAULT_PID;
    std::string filter_ = DEFAULT_FILTER;
    std::vector<DeviceEntry> entries_;
    std::vector<DeviceEntry> snapshot_;
    int selected_ = -1;
};
