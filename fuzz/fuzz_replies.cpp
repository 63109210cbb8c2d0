// Every reply check on arbitrary device reports.
#include <cstddef>
#include <cstdint>

#include "dfu_usb_com.h"

// Feeds one byte vector to every reply check. The version check's second argument is the first
// byte's low bit, and the transfer check's argument is the second byte, or 0 when the input is
// that short.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using C = DfuUsbCom;
    Bytes r(data, data + size);
    C::checkConnectReport(r);
    C::checkGetVersionReport(r, size ? data[0] & 1 : 0);
    C::checkCheckVersionReport(r);
    C::checkDFUStartReport(r);
    C::checkDFUStartResult(r);
    C::checkDFUTransferReport(r, size > 1 ? data[1] : 0);
    C::checkDFUFinishReport(r);
    C::checkDFUFinishResult(r);
    C::checkDFUEndReport(r);
    C::checkDFUBootReport(r);
    C::checkSetMouseEnable(r, 0);
    return 0;
}
