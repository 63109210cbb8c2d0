// Device descriptions of keltodfu-sim's command line on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimDeviceDescription desc;
    std::string error;
    const bool ok =
        parseDeviceDescription(std::string(reinterpret_cast<const char*>(data), size), desc, error);
    // A description that is taken can run: a DFU device needs a sector size.
    if (ok && desc.kind == SimKind::Dfu && desc.buffer == 0)
        __builtin_trap();
    if (!ok && error.empty())
        __builtin_trap();
    return 0;
}
