// Keeps the system's HID library from crashing when a device is unplugged in
// the middle of an enumeration (see the Linux file).
#pragma once

namespace platform {

// Called before each enumeration; it keeps the guard linked into every
// program that enumerates. Does nothing by itself.
void guardHidEnumeration();

}  // namespace platform
