// The options that pick a device: identifiers, filter, and a name or path.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "args.h"
#include "hid_device_list.h"

struct DeviceOptions {
    uint16_t vid = HidDeviceList::DEFAULT_VID;
    uint16_t pid = HidDeviceList::DEFAULT_PID;
    std::string filter = HidDeviceList::DEFAULT_FILTER;
    std::string name;  // --device
    std::string path;  // --path
};

// Options that take a value: --vid, --pid, --filter (and --device, --path
// where a command uses one device).
const std::set<std::string> kListValued = {"vid", "pid", "filter"};
const std::set<std::string> kDeviceValued = {"vid", "pid", "filter", "device", "path"};

// Why the system's HID layer cannot start, in the words of a run's reason;
// empty when it starts.
std::string hidLayerProblem();
// A listing refused because of `problem`: the reason on standard error and,
// with --json, a failure object. Returns the exit status.
int refuseListing(const std::string& problem, bool json);

// Takes the options given over the defaults; false with `error` set for a bad value.
bool readDeviceOptions(const Args& args, DeviceOptions& o, std::string& error);
