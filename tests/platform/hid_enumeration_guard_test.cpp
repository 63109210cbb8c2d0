// The guard in front of libudev's attribute reader: the attribute that the
// system's hidapi reads unchecked is never missing, every other answer is
// libudev's own.
#include <gtest/gtest.h>

#include "hid_enumeration_guard.h"

#ifdef __linux__
struct udev_device;
extern "C" const char* udev_device_get_sysattr_value(udev_device* device, const char* name);

TEST(HidEnumerationGuard, AMissingUeventReadsAsEmptyText) {
    platform::guardHidEnumeration();
    // No device at all: libudev (where it is loaded) answers nothing.
    const char* uevent = udev_device_get_sysattr_value(nullptr, "uevent");
    ASSERT_NE(uevent, nullptr);
    EXPECT_STREQ(uevent, "");
    EXPECT_EQ(udev_device_get_sysattr_value(nullptr, "manufacturer"), nullptr);
    EXPECT_EQ(udev_device_get_sysattr_value(nullptr, nullptr), nullptr);
}
#endif
