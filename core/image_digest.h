// One pass over an image, chunk by chunk: SHA-256 of the bytes its digest
// covers and, when asked, CRC-32 of all of them, each chunk while it is in
// cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sha256.h"

class ImageDigestPass {
public:
    // Small enough that both sums find the chunk in cache, large enough that
    // the reads around them cost little.
    static constexpr size_t CHUNK = 256 * 1024;
    static constexpr size_t DIGEST_SIZE = SHA256_SIZE;

    ImageDigestPass(uint64_t covered, bool withCrc);

    // The next `n` bytes of the image; false when the hash failed.
    bool add(const uint8_t* chunk, size_t n);
    // The digest of the covered bytes (all of them must have been added).
    bool finish(unsigned char (&digest)[DIGEST_SIZE]);
    uint32_t crc32() const { return crc_; }

private:
    Sha256 sha_;
    const uint64_t covered_;
    const bool with_crc_;
    bool ok_ = true;
    uint64_t at_ = 0;
    uint32_t crc_ = 0;
};
