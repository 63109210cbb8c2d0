/*
 * Parses a device description, a comma-separated list of key=value items, into a
 * SimDeviceDescription. Each known key maps to a setter that checks its value and writes one
 * field; the numeric setters share parseUnsigned with a base and an upper bound. Items are applied
 * in order onto `desc` as passed in, so fields not named keep their earlier values, and a repeated
 * key overwrites its field, except drop, which adds to a set. A kind=dfu device must also end with
 * a nonzero buffer.
 */
#include "sim_description.h"

#include "number_text.h"
#include "version_text.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace {

bool parseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& out) {
    // Rejects empty text and text over 20 characters. In base 16, a 0x or 0X prefix is stripped
    // only when digits follow it, so a bare "0x" is passed on as it is.
    if (text.empty() || text.size() > 20)
        return false;
    std::string digits = text;
    if (base == 16 && digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    auto v = parseUnsignedDigits(digits, base, max);
    if (!v)
        return false;
    out = *v;
    return true;
}

bool parseHexBytes(const std::string& text, Bytes& out) {
    // Spaces and colons are only separators, so "0a:56" and "0a 56" both give the bytes 0a 56.
    std::string hex;
    for (char c : text) {
        if (c != ' ' && c != ':')
            hex += c;
    }
    // Needs an even count of at most 128 hex digits, that is 1 to 64 bytes.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 128)
        return false;
    // `out` is cleared only after the length checks; a bad pair part-way leaves it partly filled,
    // which is why connect-reply parses into a local first.
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        uint64_t v;
        if (!parseUnsigned(hex.substr(i, 2), 16, 0xFF, v))
            return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

}  // namespace

bool parseDeviceDescription(const std::string& text, SimDeviceDescription& desc,
                            std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    // Builds a setter that parses in `base` with `max` as its bound, then hands the number to
    // `apply`; a value that fails leaves the field untouched. `apply` is copied into the setter
    // and itself holds `desc` by reference.
    auto number = [](int base, uint64_t max, auto apply) {
        return [=](const std::string& v) {
            uint64_t n;
            if (!parseUnsigned(v, base, max, n))
                return false;
            apply(n);
            return true;
        };
    };
    // `keys` is built on each call, since every setter refers to this call's `desc`.
    const std::map<std::string, Setter> keys = {
        {"vid", number(16, 0xFFFF, [&](uint64_t n) { desc.vid = uint16_t(n); })},
        {"pid", number(16, 0xFFFF, [&](uint64_t n) { desc.pid = uint16_t(n); })},
        {"interface", number(10, 0xFF, [&](uint64_t n) { desc.interface_number = int(n); })},
        {"collection", number(10, 1, [&](uint64_t n) { desc.collection = n == 1; })},
        {"path",
         [&](const std::string& v) {
             desc.path = v;
             return !v.empty();
         }},
        {"port",
         [&](const std::string& v) {
             // "none" marks the port as unknown and stores it empty; an empty value is rejected.
             desc.port_unknown = v == "none";
             desc.port = desc.port_unknown ? std::string() : v;
             return !v.empty();
         }},
        {"return-port",
         [&](const std::string& v) {
             // The value is stored even when it is rejected ("none" or empty), but the failing
             // item still makes the whole parse fail.
             desc.return_port = v;
             return !v.empty() && v != "none";
         }},
        {"manufacturer",
         [&](const std::string& v) {
             desc.manufacturer = v;
             return true;
         }},
        {"product",
         [&](const std::string& v) {
             desc.product = v;
             return true;
         }},
        {"serial",
         [&](const std::string& v) {
             desc.serial = v;
             return true;
         }},
        {"return-serial",
         [&](const std::string& v) {
             desc.return_serial = v;
             return true;
         }},
        {"kind",
         [&](const std::string& v) {
             if (v != "dfu" && v != "plain")
                 return false;
             desc.kind = v == "dfu" ? SimKind::Dfu : SimKind::Plain;
             return true;
         }},
        {"controller",
         [&](const std::string& v) {
             auto version = parseVersionText(v);
             if (version)
                 desc.controller_version = *version;
             return version.has_value();
         }},
        {"app",
         [&](const std::string& v) {
             auto version = parseVersionText(v);
             if (version)
                 desc.app_version = *version;
             return version.has_value();
         }},
        {"leave-delay",
         number(10, 600000, [&](uint64_t n) { desc.leave_delay_ms = int(n); })},
        {"buffer", number(10, 0xFFFF, [&](uint64_t n) { desc.buffer = uint32_t(n); })},
        {"area", number(10, 1, [&](uint64_t n) { desc.area = uint8_t(n); })},
        {"drop", number(16, 0xFF, [&](uint64_t n) { desc.drop.insert(uint8_t(n)); })},
        {"connect-reply",
         [&](const std::string& v) {
             Bytes b;
             if (!parseHexBytes(v, b))
                 return false;
             desc.connect_reply = b;
             return true;
         }},
        {"bad-sector", number(10, 0xFFFF, [&](uint64_t n) { desc.bad_sector = uint32_t(n); })},
        {"bad-crc", number(10, 1, [&](uint64_t n) { desc.bad_crc = n == 1; })},
        {"ack-delay", number(10, 600000, [&](uint64_t n) { desc.ack_delay_ms = int(n); })},
        {"disconnect-after",
         number(10, UINT32_MAX, [&](uint64_t n) { desc.disconnect_after = n; })},
        {"restart",
         [&](const std::string& v) {
             static const std::map<std::string, SimRestart> modes = {
                 {"same-path", SimRestart::SamePath},
                 {"new-path", SimRestart::NewPath},
                 {"never", SimRestart::Never},
                 {"old-version", SimRestart::OldVersion},
                 {"lowest-free", SimRestart::LowestFree}};
             auto it = modes.find(v);
             if (it == modes.end())
                 return false;
             desc.restart = it->second;
             return true;
         }},
        {"open",
         [&](const std::string& v) {
             static const std::map<std::string, SimOpen> modes = {{"ok", SimOpen::Allowed},
                                                                  {"denied", SimOpen::Denied},
                                                                  {"refused", SimOpen::Refused}};
             auto it = modes.find(v);
             if (it == modes.end())
                 return false;
             desc.open = it->second;
             return true;
         }},
        {"fault",
         [&](const std::string& v) {
             static const std::map<std::string, SimFault::Kind> kinds = {
                 {"disconnect", SimFault::Kind::Disconnect},
                 {"drop", SimFault::Kind::Drop},
                 {"wrong", SimFault::Kind::Wrong}};
             // Splits KIND@N at the first '@'. N must be 1 to UINT32_MAX, so "drop@3" sets a Drop
             // fault at the third request, while "drop@0" and "drop@" are rejected.
             const size_t at = v.find('@');
             if (at == std::string::npos)
                 return false;
             auto kind = kinds.find(v.substr(0, at));
             uint64_t n;
             if (kind == kinds.end() || !parseUnsigned(v.substr(at + 1), 10, UINT32_MAX, n) ||
                 n == 0)
                 return false;
             desc.fault = SimFault{kind->second, n};
             return true;
         }},
        {"restart-delay", number(10, 600000, [&](uint64_t n) { desc.restart_delay_ms = int(n); })},
        {"link-ms", number(10, 1000, [&](uint64_t n) { desc.link_ms = int(n); })},
        {"start-delay", number(10, 600000, [&](uint64_t n) { desc.start_delay_ms = int(n); })},
    };

    size_t start = 0;
    // `<=` lets the text after the last comma, or the whole text when there is none, be handled.
    // After it, start becomes size()+1 to end the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        // With no comma, npos as the length takes the rest of the text.
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        // Empty items from ",,", a leading or trailing comma, or empty text are skipped. Empty
        // text therefore succeeds and leaves `desc` unchanged.
        if (item.empty())
            continue;
        // Splits at the first '=', so a value may itself contain '='; "path=a=b" sets the path
        // "a=b".
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "'" + item + "' is not key=value";
            return false;
        }
        std::string key = item.substr(0, eq);
        auto it = keys.find(key);
        if (it == keys.end()) {
            error = "unknown key '" + key + "'";
            return false;
        }
        // Stops at the first bad item, but the items before it have already been written into
        // `desc`.
        if (!it->second(item.substr(eq + 1))) {
            error = "bad value for '" + key + "'";
            return false;
        }
    }
    // Checked after every item, because kind and buffer may come in either order. buffer=0 passes
    // for kind=plain.
    if (desc.kind == SimKind::Dfu && desc.buffer == 0) {
        error = "bad value for 'buffer'";
        return false;
    }
    return true;
}

// The defaults named in this text are not set by the parser, which only changes the fields an item
// names.
const char* const DEVICE_DESCRIPTION_HELP =
    "DEVICE is a comma-separated list of key=value (values cannot hold commas):\n"
    "  vid=HEX, pid=HEX      identifiers (default 046d, c077)\n"
    "  interface=N           USB interface number (default 2)\n"
    "  collection=0|1        collection interface: 64-byte frames with the report\n"
    "                        identifier; otherwise 65-byte frames led by 0 (default 0)\n"
    "  path=TEXT             system path (default: a Windows-form path built from vid,\n"
    "                        pid, interface and the bus, e.g.\n"
    "                        \\\\?\\hid#vid_046d&pid_c077&mi_02#7&<bus>&0&0000#{...})\n"
    "  port=TEXT             USB port it is plugged into, e.g. 1-1.3 (default 1-N for\n"
    "                        the N-th device of the bus); none: a port the system\n"
    "                        cannot tell\n"
    "  return-port=TEXT      the port it comes back at after a restart (moved)\n"
    "  return-serial=TEXT    the serial number it reports after a restart (another\n"
    "                        board at its port; empty: none)\n"
    "  manufacturer=TEXT, product=TEXT, serial=TEXT   strings (default KELTO, DFU Receiver)\n"
    "  kind=dfu|plain        dfu answers the DFU commands (default); plain never answers\n"
    "  controller=VER, app=VER   versions of the two areas, MAJOR.MINOR.REVISION+BUILD\n"
    "                        (default 1.0.0+0)\n"
    "  buffer=N              sector size in bytes for the acknowledgements (default 256)\n"
    "  area=0|1              area the device assigns an announced image to, reported in\n"
    "                        the image check and given the image's version after a\n"
    "                        restart (default 1, the application)\n"
    "faults:\n"
    "  drop=HEX              no reply to that command code (repeat the key for more)\n"
    "  connect-reply=HEX     reply to CONNECT with these bytes instead (e.g. 0a56)\n"
    "  bad-sector=N          acknowledge sector N with the number N+1\n"
    "  bad-crc=1             report a CRC-32 that differs from the received bytes'\n"
    "  ack-delay=MS          delay every sector acknowledgement\n"
    "  disconnect-after=N    leave the bus for good after N image bytes\n"
    "  restart=same-path|new-path|never|old-version|lowest-free\n"
    "                        how the device comes back after DFU_END 0 (default\n"
    "                        same-path; new-path adds a restart count to the path;\n"
    "                        old-version comes back without installing the image;\n"
    "                        lowest-free takes the lowest node path free on the bus\n"
    "                        at its return, as hidraw nodes are reused: two devices\n"
    "                        that restart together may exchange paths); every\n"
    "                        device keeps its port unless return-port moves it\n"
    "  restart-delay=MS      time off the bus during a restart (default 300)\n"
    "  leave-delay=MS        time still on the bus, answering as before, after the\n"
    "                        restart is acknowledged (default 0)\n"
    "  link-ms=MS            time of every report on the link, either way: output\n"
    "                        reports and replies share one slot per MS (1: full-speed\n"
    "                        interrupt)\n"
    "  start-delay=MS        delay of the second reply to DFU_START (default 10)\n"
    "  fault=KIND@N          at the N-th request (from 1): disconnect (leave the bus\n"
    "                        for good), drop (no reply) or wrong (a wrong reply)\n"
    "  open=ok|denied|refused  how opening the interface ends: denied fails with a\n"
    "                        permission error, refused with another error (default ok)\n"
    "A restarted device installs the received image only when it is a valid image\n"
    "whose size and CRC-32 match what was announced.\n";
