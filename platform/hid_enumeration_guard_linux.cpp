// hidapi 0.13 (Debian 12's) hands a HID device's "uevent" attribute, read
// through libudev, to strlen without a check. A device unplugged between
// udev finding it and that read has no such attribute, and the whole program
// died of it. This definition stands in front of libudev's for the program
// and the libraries it loads: a missing "uevent" reads as empty text, which
// hidapi then skips as a device it cannot parse. Every other attribute, and
// every present one, is libudev's own answer.
#include <dlfcn.h>

#include <cstring>

#include "hid_enumeration_guard.h"

struct udev_device;

extern "C" __attribute__((visibility("default"))) const char* udev_device_get_sysattr_value(
    udev_device* device, const char* name) {
    using Read = const char* (*)(udev_device*, const char*);
    static const Read libudev =
        reinterpret_cast<Read>(dlsym(RTLD_NEXT, "udev_device_get_sysattr_value"));
    const char* value = libudev ? libudev(device, name) : nullptr;
    if (value == nullptr && name != nullptr && std::strcmp(name, "uevent") == 0)
        return "";
    return value;
}

namespace platform {

void guardHidEnumeration() {}

}  // namespace platform
