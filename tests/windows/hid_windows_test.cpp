// The transport over hidapi's real Windows backend, as far as Wine allows:
// enumeration (Wine has no HID device) and the reason of a failed open.
#include <gtest/gtest.h>

#include <string>

#include "hid_device.h"
#include "hid_device_list.h"

TEST(HidWindows, EnumerationOfEveryInterfaceRunsAndFindsNone) {
    HidDeviceList list(0, 0, "");
    EXPECT_EQ(list.findDevice(), 0);
    EXPECT_TRUE(list.entries().empty());
}

TEST(HidWindows, AMissingInterfaceIsGoneAsOnLinux) {
    // On Linux hidapi's hidraw backend fails with ENOENT, which the
    // transport reports as a gone interface; here the system's error code
    // in hidapi's error text must give the same.
    const std::string path =
        "\\\\?\\hid#vid_046d&pid_c077&mi_02#9&deadbeef&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    HidDevice dev;
    EXPECT_FALSE(dev.open(path));
    const OpenResult r = dev.lastOpenError();
    dev.close();
    // The lock it took is free again: a second open fails the same way.
    HidDevice again;
    EXPECT_FALSE(again.open(path));
    EXPECT_EQ(again.lastOpenError().error, r.error);
    if (r.detail.find("resolve DLL functions") != std::string::npos) {
        // Wine 8's cfgmgr32.dll lacks CM_Get_Device_Interface_PropertyW, so
        // hidapi cannot start; its text reaches the reason as it is.
        EXPECT_EQ(r.error, OpenError::DeviceRefused);
        GTEST_SKIP() << "hidapi cannot start here: " << r.detail;
    }
    EXPECT_EQ(r.error, OpenError::Gone) << r.detail;
    EXPECT_NE(r.detail.find("open_device"), std::string::npos) << r.detail;
}
