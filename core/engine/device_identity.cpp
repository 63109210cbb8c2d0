#include "engine/device_identity.h"

ReturnMatch matchByLocation(const DeviceIdentity& opened, const DeviceIdentity& seen) {
    if (!opened.located())
        return ReturnMatch::Unknown;
    // A node reused by another device, or a device moved to another port,
    // is never the one that was opened.
    if (seen.port != opened.port || seen.interfaceNumber != opened.interfaceNumber)
        return ReturnMatch::NotOurs;
    // Another board plugged into the same port: a device that had a serial
    // number comes back with the same one.
    if (!opened.serial.empty() && seen.serial != opened.serial)
        return ReturnMatch::NotOurs;
    return ReturnMatch::Ours;
}
