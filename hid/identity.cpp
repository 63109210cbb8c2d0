/*
 * Builds a Windows-style identity for paths that are not in Windows form, and searches text for a
 * filter, so that one filter such as "&MI_02" selects the same interface on both systems.
 */
#include "identity.h"

#include <cctype>
#include <cstdio>

bool isWindowsFormPath(const std::string& path) {
    return path.rfind("\\\\?\\", 0) == 0;
}

std::string identityText(const std::string& path, uint16_t vendorId, uint16_t productId,
                         int interfaceNumber) {
    if (isWindowsFormPath(path))
        return path;
    char head[48];
    // Numbers outside 0..255 are left out. For example, vid 0x046D, pid 0xC077 and interface 2
    // give "\\?\hid#vid_046d&pid_c077&mi_02#".
    if (interfaceNumber >= 0 && interfaceNumber <= 0xFF) {
        std::snprintf(head, sizeof head, "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02x#",
                      unsigned(vendorId), unsigned(productId), unsigned(interfaceNumber));
    } else {
        std::snprintf(head, sizeof head, "\\\\?\\hid#vid_%04x&pid_%04x#", unsigned(vendorId),
                      unsigned(productId));
    }
    // The class GUID closes the identity as on Windows, so that the display
    // name's path part (which ends at "{") holds the real path.
    return head + path + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

bool filterMatches(const std::string& text, const std::string& filter) {
    if (filter.empty())
        return true;
    const size_t n = filter.size();
    for (size_t i = 0; i + n <= text.size(); ++i) {
        // Only characters after the first fold case, so "&MI_02" finds "&mi_02" because '&' has no
        // case.
        if (text[i] != filter[0])
            continue;
        size_t k = 1;
        while (k < n &&
               std::tolower((unsigned char)text[i + k]) == std::tolower((unsigned char)filter[k])) {
            ++k;
        }
        if (k == n)
            return true;
    }
    return false;
}
