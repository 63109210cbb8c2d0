#include "image_writer.h"

#include <openssl/sha.h>

#include "image_check.h"

Bytes buildImage(const Bytes& body, const ImageSpec& spec) {
    const uint32_t tlvTotal = 4 + 4 + SHA256_DIGEST_LENGTH + spec.extra_trailer;
    if (spec.hdr_size < DfuProgramHead::IMAGE_HEAD_SIZE || tlvTotal > 0xFFFF)
        return {};
    if (body.size() > 0xFFFFFFFFull)
        return {};

    Bytes out;
    out.reserve(spec.hdr_size + body.size() + tlvTotal);
    appendLe32(out, DfuProgramHead::IMAGE_MAGIC);
    appendLe32(out, spec.load_addr);
    appendLe16(out, spec.hdr_size);
    appendLe16(out, spec.protect_tlv_size);
    appendLe32(out, uint32_t(body.size()));
    appendLe32(out, spec.flags);
    out.push_back(spec.major);
    out.push_back(spec.minor);
    appendLe16(out, spec.revision);
    appendLe32(out, spec.build);
    appendLe32(out, spec.pad1);
    out.resize(spec.hdr_size, 0);
    out.insert(out.end(), body.begin(), body.end());

    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(out.data(), out.size(), digest);
    appendLe16(out, TLV_INFO_MAGIC);
    appendLe16(out, uint16_t(tlvTotal));
    appendLe16(out, TLV_SHA256);
    appendLe16(out, SHA256_DIGEST_LENGTH);
    out.insert(out.end(), digest, digest + SHA256_DIGEST_LENGTH);
    for (uint32_t i = 0; i < spec.extra_trailer; ++i)
        out.push_back(uint8_t(0xA0 + i % 16));
    return out;
}
