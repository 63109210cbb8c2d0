// The USB functions a simulated device shows on a real bus: ordinary
// keyboard and mouse interfaces before the vendor interface, as the receiver
// this tool serves has them, and the vendor interface's report descriptor.
// The kernel's HID gadget function serves at most GADGET_HID_FUNCTIONS on
// the whole system; where more are needed, the interfaces before the vendor
// one are bulk loopback functions instead, which keep its interface number.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"
#include "sim_description.h"

constexpr int GADGET_HID_FUNCTIONS = 4;

struct GadgetFunction {
    bool hid = true;        // otherwise a bulk loopback function (usb_f_ss_lb)
    int subclass = 0;       // 1: boot interface
    int protocol = 0;       // 1 keyboard, 2 mouse, 0 none
    int report_length = 0;  // bytes of the largest report, the endpoint's packet size
    Bytes report_desc;
    bool vendor = false;  // the DFU interface
};

// One function per interface number 0..interface_number, the vendor one
// last; the ones before it HID keyboard and mouse functions with
// `ordinaryAsHid`, loopback functions otherwise.
std::vector<GadgetFunction> gadgetFunctions(const SimDeviceDescription& desc,
                                            bool ordinaryAsHid = true);

// The vendor interface's report descriptor: with `collection`, report 10
// (63 bytes each way) and a second top-level collection with report 11;
// otherwise one collection of 64-byte reports without identifier.
Bytes vendorReportDescriptor(bool collection);
