// The status vocabulary shared by the transport and the update engine: how a
// report exchange ended and why an interface could not be opened.
#pragma once

#include <string>

// How an exchange (or one step built on exchanges) ended.
enum class Exchange {
    Ok,
    Timeout,  // written, but no report within the limit
    NotSent,  // the request could not be written (or bad arguments)
    Failed,   // a report came but is not the expected reply
    Stopped,  // a stop request ended it before it was complete
};

// Why an interface could not be opened.
enum class OpenError {
    None,
    NoCandidate,       // no listed interface may be tried
    NoAnswer,          // interfaces opened, none answered the connection check
    PathRefused,       // the path does not name a HID interface the lock rules accept
    Busy,              // another program holds the interface
    LockUnavailable,   // no safe folder or file for the interface lock
    Gone,              // the interface is no longer present
    PermissionDenied,  // the system refused access to the interface
    DeviceRefused,     // the HID library refused for another reason
    HidUnavailable,    // the system's HID layer cannot start, so nothing can be listed
};

struct OpenResult {
    OpenError error = OpenError::None;
    std::string detail;  // the system's or the HID library's own text, when there is one

    bool ok() const { return error == OpenError::None; }
};
