// The report descriptor of a Linux hidraw node, as the kernel publishes it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// For a path of the form "/dev/hidrawN": the bytes of
// /sys/class/hidraw/hidrawN/device/report_descriptor. False for any other
// path or when the file cannot be read.
bool readHidrawDescriptor(const std::string& path, std::vector<unsigned char>& out);

}  // namespace platform
