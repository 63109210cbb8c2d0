// Bounded reader of the TLV areas that follow an image's body: the optional
// protected area (covered by the digest) and the unprotected area that holds
// the SHA-256 entry. Every length is checked against its area and the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_check.h"

constexpr uint16_t TLV_INFO_MAGIC = 0x6907;
constexpr uint16_t TLV_PROT_INFO_MAGIC = 0x6908;
constexpr size_t TLV_INFO_SIZE = 4;   // u16 magic, u16 total size of the area
constexpr size_t TLV_ENTRY_HEAD = 4;  // u8 type, u8 pad, u16 length
constexpr uint8_t TLV_SHA256 = 0x10;
constexpr uint8_t TLV_SEC_CNT = 0x50;

struct TlvEntry {
    bool in_protected = false;
    uint8_t type = 0;
    uint16_t length = 0;
    size_t value_offset = 0;  // offset of the value in the image
};

struct TlvAreas {
    size_t protected_size = 0;  // 0 when the image has no protected area
    size_t unprotected_start = 0;
    size_t unprotected_size = 0;
    std::vector<TlvEntry> entries;  // protected ones first, each area in file order
};

// Reads the areas that start at `trailerStart` (header plus body size);
// `protectedSize` is the header's protected TLV size, 0 for none. On failure
// `out` holds the entries read before the fault.
ImageError readTlvAreas(const uint8_t* data, size_t len, uint64_t trailerStart,
                        uint16_t protectedSize, TlvAreas& out);

// First entry of `type` in the unprotected area, or nullptr.
const TlvEntry* findUnprotectedTlv(const TlvAreas& areas, uint8_t type);
