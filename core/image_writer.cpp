/*
 * Assembles a firmware image in one buffer: header fields padded with zeros to hdr_size, the body,
 * the optional protected TLV area, then the unprotected area led by the SHA-256 of everything
 * before it, then filler. Area sizes are computed first because the header and each info header
 * record them; a size that cannot be stored yields an empty result.
 */
#include "image_writer.h"

#include "image_check.h"
#include "sha256.h"

namespace {

// Total size of an area of `entries` after `fixed` bytes (info header and
// any fixed entries); 0 when it would not fit the area's 16-bit size field.
size_t areaSize(size_t fixed, const std::vector<TlvItem>& entries) {
    // Example: one 256-byte signature after the fixed 40 bytes (info 4, entry head 4, digest 32)
    // gives a total of 300.
    size_t total = fixed;
    for (const TlvItem& e : entries) {
        if (e.value.size() > 0xFFFF)
            return 0;
        total += TLV_ENTRY_HEAD + e.value.size();
        if (total > 0xFFFF)
            return 0;
    }
    return total;
}

void appendEntry(Bytes& out, uint8_t type, const uint8_t* value, size_t size) {
    out.push_back(type);
    out.push_back(0);
    appendLe16(out, uint16_t(size));
    out.insert(out.end(), value, value + size);
}

}  // namespace

TlvItem securityCounterTlv(uint32_t counter) {
    TlvItem t;
    t.type = TLV_SEC_CNT;
    appendLe32(t.value, counter);
    return t;
}

Bytes buildImage(const Bytes& body, const ImageLayout& layout) {
    const size_t protectedTotal =
        layout.protected_tlvs.empty() ? 0 : areaSize(TLV_INFO_SIZE, layout.protected_tlvs);
    const size_t tlvTotal =
        areaSize(TLV_INFO_SIZE + TLV_ENTRY_HEAD + SHA256_SIZE, layout.unprotected_tlvs);
    if (layout.hdr_size < DfuProgramHead::IMAGE_HEAD_SIZE || tlvTotal == 0 ||
        (!layout.protected_tlvs.empty() && protectedTotal == 0)) {
        return {};
    }
    if (body.size() > 0xFFFFFFFFull)
        return {};

    Bytes out;
    out.reserve(layout.hdr_size + body.size() + protectedTotal + tlvTotal + layout.extra_trailer);
    appendLe32(out, DfuProgramHead::IMAGE_MAGIC);
    appendLe32(out, layout.load_addr);
    appendLe16(out, layout.hdr_size);
    appendLe16(out, uint16_t(protectedTotal));
    appendLe32(out, uint32_t(body.size()));
    appendLe32(out, layout.flags);
    out.push_back(layout.major);
    out.push_back(layout.minor);
    appendLe16(out, layout.revision);
    appendLe32(out, layout.build);
    appendLe32(out, layout.pad1);
    // The fields above take 32 bytes, so with hdr_size at least 32 this only adds zeros.
    out.resize(layout.hdr_size, 0);
    out.insert(out.end(), body.begin(), body.end());
    if (protectedTotal != 0) {
        appendLe16(out, TLV_PROT_INFO_MAGIC);
        appendLe16(out, uint16_t(protectedTotal));
        for (const TlvItem& e : layout.protected_tlvs)
            appendEntry(out, e.type, e.value.data(), e.value.size());
    }

    // Taken before the unprotected info header is appended, so the digest covers header, body and
    // protected area only.
    uint8_t digest[SHA256_SIZE];
    if (!sha256(out.data(), out.size(), digest))
        return {};
    appendLe16(out, TLV_INFO_MAGIC);
    appendLe16(out, uint16_t(tlvTotal));
    appendEntry(out, TLV_SHA256, digest, SHA256_SIZE);
    for (const TlvItem& e : layout.unprotected_tlvs)
        appendEntry(out, e.type, e.value.data(), e.value.size());
    // Filler bytes cycle through 0xA0 to 0xAF.
    for (uint32_t i = 0; i < layout.extra_trailer; ++i)
        out.push_back(uint8_t(0xA0 + i % 16));
    return out;
}
