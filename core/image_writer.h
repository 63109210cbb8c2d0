// Builds valid firmware images (header, body, SHA-256 trailer entry) for the
// command line and for test fixtures.
#pragma once

#include <cstdint>

#include "bytes.h"

struct ImageSpec {
    uint32_t load_addr = 0;
    uint16_t hdr_size = 32;
    uint16_t protect_tlv_size = 0;
    uint32_t flags = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t revision = 0;
    uint32_t build = 0;
    uint32_t pad1 = 0;
    uint32_t extra_trailer = 0;  // further trailer bytes after the digest entry
};

constexpr uint16_t TLV_INFO_MAGIC = 0x6907;
constexpr uint16_t TLV_SHA256 = 0x10;

// Empty when hdr_size is below 32 or the trailer would not fit its 16-bit length.
Bytes buildImage(const Bytes& body, const ImageSpec& layout);
