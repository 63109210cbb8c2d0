// keltodfu list: the HID interfaces that match the identifiers and filter.
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "device_options.h"
#include "hid_device_list.h"
#include "watch.h"

namespace {

// Usage text for list. It is printed on stdout for --help and passed to usageError for argument
// errors.
const char* kListUsage =
    "usage: keltodfu list [--vid HEX] [--pid HEX] [--filter TEXT] [--json] [--watch]\n"
    "\n"
    "Lists the HID interfaces that match, in enumeration order, with display\n"
    "name, path and the USB port the device is plugged into (one per line,\n"
    "tab-separated: index, name, path, port; \"-\" where the system cannot tell\n"
    "the port).\n"
    "\n"
    "  --vid HEX       vendor identifier, 0 for any (default 046D)\n"
    "  --pid HEX       product identifier, 0 for any (default C077)\n"
    "  --filter TEXT   text the interface's identity must contain, letters in\n"
    "                  either case except the first (default \"&MI_02\"; \"\" for none)\n"
    "  --json          print a JSON array of {index, name, path, port, serial}\n"
    "                  (port and serial null when unknown)\n"
    "  --watch         print interfaces as they come (+) and go (-), with their\n"
    "                  ports, until Ctrl-C (with --json, one object per change)\n"
    "\n"
    "--vid 0 --pid 0 --filter \"\" lists every HID interface.\n";

int usage(const std::string& error) {
    return usageError("list", kListUsage, error);
}

}  // namespace

int runListCommand(const std::vector<std::string>& argv) {
    // Help is checked before Args::parse, so --help prints usage and exits 0 even when other words
    // would fail parsing.
    if (wantsHelp(argv)) {
        std::fputs(kListUsage, stdout);
        return EXIT_OK;
    }
    Args args;
    std::string error;
    if (!args.parse(argv, kListValued, {"json", "watch"}, error))
        return usage(error);
    if (!args.positional().empty())
        return usage("unexpected argument '" + args.positional()[0] + "'");

    DeviceOptions dev;
    if (!readDeviceOptions(args, dev, error))
        return usage(error);

    // --watch returns before the HID-layer check below and before any one-shot enumeration.
    if (args.has("watch"))
        return runListWatch(dev, args.has("json"));
    // If the HID layer cannot start, the command fails with a reason instead of printing an empty
    // list.
    if (const std::string problem = hidLayerProblem(); !problem.empty())
        return refuseListing(problem, args.has("json"));
    HidDeviceList list(dev.vid, dev.pid, dev.filter);
    // findDevice fills the entries that match the vid, pid and filter, and entries() then returns
    // them in that order.
    list.findDevice();
    const auto& entries = list.entries();
    // In JSON, name and path are escaped. Port and serial become null when they are unknown.
    if (args.has("json")) {
        std::printf("[");
        for (size_t i = 0; i < entries.size(); ++i) {
            std::printf(
                "%s{\"index\": %zu, \"name\": \"%s\", \"path\": \"%s\", \"port\": %s, "
                "\"serial\": %s}",
                i ? ", " : "", i, jsonEscape(entries[i].name).c_str(),
                jsonEscape(entries[i].path).c_str(), jsonStringOrNull(entries[i].port).c_str(),
                jsonStringOrNull(entries[i].serial).c_str());
        }
        std::printf("]\n");
    } else {
        // The index is the position in this enumeration. Text output prints "-" for an unknown
        // port.
        for (size_t i = 0; i < entries.size(); ++i) {
            std::printf("%zu\t%s\t%s\t%s\n", i, terminalSafe(entries[i].name).c_str(),
                        terminalSafe(entries[i].path).c_str(),
                        entries[i].port.empty() ? "-" : terminalSafe(entries[i].port).c_str());
        }
        // Finding no match still exits EXIT_OK: JSON prints [] and text prints only this note on
        // stderr.
        if (entries.empty())
            std::fprintf(stderr, "keltodfu list: no matching interface\n");
    }
    return EXIT_OK;
}
