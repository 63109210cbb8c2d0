// Standard CRC-32 (IEEE 802.3, reflected 0xEDB88320) over one buffer or over
// a sequence of chunks (head, middle, tail).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.h"

class Crc32 {
public:
    static constexpr int ONCE_CALC_MODE = 0;
    static constexpr int SPLIT_MODE_HEAD = 1;
    static constexpr int SPLIT_MODE_MID = 2;
    static constexpr int SPLIT_MODE_TAIL = 3;

    // Empty input gives 0 and leaves the running value untouched.
    uint32_t calcCrc32(const uint8_t* data, size_t len, int mode);
    uint32_t calcCrc32(const Bytes& data, int mode) {
        return calcCrc32(data.data(), data.size(), mode);
    }

    uint32_t value() const { return crc32_value; }

    // The 256-entry table, built once.
    static const uint32_t* table();

private:
    uint32_t crc32_value = 0;
};

// One-shot standard CRC-32.
uint32_t crc32Once(const uint8_t* data, size_t len);
inline uint32_t crc32Once(const Bytes& data) {
    return crc32Once(data.data(), data.size());
}
