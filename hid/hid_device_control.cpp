/*
 * Pairs one device list with one open interface. Listing refreshes the list and returns its names,
 * opening turns a list index into a path, and send_and_read sends one request and then reads one
 * whole report from the open interface.
 */
#include "hid_device_control.h"

HidDeviceControl::HidDeviceControl(uint16_t vid, uint16_t pid, const std::string& filter)
    : list_ctrl(vid, pid, filter) {}

std::vector<std::string> HidDeviceControl::findUsbDevice() {
    list_ctrl.findDevice();
    std::vector<std::string> names;
    for (const DeviceEntry& e : list_ctrl.entries())
        names.push_back(e.name);
    return names;
}

bool HidDeviceControl::check_select() const {
    const int index = list_ctrl.selectIndex();
    // An empty list always fails this check, because no index can be below zero entries.
    return index >= 0 && index < list_ctrl.getFindDeviceNum();
}

bool HidDeviceControl::open_index_device(int index) {
    const std::string path = list_ctrl.getIndexDevicePath(index);
    // The list maps an out-of-range index to its last entry, so such an index opens that entry.
    // Only an empty list yields an empty path, and then no open is tried.
    return !path.empty() && dev_ctrl.open(path);
}

ReadResult HidDeviceControl::send_and_read(const Bytes& request, int timeoutMs) {
    if (!dev_ctrl.send_datas(request))
        return ReadResult{};
    return dev_ctrl.read_once_package(timeoutMs);
}
