/*
 * Shared device-selection helpers for the commands. hidLayerProblem probes the HID layer,
 * refuseListing reports that failure as text and optional JSON, and readDeviceOptions lays
 * validated --vid, --pid, --filter, --device and --path over the defaults in DeviceOptions.
 */
#include "device_options.h"

#include <cstdio>

#include "step_labels.h"

std::string hidLayerProblem() {
    std::string why;
    if (HidDeviceList::hidLayerStarts(why))
        return {};
    // The reason is the standard open-error text followed by the platform's own explanation in
    // parentheses.
    return std::string(openErrorText(OpenError::HidUnavailable)) + " (" + why + ")";
}

int refuseListing(const std::string& problem, bool json) {
    std::fprintf(stderr, "keltodfu: %s\n", terminalSafe(problem).c_str());
    if (json) {
        std::printf("{\"result\": \"failure\", \"reason\": \"%s\", \"reason_text\": \"%s\"}\n",
                    openErrorKey(OpenError::HidUnavailable), jsonEscape(problem).c_str());
        std::fflush(stdout);
    }
    return EXIT_FAILED;
}

// Only options that are given overwrite fields, so absent ones keep their defaults. Each failure
// sets `error` and returns false through a comma expression.
bool readDeviceOptions(const Args& args, DeviceOptions& o, std::string& error) {
    if (args.has("vid")) {
        auto v = parseHex(args.value("vid"), 0xFFFF);
        if (!v)
            return error = "bad --vid (hexadecimal, at most FFFF)", false;
        o.vid = uint16_t(*v);
    }
    if (args.has("pid")) {
        auto v = parseHex(args.value("pid"), 0xFFFF);
        if (!v)
            return error = "bad --pid (hexadecimal, at most FFFF)", false;
        o.pid = uint16_t(*v);
    }
    if (args.has("filter"))
        o.filter = args.value("filter");
    // The length check applies to the default filter as well as to a given one.
    if (o.filter.size() >= HidDeviceList::FILTER_FIELD_LEN) {
        return error = "--filter must be shorter than 64 bytes", false;
    }
    // --device and --path are mutually exclusive.
    if (args.has("device") && args.has("path")) {
        return error = "give either --device or --path, not both", false;
    }
    // An empty name or path would silently mean "any interface".
    if (args.has("device") && args.value("device").empty())
        return error = "--device needs a display name (keltodfu list shows them)", false;
    if (args.has("path") && args.value("path").empty())
        return error = "--path needs an interface path (keltodfu list shows them)", false;
    o.name = args.value("device");
    o.path = args.value("path");
    return true;
}
