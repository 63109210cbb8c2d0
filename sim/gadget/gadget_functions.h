// The USB HID functions a simulated device shows on a real bus: ordinary
// keyboard and mouse interfaces before the vendor interface, as the receiver
// this tool serves has them, and the vendor interface's report descriptor.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"
#include "sim_description.h"

struct GadgetFunction {
    int subclass = 0;       // 1: boot interface
    int protocol = 0;       // 1 keyboard, 2 mouse, 0 none
    int report_length = 0;  // bytes of the largest report, the endpoint's packet size
    Bytes report_desc;
    bool vendor = false;  // the DFU interface
};

// One function per interface number 0..interface_number, the vendor one last.
std::vector<GadgetFunction> gadgetFunctions(const SimDeviceDescription& desc);

// The vendor interface's report descriptor: with `collection`, report 10
// (63 bytes each way) and a second top-level collection with report 11;
// otherwise one collection of 64-byte reports without identifier.
Bytes vendorReportDescriptor(bool collection);
