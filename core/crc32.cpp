#include "crc32.h"

#include <zlib.h>

#include <array>

namespace {

std::array<uint32_t, 256> buildTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}

}  // namespace

const uint32_t* Crc32::table() {
    static const std::array<uint32_t, 256> t = buildTable();
    return t.data();
}

uint32_t Crc32::calcCrc32(const uint8_t* data, size_t len, int mode) {
    if (data == nullptr || len == 0)
        return 0;
    const bool fresh = mode == ONCE_CALC_MODE || mode == SPLIT_MODE_HEAD;
    const bool finish = mode == ONCE_CALC_MODE || mode == SPLIT_MODE_TAIL;
    uint32_t reg = fresh ? 0xFFFFFFFFu : crc32_value;
    // zlib runs the same table step on a register it complements on the way
    // in and out, so complementing around it gives the bare register update.
    reg = ~uint32_t(crc32_z(~reg & 0xFFFFFFFFu, data, len));
    if (finish)
        reg ^= 0xFFFFFFFFu;
    crc32_value = reg;
    return reg;
}

uint32_t crc32Once(const uint8_t* data, size_t len) {
    Crc32 c;
    return c.calcCrc32(data, len, Crc32::ONCE_CALC_MODE);
}
