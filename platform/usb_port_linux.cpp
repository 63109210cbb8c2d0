/*
 * Linux lookups: the port through the live /sys tree, symbols through the loaded program.
 */
#include <dlfcn.h>

#include "usb_port.h"

namespace platform {

UsbPortLook usbPortOfHidPath(const std::string& hidPath) {
    return usbPortFromSysfs("/sys", hidPath);
}

void* loadedSymbol(const char* name) {
    return name ? dlsym(RTLD_DEFAULT, name) : nullptr;
}

}  // namespace platform
