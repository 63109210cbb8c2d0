// Description of one simulated HID interface: identity, strings, firmware
// state and the faults it injects, parsed from "key=value,key=value" text.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "bytes.h"

enum class SimKind { Dfu, Plain };
// How a device comes back after its restart: under its path, under a new one,
// not at all, without installing the image, or under the lowest node path
// free on the bus at its return (as hidraw nodes are reused).
enum class SimRestart { SamePath, NewPath, Never, OldVersion, LowestFree };
// How an open of the interface ends: allowed, refused for permissions (as a
// hidraw node of another user), or refused by the HID library otherwise.
enum class SimOpen { Allowed, Denied, Refused };

// One fault at the N-th request the device receives (counted from 1):
// it leaves the bus for good, sends no reply, or sends replies whose
// command byte is wrong.
struct SimFault {
    enum class Kind { Disconnect, Drop, Wrong };
    Kind kind = Kind::Drop;
    uint64_t request = 0;
};

struct SimDeviceDescription {
    uint16_t vid = 0x046D;
    uint16_t pid = 0xC077;
    int interface_number = 2;
    bool collection = false;
    std::string path;  // empty: a Windows-form path made by the bus
    // The USB port it is plugged into: empty for one the bus assigns
    // ("1-<n>"), unknown when the system would not tell it.
    std::string port;
    bool port_unknown = false;
    std::optional<std::string> return_port;  // the port it comes back at after a restart
    std::string manufacturer = "KELTO";
    std::string product = "DFU Receiver";
    std::string serial;
    // The serial number it reports after a restart (another board at its
    // port; empty: none).
    std::optional<std::string> return_serial;
    SimKind kind = SimKind::Dfu;
    Bytes controller_version = Bytes{1, 0, 0, 0, 0, 0, 0, 0};  // 8-byte version record
    Bytes app_version = Bytes{1, 0, 0, 0, 0, 0, 0, 0};
    uint32_t buffer = 256;  // sector size in bytes
    uint8_t area = 1;       // area the device assigns an announced image to

    // Faults.
    std::set<uint8_t> drop;  // commands that get no reply
    std::optional<Bytes> connect_reply;
    std::optional<uint32_t> bad_sector;  // acknowledged with another number
    bool bad_crc = false;
    int ack_delay_ms = 0;
    std::optional<uint64_t> disconnect_after;  // leaves the bus after this many image bytes
    SimRestart restart = SimRestart::SamePath;
    int restart_delay_ms = 300;
    int leave_delay_ms = 0;  // time still on the bus after acknowledging the restart
    int link_ms = 0;          // slot of every report on the link, either way
    int start_delay_ms = 10;  // delay of the second reply to DFU start
    SimOpen open = SimOpen::Allowed;
    std::optional<SimFault> fault;
};

// Parses DEVICE text into `desc` (starting from the defaults). False with
// `error` naming the offending key on failure.
bool parseDeviceDescription(const std::string& text, SimDeviceDescription& desc,
                            std::string& error);

// The text of `keltodfu-sim --help` that documents the keys.
extern const char* const DEVICE_DESCRIPTION_HELP;
