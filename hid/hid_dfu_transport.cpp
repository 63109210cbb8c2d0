/*
 * Implements the HID transport's calls that translate results. Open failures pass through as the
 * device's last open error, read statuses become engine exchange codes, and list entries become
 * device identities.
 */
#include "hid_dfu_transport.h"

OpenResult HidDfuTransport::open(const std::string& path) {
    if (control_.dev_ctrl.open(path))
        return OpenResult{};
    return control_.dev_ctrl.lastOpenError();
}

TransportReply HidDfuTransport::read(int timeoutMs, int count) {
    // 64 bytes or more: the whole report, as the tool's exchanges take it.
    ReadResult r = count >= 64 ? control_.dev_ctrl.read_once_package(timeoutMs)
                               : control_.dev_ctrl.read_once_package(timeoutMs, count);
    switch (r.status) {
        case ReadResult::OK:
            return TransportReply{Exchange::Ok, std::move(r.datas)};
        case ReadResult::TIMEOUT:
            return TransportReply{Exchange::Timeout, {}};
        // Any status other than OK or TIMEOUT reaches the engine as NotSent.
        default:
            return TransportReply{Exchange::NotSent, {}};
    }
}

DeviceIdentity HidDfuTransport::deviceIdentity(int index) const {
    // Null only for an empty list; an out-of-range index still yields the last entry.
    const DeviceEntry* e = control_.list_ctrl.entry(index);
    if (!e)
        return {};
    return DeviceIdentity{e->path, e->port, e->interface_number, e->serial};
}

std::string HidDfuTransport::layerProblem() {
    std::string why;
    return HidDeviceList::hidLayerStarts(why) ? std::string() : why;
}
