// The update engine's transport over the HID device list and open interface.
#pragma once

#include "engine/dfu_transport.h"
#include "hid_device_control.h"

// Every list call forwards to the shared control's list, so listing, snapshots and the new-device
// scan all change that one object's state. Opening, sending and reading go through its open
// interface.
class HidDfuTransport : public DfuTransport {
public:
    // Holds a reference, so the control must outlive the transport.
    explicit HidDfuTransport(HidDeviceControl& control) : control_(control) {}

    int findDevices() override { return control_.list_ctrl.findDevice(); }
    int deviceCount() const override { return control_.list_ctrl.getFindDeviceNum(); }
    std::string deviceName(int index) const override {
        return control_.list_ctrl.getIndexDeviceName(index);
    }
    std::string devicePath(int index) const override {
        return control_.list_ctrl.getIndexDevicePath(index);
    }
    std::string deviceSerial(int index) const override {
        return control_.list_ctrl.indexSerial(index);
    }
    DeviceIdentity deviceIdentity(int index) const override;
    // Must run before findNewDevices, which replaces the match list with interfaces whose paths
    // were not in this snapshot.
    int snapshotDevices(const std::string& excludePath) override {
        return control_.list_ctrl.snapshotDevices(excludePath);
    }
    int findNewDevices() override { return control_.list_ctrl.findNewDevices(); }
    // Enumerates afresh without changing the match list or the snapshot.
    bool isPresent(const std::string& path) override { return HidDeviceList::isListed(path); }
    std::string layerProblem() override;
    OpenResult open(const std::string& path) override;
    void close() override { control_.dev_ctrl.close(); }
    bool send(const Bytes& request) override { return control_.dev_ctrl.send_datas(request); }
    TransportReply read(int timeoutMs, int count) override;

private:
    HidDeviceControl& control_;
};
