// Builds valid firmware images (header, body, optional protected TLV area,
// TLV area with the SHA-256 entry) for the command line and for test fixtures.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes.h"
#include "tlv_area.h"

struct TlvItem {
    uint8_t type = 0;
    Bytes value;
};

struct ImageLayout {
    uint32_t load_addr = 0;
    uint16_t hdr_size = 32;
    uint32_t flags = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t revision = 0;
    uint32_t build = 0;
    uint32_t pad1 = 0;
    // Entries of the protected area, in order; none means no protected area
    // and a header protected TLV size of 0.
    std::vector<TlvItem> protected_tlvs;
    // Entries after the SHA-256 entry in the unprotected area (signatures).
    std::vector<TlvItem> unprotected_tlvs;
    uint32_t extra_trailer = 0;  // further bytes after the TLV area
};

// The security counter entry: a 4-byte little-endian value.
TlvItem securityCounterTlv(uint32_t counter);

// Empty when hdr_size is below 32 or a TLV area would not fit its 16-bit size.
Bytes buildImage(const Bytes& body, const ImageLayout& layout);
