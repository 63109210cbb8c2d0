// The text rules of the USB port readers, the same on every system so that
// each is tested everywhere; the system calls live in usb_port_<os>.cpp.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "usb_port.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

bool isDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isHex(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A USB device's sysname, "<bus>-<port>[.<port>...]" ("1-1.2"). Root hubs
// ("usb1") and interfaces ("1-1.2:1.0") are not devices at a port.
bool isUsbDeviceName(std::string_view name) {
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || !isDigits(name.substr(0, dash)))
        return false;
    std::string_view ports = name.substr(dash + 1);
    for (;;) {
        const size_t dot = ports.find('.');
        if (!isDigits(ports.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        ports.remove_prefix(dot + 1);
    }
}

// A HID device's name, "<bus>:<vendor>:<product>.<instance>" in hex, on the
// USB bus (0003). A Bluetooth device behind a USB adapter has USB parents
// too, but its port is the adapter's, not its own.
bool isUsbHidDeviceName(std::string_view name) {
    static constexpr std::string_view usbBus = "0003:";
    if (name.substr(0, usbBus.size()) != usbBus)
        return false;
    name.remove_prefix(usbBus.size());
    const size_t colon = name.find(':');
    const size_t dot = name.find('.');
    return colon == 4 && dot == 9 && isHex(name.substr(0, 4)) && isHex(name.substr(5, 4)) &&
           isHex(name.substr(10));
}

// Text that a program may show and compare: no control characters.
bool isPlainText(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

// LocationInformation of a USB device node: "Port_#0002.Hub_#0003".
bool isHubPortText(const std::string& s) {
    return s.size() == 20 && s.compare(0, 6, "Port_#") == 0 && isDigits(s.substr(6, 4)) &&
           s.compare(10, 6, ".Hub_#") == 0 && isDigits(s.substr(16, 4));
}

}  // namespace

UsbPortLook usbPortFromSysfs(const std::string& sysRoot, const std::string& hidPath) {
    // Only a node number is taken from the path, so nothing else can be reached.
    static constexpr std::string_view dev = "/dev/";
    static constexpr std::string_view hidraw = "hidraw";
    if (hidPath.compare(0, dev.size(), dev) != 0)
        return {};
    const std::string node = hidPath.substr(dev.size());
    if (node.compare(0, hidraw.size(), hidraw) != 0 ||
        !isDigits(std::string_view(node).substr(hidraw.size())))
        return {};

    const fs::path root(sysRoot);
    const fs::path classDir = root / "class" / "hidraw";
    std::error_code ec;
    const fs::path link = fs::read_symlink(classDir / node, ec);
    // A node the HID library has just listed and whose class link is gone
    // from a class folder that is there is being unplugged.
    if (ec)
        return {{}, ec == std::errc::no_such_file_or_directory && fs::is_directory(classDir, ec)};
    // The kernel's class links are relative; one that is not points elsewhere.
    if (link.empty() || link.has_root_path())
        return {};
    // The link resolved by its text below sysRoot: sysRoot may be a copy of
    // the tree anywhere, where following links at the system's root would
    // leave it.
    std::vector<std::string> parts = {"class", "hidraw"};
    for (const fs::path& step : link) {
        const std::string s = step.string();
        if (s.empty() || s == ".")
            continue;
        if (s == "..") {
            if (parts.empty())
                return {};
            parts.pop_back();
        } else {
            parts.push_back(s);
        }
    }
    // <HID device>/hidraw/hidrawN
    const size_t n = parts.size();
    if (n < 3 || parts[n - 1] != node || parts[n - 2] != hidraw ||
        !isUsbHidDeviceName(parts[n - 3]))
        return {};
    fs::path nodeDir = root;
    for (const std::string& p : parts)
        nodeDir /= p;
    for (size_t i = n - 3; i-- > 0;) {
        if (!isUsbDeviceName(parts[i]))
            continue;
        fs::path dir = root;
        for (size_t j = 0; j <= i; ++j)
            dir /= parts[j];
        // A USB device folder, not a folder that only looks like one.
        if (fs::is_regular_file(dir / "devpath", ec) || fs::is_regular_file(dir / "busnum", ec))
            return {parts[i], false};
    }
    // The link was read, and the folders it names are gone by now: unplugged
    // meanwhile.
    return {{}, !fs::exists(nodeDir, ec) && !ec};
}

std::string usbPortFromLocationStrings(const std::vector<std::string>& locationPaths,
                                       const std::string& locationInformation) {
    // A path down the USB tree ("...#USBROOT(0)#USB(3)#USB(2)") names the port
    // on every hub on the way; the hub and port numbers name the last one only.
    for (const std::string& p : locationPaths) {
        if (isPlainText(p) && p.find("USB(") != std::string::npos)
            return p;
    }
    if (isPlainText(locationInformation) && isHubPortText(locationInformation))
        return locationInformation;
    return {};
}

}  // namespace platform
