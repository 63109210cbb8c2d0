#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim_description.h"
#include "sim_hid_backend.h"

namespace {

// Plugs in the devices that KELTODFU_SIM_DEVICES describes, separated by
// ';'. A description that does not parse ends the program: a test must
// never run against a bus other than the one it asked for.
void plugDevicesFromEnvironment() {
    const char* text = std::getenv(SIM_DEVICES_ENV);
    if (!text)
        return;
    const std::string all = text;
    size_t start = 0;
    for (;;) {
        const size_t end = all.find(';', start);
        const std::string one = all.substr(start, end == std::string::npos ? end : end - start);
        SimDeviceDescription desc;
        std::string error;
        if (!parseDeviceDescription(one, desc, error)) {
            std::fprintf(stderr, "%s: %s\n", SIM_DEVICES_ENV, error.c_str());
            std::exit(2);
        }
        simBus().addDevice(desc);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

}  // namespace

// No keltodfu-sim serves a bus here: the process has its own, with the
// devices given in the environment.
SimHidBackend& simHidBackend() {
    static SimLocalBackend backend;
    static const bool plugged = (plugDevicesFromEnvironment(), true);
    (void)plugged;
    return backend;
}
