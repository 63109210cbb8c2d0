// Byte strings and little-endian helpers shared by the protocol, image and
// payload code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline uint16_t readLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void appendLe16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void appendLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Formats like printf into a std::string (for the fixed hexadecimal forms).
// mingw-w64's C++ library formats with its own C99 printf, not the system's:
// the compiler checks the formats against that one.
#ifdef __MINGW32__
std::string strFormat(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string strFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif

// Lower-case hexadecimal digits of the bytes, no separators.
std::string toHex(const uint8_t* data, size_t len);
inline std::string toHex(const Bytes& b) {
    return toHex(b.data(), b.size());
}
