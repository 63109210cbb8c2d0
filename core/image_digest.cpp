/*
 * Hashes the covered prefix of an image with SHA-256, and optionally all of it with CRC-32, one
 * chunk at a time.
 */
#include "image_digest.h"

#include <zlib.h>

#include <algorithm>

ImageDigestPass::ImageDigestPass(uint64_t covered, bool withCrc)
    : covered_(covered), with_crc_(withCrc) {}

bool ImageDigestPass::add(const uint8_t* chunk, size_t n) {
    // With covered 1000, at_ 768 and n 256, 232 bytes are hashed; later chunks hash none but still
    // feed the CRC.
    const size_t hashed = at_ >= covered_ ? 0 : size_t(std::min<uint64_t>(n, covered_ - at_));
    if (ok_ && hashed > 0)
        ok_ = sha_.add(chunk, hashed);
    if (with_crc_)
        crc_ = uint32_t(crc32_z(crc_, chunk, n));
    at_ += n;
    return ok_;
}

bool ImageDigestPass::finish(unsigned char (&digest)[DIGEST_SIZE]) {
    uint8_t out[DIGEST_SIZE];
    if (!ok_ || at_ < covered_ || !sha_.finish(out))
        return false;
    std::copy(out, out + DIGEST_SIZE, digest);
    return true;
}
