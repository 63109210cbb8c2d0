// Test helper for the cross-process lock: opens the first interface that
// matches the default identifiers.
//   hid_lock_probe hold   open it, print "held", keep it until stdin ends
//   hid_lock_probe open   exit 0 when it opens, 3 when the open is refused
#include <cstdio>
#include <cstring>
#include <string>

#include "hid_device.h"
#include "hid_device_list.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    HidDeviceList list;
    if (list.findDevice() < 1) {
        std::fprintf(stderr, "probe: no interface\n");
        return 4;
    }
    HidDevice dev;
    if (!dev.open(list.getIndexDevicePath(0)))
        return 3;
    if (std::strcmp(argv[1], "hold") == 0) {
        std::printf("held\n");
        std::fflush(stdout);
        char line[16];
        while (std::fgets(line, sizeof line, stdin)) {
        }
    }
    dev.close();
    return 0;
}
