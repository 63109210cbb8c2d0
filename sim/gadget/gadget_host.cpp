/*
 * Finds, through sysfs, the host side of a gadget on a dummy_hcd pair. The controller name
 * dummy_udc.N maps to the platform folder dummy_hcd.N, under which the host lists the gadget's USB
 * device, its interfaces and their hidraw nodes. Each lookup walks the folders with anyEntry and
 * stops at the first hit.
 */
#include "gadget_host.h"

#include <dirent.h>

#include <fstream>
#include <functional>

namespace {

const char kUdcPrefix[] = "dummy_udc.";

// Calls `visit` with each entry name of `dir` (no dot entries) until it returns true.
bool anyEntry(const std::string& dir, const std::function<bool(const std::string&)>& visit) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.' && visit(e->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// "/sys/devices/platform/dummy_hcd.N" for "dummy_udc.N", else empty.
std::string hostController(const std::string& udc, const std::string& sysRoot) {
    // A starts-with test; sizeof counts the terminating NUL, so the substring is exactly what
    // follows "dummy_udc.", e.g. "dummy_udc.3" gives dummy_hcd.3.
    if (udc.rfind(kUdcPrefix, 0) != 0)
        return {};
    return sysRoot + "/devices/platform/dummy_hcd." + udc.substr(sizeof kUdcPrefix - 1);
}

}  // namespace

bool gadgetHostIsLocal(const std::string& udc, const std::string& sysRoot) {
    const std::string hcd = hostController(udc, sysRoot);
    // A host folder that cannot be opened or is empty means there is no host on this system.
    return !hcd.empty() && anyEntry(hcd, [](const std::string&) { return true; });
}

bool gadgetHostView(const std::string& udc, int interfaceNumber, GadgetHostView& out,
                    const std::string& sysRoot) {
    const std::string hcd = hostController(udc, sysRoot);
    if (hcd.empty())
        return false;
    // dummy_hcd.N/usbB/B-1/B-1:1.I/<hid device>/hidraw/hidrawM
    return anyEntry(hcd, [&](const std::string& usb) {
        if (usb.rfind("usb", 0) != 0)
            return false;
        // For example, bus folder "usb3" and interface 2 give port "3-1" and interface folder
        // "3-1:1.2".
        const std::string port = usb.substr(3) + "-1";
        const std::string iface =
            hcd + "/" + usb + "/" + port + "/" + port + ":1." + std::to_string(interfaceNumber);
        return anyEntry(iface, [&](const std::string& hid) {
            return anyEntry(iface + "/" + hid + "/hidraw", [&](const std::string& node) {
                // out is written only when a hidraw node is found, so on false it keeps what it
                // held before.
                out.hidraw = "/dev/" + node;
                out.port = port;
                return true;
            });
        });
    });
}

std::string gadgetControllerState(const std::string& udc, const std::string& sysRoot) {
    std::ifstream in(sysRoot + "/class/udc/" + udc + "/state");
    std::string line;
    std::getline(in, line);
    return line;
}
