#include <cstdint>
#include <cstdio>

#include "interface_lock.h"

namespace platform {

namespace {

uint64_t fnv1a64(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

std::string InterfaceLock::lockFileName(const std::string& name) {
    // Percent-encoding keeps distinct names distinct; '%' itself is encoded.
    std::string out = "lock-";
    for (unsigned char c : name) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
        if (safe) {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    // File names are limited to 255 bytes: long names keep a prefix and a
    // hash of the whole name.
    constexpr size_t kMaxName = 200;
    if (out.size() > kMaxName) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llX", (unsigned long long)fnv1a64(name));
        out = out.substr(0, kMaxName - 17) + hash;
    }
    return out;
}

}  // namespace platform
