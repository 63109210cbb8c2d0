#include "report_descriptor.h"

bool descriptorDeclaresReportIds(const Bytes& d) {
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) {
            // Long item: size byte, tag byte, then the data.
            if (i + 2 >= d.size())
                return false;
            i += 3 + size_t(d[i + 1]);
            continue;
        }
        static const size_t kDataLen[4] = {0, 1, 2, 4};
        const size_t len = kDataLen[prefix & 0x03];
        // Global item, tag 8: Report ID.
        if ((prefix & 0xFC) == 0x84)
            return i + len < d.size();
        i += 1 + len;
    }
    return false;
}
