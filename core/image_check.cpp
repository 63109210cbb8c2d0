/*
 * Parses the fixed 32-byte image header and its 8-byte version, finds where the stored SHA-256
 * digest sits in the trailer after header and body, and checks it against a digest computed over
 * the bytes it covers. validateImage drives this: setHeadDatas first, then findImageDigest on the
 * trailer, then one ImageDigestPass that can also yield the CRC-32.
 */
#include "image_check.h"


#include <algorithm>
#include <cstring>

#include "crc32.h"
#include "image_digest.h"
#include "tlv_area.h"
#include "version_text.h"

const char* imageErrorText(ImageError e) {
    switch (e) {
        case ImageError::None:
            return "valid";
        case ImageError::NotFound:
            return "file not found";
        case ImageError::NotRegularFile:
            return "not a regular file";
        case ImageError::TooLarge:
            // The largest image is one byte short of 4 GiB.
            return "file of 4 GiB or more: an image has at most 4294967295 bytes, the most "
                   "its 32-bit size can announce";
        case ImageError::OutOfMemory:
            return "not enough memory to hold the whole file";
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
        case ImageError::ProtectedTlvBadMagic:
            return "bad protected TLV area magic (expected 0x6908)";
        case ImageError::ProtectedTlvSizeMismatch:
            return "protected TLV area size differs from the header's protected TLV size";
        case ImageError::TlvBadMagic:
            return "bad TLV area magic (expected 0x6907)";
        case ImageError::TlvAreaTooSmall:
            return "TLV area smaller than its 4-byte info header";
        case ImageError::TlvAreaOverrun:
            return "TLV area runs past the end of the file";
        case ImageError::TlvEntryOverrun:
            return "TLV entry runs past the end of its area";
        case ImageError::NoDigestEntry:
            return "no SHA-256 entry in the TLV area";
        case ImageError::DigestEntryLength:
            return "SHA-256 entry is not 32 bytes long";
        case ImageError::TruncatedBody:
            return "file shorter than its header and body";
    }
    return "unknown error";
}

// Bytes 0 and 1 are major and minor, 2 to 3 the little-endian revision, 4 to 7 the little-endian
// build number; toBytes writes the same layout back.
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
    // Bytes 20 to 27 always exist once the 32-byte length check passed, so this read cannot fail
    // and its result is not tested.
    ih_ver.setVersionDatas(data + 20, 8);
    _pad1 = readLe32(data + 28);
    if (why)
        *why = ImageError::None;
    return true;
}

ImageError findImageDigest(const uint8_t* trailer, size_t trailerLen, const DfuProgramHead& head,
                           DigestPlace& place) {
    // 16-bit plus 32-bit sizes: computed in 64 bits, so the sum cannot wrap.
    const uint64_t p = uint64_t(head.ih_hdr_size) + uint64_t(head.ih_img_size);
    // The trailer needs at least 40 bytes to reach the end of the 32-byte digest at offset 8; with
    // a header of 32 and a body of 1000 bytes the digest covers the first 1032 bytes.
    if (head.ih_protect_tlv_size == 0) {
        // The first entry of the trailer, whose 8 leading bytes are not examined.
        if (trailerLen < 40)
            return ImageError::TooShortForDigest;
        place.covered = p;
        place.offset = 8;
        return ImageError::None;
    }
    TlvAreas areas;
    // With a protected area, the trailer is parsed as TLV areas from its offset 0, given the
    // header's protected size; the digest must be an unprotected SHA-256 entry of exactly 32
    // bytes.
    const ImageError e = readTlvAreas(trailer, trailerLen, 0, head.ih_protect_tlv_size, areas);
    if (e != ImageError::None)
        return e;
    const TlvEntry* digest = findUnprotectedTlv(areas, TLV_SHA256);
    if (digest == nullptr)
        return ImageError::NoDigestEntry;
    if (digest->length != SHA256_SIZE)
        return ImageError::DigestEntryLength;
    // The digest then also covers the protected area, by the size the parsed areas report.
    place.covered = p + areas.protected_size;
    place.offset = digest->value_offset;
    return ImageError::None;
}

uint64_t digestCoveredSize(const DfuProgramHead& head) {
    // Each size is widened before adding, so the largest 16- and 32-bit values cannot wrap.
    return uint64_t(head.ih_hdr_size) + uint64_t(head.ih_img_size) + head.ih_protect_tlv_size;
}

ImageError validateImage(const uint8_t* data, size_t len, DfuProgramHead& head,
                         std::string& hashHex, DigestRule rule, uint32_t* crc) {
    ImageError why = ImageError::None;
    if (!head.setHeadDatas(data, len, &why))
        return why;
    // The updater's form takes an image that ends before the smallest trailer
    // that could hold its digest (protected area, info header, SHA-256 entry),
    // but not one cut inside its header and body: that would be sent as whole.
    const uint64_t bodyEnd = uint64_t(head.ih_hdr_size) + uint64_t(head.ih_img_size);
    const uint64_t smallestEnd = bodyEnd + head.ih_protect_tlv_size + 40;
    // Example: header 32, body 1000, no protected area give bodyEnd 1032 and smallestEnd 1072; a
    // 1050-byte file is accepted with an empty hash and the CRC of all 1050 bytes, a 1000-byte one
    // is TruncatedBody. Required never takes this branch.
    if (rule == DigestRule::IfPresent && uint64_t(len) < smallestEnd) {
        if (uint64_t(len) < bodyEnd)
            return ImageError::TruncatedBody;
        hashHex.clear();
        if (crc)
            *crc = crc32Once(data, len);
        return ImageError::None;
    }
    // An image shorter than its header and body has no trailer at all.
    const size_t trailerStart = size_t(std::min<uint64_t>(bodyEnd, len));
    DigestPlace place;
    why = findImageDigest(data + trailerStart, len - trailerStart, head, place);
    if (why != ImageError::None)
        return why;
    unsigned char digest[ImageDigestPass::DIGEST_SIZE];
    // The pass hashes only the first place.covered bytes; its CRC is on only when the caller asked
    // for it.
    ImageDigestPass pass(place.covered, crc != nullptr);
    // Without the CRC-32 nothing after the covered bytes needs reading.
    const size_t end = crc ? len : size_t(place.covered);
    for (size_t at = 0; at < end; at += ImageDigestPass::CHUNK)
        pass.add(data + at, std::min(ImageDigestPass::CHUNK, end - at));
    if (!pass.finish(digest))
        return ImageError::Unreadable;
    if (crc)
        *crc = pass.crc32();
    // The stored digest sits at place.offset within the trailer, counted from the end of header
    // and body.
    if (std::memcmp(digest, data + trailerStart + place.offset, SHA256_SIZE) != 0)
        return ImageError::DigestMismatch;
    hashHex = toHex(digest, SHA256_SIZE);
    return ImageError::None;
}
