// TLV area walk on arbitrary bytes: behind a parsed image header, and on the
// bare bytes so that mutations reach the walk without a valid header.
#include <cstddef>
#include <cstdint>

#include "tlv_area.h"

namespace {

// Every entry lies inside its area, and every area inside the data.
void checkBounds(const TlvAreas& a, size_t size) {
    if (a.unprotected_start + a.unprotected_size > size)
        __builtin_trap();
    for (const TlvEntry& e : a.entries) {
        if (e.value_offset > size || e.length > size - e.value_offset)
            __builtin_trap();
        if (!e.in_protected &&
            (e.value_offset < a.unprotected_start ||
             e.value_offset + e.length > a.unprotected_start + a.unprotected_size))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TlvAreas areas;
    DfuProgramHead head;
    if (head.setHeadDatas(data, size)) {
        const uint64_t p = uint64_t(head.ih_hdr_size) + head.ih_img_size;
        if (readTlvAreas(data, size, p, head.ih_protect_tlv_size, areas) == ImageError::None &&
            areas.protected_size != head.ih_protect_tlv_size)
            __builtin_trap();
        checkBounds(areas, size);
    }
    readTlvAreas(data, size, 0, 0, areas);
    checkBounds(areas, size);
    // A protected area at the start whose size field agrees with itself.
    const uint16_t ownSize = size >= 4 ? readLe16(data + 2) : 0;
    readTlvAreas(data, size, 0, ownSize, areas);
    checkBounds(areas, size);
    return 0;
}
