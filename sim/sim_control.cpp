/*
 * Splits one text command into a verb and an argument and runs it on a SimBus. add parses a device
 * description and plugs in a new device, while unplug and plug act on the id of an existing
 * device.
 */
#include "sim_control.h"

#include <cstdlib>

#include "sim_description.h"

namespace {

// A device id of the bus, or -1.
int deviceId(const SimBus& bus, const std::string& text) {
    // Only 1 to 6 decimal digits pass, so atoi never sees a sign and cannot overflow. For example,
    // "12" on a bus of 3 devices gives -1.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int id = std::atoi(text.c_str());
    return id < bus.deviceCount() ? id : -1;
}

}  // namespace

const char* const SIM_CONTROL_HELP =
    "  add DEVICE      plug in a new device (prints its id; ids count from 0 in\n"
    "                  the order of --device, then of add)\n"
    "  unplug ID       take the device off the bus\n"
    "  plug ID         plug it in again at its port\n";

bool runSimControl(SimBus& bus, const std::string& command, std::string& answer) {
    // The verb ends at the first space and the rest, further spaces included, is the argument.
    // With no space, the argument is empty, so a bare "plug" answers "plug: no device ".
    const size_t space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : command.substr(space + 1);
    if (verb == "add") {
        SimDeviceDescription desc;
        std::string error;
        if (!parseDeviceDescription(arg, desc, error)) {
            answer = "add " + arg + ": " + error;
            return false;
        }
        answer = std::to_string(bus.addDevice(desc));
        return true;
    }
    if (verb == "unplug" || verb == "plug") {
        const int id = deviceId(bus, arg);
        if (id < 0) {
            answer = verb + ": no device " + arg;
            return false;
        }
        if (verb == "unplug")
            bus.unplug(id);
        else
            bus.plug(id);
        answer = std::to_string(id);
        return true;
    }
    answer = "unknown command '" + verb + "'";
    return false;
}
