// What the update engine needs from a transport: a list of candidate
// interfaces, open/close by path and report exchange with a time limit.
#pragma once

#include <string>
#include <utility>

#include "bytes.h"
#include "engine/device_identity.h"
#include "engine/transport_status.h"

// A read: Ok with the report, Timeout when none came within the limit (or
// nothing is open), NotSent for bad arguments.
struct TransportReply {
    Exchange status = Exchange::Timeout;
    Bytes report;
};

class DfuTransport {
public:
    virtual ~DfuTransport() = default;

    // Enumerates the interfaces that match the identifiers and filter anew;
    // returns their number.
    virtual int findDevices() = 0;
    virtual int deviceCount() const = 0;
    // Name and path of an entry; an index outside the list gives the last
    // entry, an empty list gives empty texts.
    virtual std::string deviceName(int index) const = 0;
    virtual std::string devicePath(int index) const = 0;
    // The entry's serial number; empty when the device reports none.
    virtual std::string deviceSerial(int /*index*/) const { return {}; }
    // The entry's path, serial number and, where the system tells it, its port.
    virtual DeviceIdentity deviceIdentity(int index) const {
        DeviceIdentity id;
        id.path = devicePath(index);
        id.serial = deviceSerial(index);
        return id;
    }

    // Remembers every interface present now but `excludePath`.
    virtual int snapshotDevices(const std::string& excludePath) = 0;
    // Replaces the list with the interfaces not in the snapshot.
    virtual int findNewDevices() = 0;
    // Whether an interface with this path is on the bus now (any identifiers,
    // no filter); the lists stay as they are.
    virtual bool isPresent(const std::string& path) = 0;

    // Why the system's HID layer cannot start (so that an empty list is not
    // taken for a bus without devices); empty when it starts.
    virtual std::string layerProblem() { return {}; }

    // Opens `path` in place of the interface open before; the reason when it fails.
    virtual OpenResult open(const std::string& path) = 0;
    virtual void close() = 0;
    virtual bool send(const Bytes& request) = 0;
    // Reads the first `count` bytes (at most one report) of the next report.
    virtual TransportReply read(int timeoutMs, int count) = 0;
};
