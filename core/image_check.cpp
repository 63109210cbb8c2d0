#include "image_check.h"

#include <openssl/sha.h>

#include <cstring>

#include "version_text.h"

const char* imageErrorText(ImageError e) {
    switch (e) {
        case ImageError::None:
            return "valid";
        case ImageError::NotFound:
            return "file not found";
        case ImageError::Unreadable:
            return "file cannot be read";
        case ImageError::TooShort:
            return "too short for the 32-byte image header";
        case ImageError::BadMagic:
            return "bad image magic (expected 0x96F3B83D)";
        case ImageError::HeaderSizeTooSmall:
            return "header size below 32";
        case ImageError::ImageSizeZero:
            return "image size is 0";
        case ImageError::TooShortForDigest:
            return "file too short for the SHA-256 digest";
        case ImageError::DigestMismatch:
            return "SHA-256 digest mismatch";
    }
    return "unknown error";
}

bool DfuProgramHeadVersion::setVersionDatas(const uint8_t* data, size_t len) {
    if (data == nullptr || len < 8)
        return false;
    iv_major = data[0];
    iv_minor = data[1];
    iv_revision = readLe16(data + 2);
    iv_build_num = readLe32(data + 4);
    return true;
}

Bytes DfuProgramHeadVersion::toBytes() const {
    Bytes out{iv_major, iv_minor};
    appendLe16(out, iv_revision);
    appendLe32(out, iv_build_num);
    return out;
}

std::string DfuProgramHeadVersion::toText() const {
    return versionHexText(toBytes());
}

bool DfuProgramHead::setHeadDatas(const uint8_t* data, size_t len, ImageError* why) {
    auto fail = [why](ImageError e) {
        if (why)
            *why = e;
        return false;
    };
    if (data == nullptr || len < IMAGE_HEAD_SIZE)
        return fail(ImageError::TooShort);
    ih_magic = readLe32(data);
    if (ih_magic != IMAGE_MAGIC)
        return fail(ImageError::BadMagic);
    ih_load_addr = readLe32(data + 4);
    ih_hdr_size = readLe16(data + 8);
    if (ih_hdr_size < IMAGE_HEAD_SIZE)
        return fail(ImageError::HeaderSizeTooSmall);
    ih_protect_tlv_size = readLe16(data + 10);
    ih_img_size = readLe32(data + 12);
    if (ih_img_size == 0)
        return fail(ImageError::ImageSizeZero);
    ih_flags = readLe32(data + 16);
    ih_ver.setVersionDatas(data + 20, 8);
    _pad1 = readLe32(data + 28);
    if (why)
        *why = ImageError::None;
    return true;
}

ImageError validateImage(const uint8_t* data, size_t len, DfuProgramHead& head,
                         std::string& hashHex, DigestRule rule) {
    ImageError why = ImageError::None;
    if (!head.setHeadDatas(data, len, &why))
        return why;
    // 16-bit plus 32-bit sizes: computed in 64 bits, so the sum cannot wrap.
    const uint64_t p = uint64_t(head.ih_hdr_size) + uint64_t(head.ih_img_size);
    if (uint64_t(len) < p + 40) {
        if (rule == DigestRule::IfPresent) {
            hashHex.clear();
            return ImageError::None;
        }
        return ImageError::TooShortForDigest;
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data, size_t(p), digest);
    if (std::memcmp(digest, data + p + 8, SHA256_DIGEST_LENGTH) != 0) {
        return ImageError::DigestMismatch;
    }
    hashHex = toHex(digest, SHA256_DIGEST_LENGTH);
    return ImageError::None;
}
