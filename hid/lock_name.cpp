/*
 * Takes the lock name from the path's "hid" onward with backslashes dropped, and flags collection
 * interfaces by a "col" in that name.
 */
#include "lock_name.h"

#include <cctype>

std::optional<LockName> lockNameForPath(const std::string& path) {
    size_t at = std::string::npos;
    // For example, "\\?\hid#vid_046d#x" gives "hid#vid_046d#x".
    for (size_t i = 0; i + 3 <= path.size(); ++i) {
        if (path[i] == 'h' && std::tolower((unsigned char)path[i + 1]) == 'i' &&
            std::tolower((unsigned char)path[i + 2]) == 'd') {
            at = i;
            break;
        }
    }
    if (at == std::string::npos)
        return std::nullopt;
    LockName lock;
    for (size_t i = at; i < path.size(); ++i) {
        if (path[i] != '\\')
            lock.name += path[i];
    }
    lock.collection = lock.name.find("col") != std::string::npos;
    return lock;
}
