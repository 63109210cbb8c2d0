#include "device_options.h"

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
    if (o.filter.size() >= HidDeviceList::FILTER_FIELD_LEN) {
        return error = "--filter must be shorter than 64 bytes", false;
    }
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
