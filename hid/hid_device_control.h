// The tool's transport object: one device list (list_ctrl) and the one open
// interface (dev_ctrl), with the selection helpers of the device list and a
// request/reply exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hid_device.h"
#include "hid_device_list.h"

class HidDeviceControl {
public:
    HidDeviceControl(uint16_t vid = HidDeviceList::DEFAULT_VID,
                     uint16_t pid = HidDeviceList::DEFAULT_PID,
                     const std::string& filter = HidDeviceList::DEFAULT_FILTER);

    // findDevice, then the entries' names in list order.
    std::vector<std::string> findUsbDevice();
    void setSelectIndexDevice(int index) { list_ctrl.setSelectIndex(index); }
    // True when the list has entries and the selected index lies within it.
    bool check_select() const;
    // Opens the path of that entry (index rule of the list).
    bool open_index_device(int index);
    void close_device() { dev_ctrl.close(); }
    // send_datas, then a whole-report read within `timeoutMs`: status 1 with
    // the reply, -1 when written but no report came, 0 when not written.
    ReadResult send_and_read(const Bytes& request, int timeoutMs);

    HidDeviceList list_ctrl;
    HidDevice dev_ctrl;
};
