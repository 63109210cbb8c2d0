#include "hidraw_descriptor.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>

namespace platform {

namespace {

// A simulated HID library serves the descriptors of its own interfaces; the
// system's hidapi has no such function, so shipped programs read sysfs.
using SimDescriptorFn = int (*)(const char* path, unsigned char* buf, size_t size);

SimDescriptorFn simDescriptor() {
    static const SimDescriptorFn fn =
        reinterpret_cast<SimDescriptorFn>(dlsym(RTLD_DEFAULT, "keltodfu_sim_report_descriptor"));
    return fn;
}

}  // namespace

bool readHidrawDescriptor(const std::string& path, std::vector<unsigned char>& out) {
    static const std::string prefix = "/dev/hidraw";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
        return false;
    if (SimDescriptorFn fn = simDescriptor()) {
        unsigned char buf[4096];
        const int n = fn(path.c_str(), buf, sizeof buf);
        if (n < 0)
            return false;
        out.assign(buf, buf + n);
        return true;
    }
    // Only the node number is taken from the path, so nothing else can be reached.
    const std::string node = path.substr(5);
    for (size_t i = 6; i < node.size(); ++i) {
        if (node[i] < '0' || node[i] > '9')
            return false;
    }
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    if (!in)
        return false;
    // A report descriptor is at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() > 4096)
        out.resize(4096);
    return !in.bad();
}

}  // namespace platform
