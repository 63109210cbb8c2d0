#include "hid_dfu_transport.h"

TransportReply HidDfuTransport::read(int timeoutMs, int count) {
    // 64 bytes or more: the whole report, as the tool's exchanges take it.
    ReadResult r = count >= 64 ? control_.dev_ctrl.read_once_package(timeoutMs)
                               : control_.dev_ctrl.read_once_package(timeoutMs, count);
    return TransportReply{r.status, std::move(r.datas)};
}
