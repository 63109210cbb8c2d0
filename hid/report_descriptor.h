// Reading a HID report descriptor: whether the interface numbers its reports.
#pragma once

#include "bytes.h"

// True when the descriptor holds a Report ID item. Such an interface expects
// the report identifier as the first byte of every output report, as a
// collection interface does. Stops at a malformed item.
bool descriptorDeclaresReportIds(const Bytes& descriptor);
