// Plugging simulated devices in and out while the bus serves other programs:
// the commands `keltodfu-sim ctl` sends over the bus socket.
#pragma once

#include <string>

#include "sim_bus.h"

// Runs one command on the bus: "add DEVICE" plugs in a new device (the
// answer is its id), "unplug ID" and "plug ID" take a device off the bus and
// put it back at its port (a new plug-in). False with the reason in `answer`.
bool runSimControl(SimBus& bus, const std::string& command, std::string& answer);

// The help text of the commands.
extern const char* const SIM_CONTROL_HELP;
