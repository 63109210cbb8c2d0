// The USB port of a HID interface: read from a sysfs tree laid out as the
// kernel lays it out, and from the configuration manager's location strings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "usb_port.h"

namespace fs = std::filesystem;

namespace {

// A small sysfs copy: USB device folders with their busnum and devpath files,
// HID device folders below their interfaces, and the relative class links.
class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "sysfs is Linux's";
#endif
        const int seed = ::testing::UnitTest::GetInstance()->random_seed();
        top_ = fs::temp_directory_path() /
               ("keltodfu-usb-port-" + std::to_string(seed) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(top_);
        root_ = top_ / "sys";
        fs::create_directories(root_ / "class" / "hidraw");

        const std::string xhci = "devices/pci0000:00/0000:00:14.0";
        usbDevice(xhci + "/usb1", 1, "0");      // root hub
        usbDevice(xhci + "/usb1/1-1", 1, "1");  // hub
        usbDevice(xhci + "/usb1/1-1/1-1.2", 1, "1.2");
        usbDevice(xhci + "/usb1/1-10", 1, "10");  // Bluetooth radio
        usbDevice(xhci + "/usb2", 2, "0");
        usbDevice(xhci + "/usb2/2-3", 2, "3");
        // Behind a hub, two interfaces of one device.
        hidraw(3, xhci + "/usb1/1-1/1-1.2/1-1.2:1.2/0003:046D:C077.0005");
        hidraw(4, xhci + "/usb1/1-1/1-1.2/1-1.2:1.0/0003:046D:C077.0004");
        // On a root port.
        hidraw(0, xhci + "/usb2/2-3/2-3:1.0/0003:1A86:E010.0001");
        // Not USB: I2C, Bluetooth LE through uhid, and a uhid device that
        // calls itself USB.
        hidraw(1,
               "devices/pci0000:00/0000:00:15.0/i2c_designware.0/i2c-1/i2c-ELAN0001:00/"
               "0018:04F3:3140.0002");
        hidraw(10, "devices/virtual/misc/uhid/0005:046D:B023.000A");
        hidraw(8, "devices/virtual/misc/uhid/0003:1234:5678.0008");
        // Bluetooth through a USB radio: the port is the radio's, not the device's.
        hidraw(6, xhci + "/usb1/1-10/1-10:1.0/bluetooth/hci0/hci0:256/0005:046D:B342.0006");
        // Directly below a root hub, which is no port.
        hidraw(9, xhci + "/usb1/0003:1D6B:0002.0009");
        // Unplugged while its link is read: the folders are gone.
        hidraw(7, xhci + "/usb2/2-4/2-4:1.0/0003:046D:C077.0007", false);
        // A link that climbs out of the tree to a USB-looking folder.
        fs::create_directories(top_ / "outside" / "5-1");
        std::ofstream(top_ / "outside" / "5-1" / "busnum") << "5\n";
        fs::create_directory_symlink(
            "../../../outside/5-1/5-1:1.0/0003:046D:C077.000B/hidraw/hidraw11",
            root_ / "class" / "hidraw" / "hidraw11");
    }

    void TearDown() override {
        if (!top_.empty()) {
            std::error_code ec;
            fs::remove_all(top_, ec);
        }
    }

    void usbDevice(const std::string& dir, int bus, const std::string& devpath) {
        fs::create_directories(root_ / dir);
        std::ofstream(root_ / dir / "busnum") << bus << "\n";
        std::ofstream(root_ / dir / "devpath") << devpath << "\n";
    }

    void hidraw(int n, const std::string& hidDevice, bool present = true) {
        const std::string node = "hidraw" + std::to_string(n);
        const std::string target = hidDevice + "/hidraw/" + node;
        if (present)
            fs::create_directories(root_ / target);
        fs::create_directory_symlink("../../" + target, root_ / "class" / "hidraw" / node);
    }

    std::string portOf(const std::string& hidPath) const {
        return platform::usbPortFromSysfs(root_.string(), hidPath).port;
    }

    fs::path top_;
    fs::path root_;
};

}  // namespace

TEST_F(SysfsTree, PortOfTheUsbDeviceAboveTheNode) {
    // `gone`: an unplug under way, which a listing leaves out; every other
    // node without a port is listed as it is.
    const struct {
        const char* what;
        const char* path;
        const char* port;
        bool gone;
    } cases[] = {
        {"behind a hub", "/dev/hidraw3", "1-1.2", false},
        {"another interface of the same device", "/dev/hidraw4", "1-1.2", false},
        {"on a root port", "/dev/hidraw0", "2-3", false},
        {"I2C", "/dev/hidraw1", "", false},
        {"Bluetooth LE", "/dev/hidraw10", "", false},
        {"uhid, no USB parent", "/dev/hidraw8", "", false},
        {"Bluetooth behind a USB radio", "/dev/hidraw6", "", false},
        {"below a root hub", "/dev/hidraw9", "", false},
        {"folders gone, link still there", "/dev/hidraw7", "", true},
        {"link gone", "/dev/hidraw42", "", true},
        {"link out of the tree", "/dev/hidraw11", "", false},
        {"not a node", "/dev/sda", "", false},
    };
    for (const auto& c : cases) {
        const platform::UsbPortLook look = platform::usbPortFromSysfs(root_.string(), c.path);
        EXPECT_EQ(look.port, c.port) << c.what;
        EXPECT_EQ(look.gone, c.gone) << c.what;
    }
}

TEST_F(SysfsTree, OnlyHidrawNodesAreRead) {
    // hidraw3 exists, so each of these would reach a port if it were read.
    const char* paths[] = {
        "/dev/hidraw3/../x",
        "/dev/hidraw3/",
        "/dev/../dev/hidraw3",
        "/dev//hidraw3",
        "/dev/hidraw",
        "/dev/hidraw3 ",
        "/dev/hidraw+3",
        "/dev/sda",
        "hidraw",
        "hidraw3",
        "/sys/class/hidraw/hidraw3",
        "",
    };
    for (const char* p : paths)
        EXPECT_EQ(portOf(p), "") << p;
    // Where the tree is not, nothing is found, and nothing is taken for gone.
    const platform::UsbPortLook none =
        platform::usbPortFromSysfs((top_ / "none").string(), "/dev/hidraw3");
    EXPECT_EQ(none.port, "");
    EXPECT_FALSE(none.gone);
}

TEST(UsbPortFromLocationStrings, PathDownTheUsbTreeElseHubAndPort) {
    const std::string hubChain = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)";
    const std::string acpiChain = "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS03)#USB(2)";
    const struct {
        const char* what;
        std::vector<std::string> paths;
        std::string information;
        std::string port;
    } cases[] = {
        {"device behind a hub", {hubChain, acpiChain}, "Port_#0002.Hub_#0005", hubChain},
        {"USB path second",
         {"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"},
         "",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"},
        {"root hub's path only", {"PCIROOT(0)#PCI(1400)#USBROOT(0)"}, "", ""},
        {"no USB path, hub and port",
         {"PCIROOT(0)#PCI(1400)"},
         "Port_#0003.Hub_#0001",
         "Port_#0003.Hub_#0001"},
        {"no paths, hub and port", {}, "Port_#0001.Hub_#0002", "Port_#0001.Hub_#0002"},
        {"product name as information", {}, "USB Optical Mouse", ""},
        {"dotted bus numbers", {}, "0000.0014.0000.001.003.000.000.000.000", ""},
        {"short numbers", {}, "Port_#1.Hub_#2", ""},
        {"long number", {}, "Port_#00010.Hub_#0002", ""},
        {"control character in a path", {"PCIROOT(0)#USB(3)\n#USB(2)", hubChain}, "", hubChain},
        {"control character only", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)\x01"}, "", ""},
        {"control character in information", {}, "Port_#0002.Hub_#000\x7f", ""},
        {"empty strings", {"", ""}, "", ""},
        {"nothing", {}, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::usbPortFromLocationStrings(c.paths, c.information), c.port) << c.what;
}

TEST(LoadedSymbol, NullWhenNothingExportsTheName) {
    EXPECT_EQ(platform::loadedSymbol("keltodfu_no_such_function_anywhere"), nullptr);
    EXPECT_EQ(platform::loadedSymbol(""), nullptr);
    EXPECT_EQ(platform::loadedSymbol(nullptr), nullptr);
}
