// Header record, version record and validation of an MCUboot-layout image:
// 32-byte header, body, an optional protected TLV area and the TLV area whose
// SHA-256 entry holds the digest.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

// Why an image was refused; None when it is valid.
enum class ImageError {
    None,
    NotFound,
    NotRegularFile,  // a folder, a pipe or a device
    TooLarge,        // larger than the protocol's 32-bit file size can announce
    OutOfMemory,     // the whole file could not be held in memory
    Unreadable,
    TooShort,  // fewer than the 32 header bytes
    BadMagic,
    HeaderSizeTooSmall,
    ImageSizeZero,
    TooShortForDigest,  // ends before the digest of the trailer
    DigestMismatch,
    ProtectedTlvBadMagic,
    ProtectedTlvSizeMismatch,  // its info header disagrees with the image header
    TlvBadMagic,
    TlvAreaTooSmall,  // total size below its own 4-byte info header
    TlvAreaOverrun,   // an area runs past the end of the file
    TlvEntryOverrun,  // an entry runs past the end of its area
    NoDigestEntry,
    DigestEntryLength,  // the SHA-256 entry is not 32 bytes long
    TruncatedBody,      // ends before its header and body
};

// Short English reason, for the command line and logs of front ends.
const char* imageErrorText(ImageError e);

class DfuProgramHeadVersion {
public:
    uint8_t iv_major = 0;
    uint8_t iv_minor = 0;
    uint16_t iv_revision = 0;
    uint32_t iv_build_num = 0;

    // Fails only on fewer than 8 bytes.
    bool setVersionDatas(const uint8_t* data, size_t len);
    bool setVersionDatas(const Bytes& b) { return setVersionDatas(b.data(), b.size()); }
    void clear() { *this = DfuProgramHeadVersion(); }
    // The 8 bytes as sent to and reported by the device.
    Bytes toBytes() const;
    // "MM-mm-RRRR-BBBBBBBB" in upper-case hexadecimal.
    std::string toText() const;
};

class DfuProgramHead {
public:
    static constexpr uint32_t IMAGE_MAGIC = 0x96F3B83Du;
    static constexpr uint16_t IMAGE_HEAD_SIZE = 32;

    uint32_t ih_magic = 0;
    uint32_t ih_load_addr = 0;
    uint16_t ih_hdr_size = 0;
    uint16_t ih_protect_tlv_size = 0;
    uint32_t ih_img_size = 0;
    uint32_t ih_flags = 0;
    DfuProgramHeadVersion ih_ver;
    uint32_t _pad1 = 0;

    // Reads the fields in order and stops at the first failing check; fields
    // after it keep their previous values.
    bool setHeadDatas(const uint8_t* data, size_t len, ImageError* why = nullptr);
    bool setHeadDatas(const Bytes& b) { return setHeadDatas(b.data(), b.size()); }
    void clear() { *this = DfuProgramHead(); }
};

enum class DigestRule {
    Required,   // the file must hold the digest (the tool's loads)
    IfPresent,  // an image that ends before the digest is taken unchecked, one that
                // ends before its header and body is refused
};

// Where the stored digest sits in the trailer (the bytes from header plus
// body size to the end of the file): `offset` into the trailer, and how many
// leading bytes of the image it covers.
struct DigestPlace {
    uint64_t covered = 0;
    size_t offset = 0;
};
ImageError findImageDigest(const uint8_t* trailer, size_t trailerLen, const DfuProgramHead& head,
                           DigestPlace& place);
// What the digest covers when the image is valid: header, body and the
// protected area the header announces. Lets a reader hash while it reads.
uint64_t digestCoveredSize(const DfuProgramHead& head);

// Parses the header and checks the digest. Without a protected area the digest
// sits 8 bytes after header and body and covers them; with one, it is the
// SHA-256 entry of the TLV area after the protected area and covers header,
// body and protected area. On success `hashHex` holds the stored digest as 64
// lower-case hex digits (empty when none was compared).
// With `crc`, the CRC-32 of all `len` bytes is computed in the same pass as
// the digest (set on success).
ImageError validateImage(const uint8_t* data, size_t len, DfuProgramHead& head,
                         std::string& hashHex, DigestRule rule = DigestRule::Required,
                         uint32_t* crc = nullptr);
