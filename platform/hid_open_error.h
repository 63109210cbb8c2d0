// The system's reason for a failed hid_open_path, as an errno value
// (ENOENT, EACCES, ...), so that the transport tells reasons apart the same
// way on every system.
#pragma once

namespace platform {

// `savedErrno` is errno right after the call, which hidapi's hidraw backend
// (and the simulated library) set; hidapi's Windows backend instead names
// the system's error code in its error text, `hidErrorText`.
int hidOpenErrno(int savedErrno, const wchar_t* hidErrorText);

}  // namespace platform
