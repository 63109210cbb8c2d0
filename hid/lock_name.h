// Name of the cross-process lock that marks an interface as open, and
// whether the interface is a collection interface (64-byte frames that
// start with the report identifier).
#pragma once

#include <optional>
#include <string>

struct LockName {
    std::string name;
    bool collection = false;
};

// From the first "hid" whose 'h' is lower case (the other two letters in
// either case) to the end of the path, backslashes removed; the collection
// flag is set when that name contains "col" in lower case. Empty when the
// path holds no such "hid": such a path is not opened.
std::optional<LockName> lockNameForPath(const std::string& path);
