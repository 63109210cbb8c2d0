#include "tlv_area.h"

#include "bytes.h"

namespace {

// Walks the entries of one area whose info header was already checked.
// `end` is at most `len`, so no entry read below passes the data.
ImageError readEntries(const uint8_t* data, size_t start, size_t end, bool inProtected,
                       std::vector<TlvEntry>& out) {
    size_t at = start + TLV_INFO_SIZE;
    while (at < end) {
        // Subtractions instead of sums: `at` < `end`, so neither can wrap.
        if (end - at < TLV_ENTRY_HEAD)
            return ImageError::TlvEntryOverrun;
        TlvEntry e;
        e.in_protected = inProtected;
        e.type = data[at];
        e.length = readLe16(data + at + 2);
        e.value_offset = at + TLV_ENTRY_HEAD;
        if (end - e.value_offset < e.length)
            return ImageError::TlvEntryOverrun;
        out.push_back(e);
        at = e.value_offset + e.length;
    }
    return ImageError::None;
}

// Checks one area's info header and bounds; `expectedSize` 0 accepts any size.
ImageError readArea(const uint8_t* data, size_t len, uint64_t start, bool isProtected,
                    uint16_t expectedSize, size_t& size) {
    // `start` is at most 65 535 + 2 * 4 294 967 295 + 65 535: no wrap in 64 bits.
    if (uint64_t(len) < start + TLV_INFO_SIZE)
        return ImageError::TooShortForDigest;
    if (readLe16(data + start) != (isProtected ? TLV_PROT_INFO_MAGIC : TLV_INFO_MAGIC))
        return isProtected ? ImageError::ProtectedTlvBadMagic : ImageError::TlvBadMagic;
    size = readLe16(data + start + 2);
    if (expectedSize != 0 && size != expectedSize)
        return ImageError::ProtectedTlvSizeMismatch;
    if (size < TLV_INFO_SIZE)
        return ImageError::TlvAreaTooSmall;
    if (uint64_t(len) - start < size)
        return ImageError::TlvAreaOverrun;
    return ImageError::None;
}

}  // namespace

ImageError readTlvAreas(const uint8_t* data, size_t len, uint64_t trailerStart,
                        uint16_t protectedSize, TlvAreas& out) {
    out = TlvAreas();
    uint64_t unprotectedStart = trailerStart;
    if (protectedSize != 0) {
        size_t size = 0;
        ImageError e = readArea(data, len, trailerStart, true, protectedSize, size);
        if (e != ImageError::None)
            return e;
        out.protected_size = size;
        e = readEntries(data, size_t(trailerStart), size_t(trailerStart) + size, true, out.entries);
        if (e != ImageError::None)
            return e;
        unprotectedStart += size;
    }
    size_t size = 0;
    ImageError e = readArea(data, len, unprotectedStart, false, 0, size);
    if (e != ImageError::None)
        return e;
    out.unprotected_start = size_t(unprotectedStart);
    out.unprotected_size = size;
    return readEntries(data, out.unprotected_start, out.unprotected_start + size, false,
                       out.entries);
}

const TlvEntry* findUnprotectedTlv(const TlvAreas& areas, uint8_t type) {
    for (const TlvEntry& e : areas.entries) {
        if (!e.in_protected && e.type == type)
            return &e;
    }
    return nullptr;
}
