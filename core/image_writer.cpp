#include "image_writer.h"

#include <openssl/sha.h>

#include "image_check.h"

Bytes buildImage(const Bytes& body, const ImageSpec& layout) {
    const uint32_t tlvTotal = 4 + 4 + SHA256_DIGEST_LENGTH + layout.extra_trailer;
    if (layout.hdr_size < DfuProgramHead::IMAGE_HEAD_SIZE || tlvTotal > 0xFFFF)
        return {};
    if (body.size() > 0xFFFFFFFFull)
        return {};

    Bytes out;
    out.reserve(layout.hdr_size + body.size() + tlvTotal);
    appendLe32(out, DfuProgramHead::IMAGE_MAGIC);
    appendLe32(out, layout.load_addr);
    appendLe16(out, layout.hdr_size);
    appendLe16(out, layout.protect_tlv_size);
    appendLe32(out, uint32_t(body.size()));
    appendLe32(out, layout.flags);
    out.push_back(layout.major);
    out.push_back(layout.minor);
    appendLe16(out, layout.revision);
    appendLe32(out, layout.build);
    appendLe32(out, layout.pad1);
    out.resize(layout.hdr_size, 0);
    out.insert(out.end(), body.begin(), body.end());

    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(out.data(), out.size(), digest);
    appendLe16(out, TLV_INFO_MAGIC);
    appendLe16(out, uint16_t(tlvTotal));
    appendLe16(out, TLV_SHA256);
    appendLe16(out, SHA256_DIGEST_LENGTH);
    out.insert(out.end(), digest, digest + SHA256_DIGEST_LENGTH);
    for (uint32_t i = 0; i < layout.extra_trailer; ++i)
        out.push_back(uint8_t(0xA0 + i % 16));
    return out;
}
