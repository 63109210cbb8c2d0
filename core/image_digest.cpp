#include "image_digest.h"

#include <zlib.h>

#include <algorithm>

ImageDigestPass::ImageDigestPass(uint64_t covered, bool withCrc)
    : sha_(EVP_MD_CTX_new()), covered_(covered), with_crc_(withCrc) {
    ok_ = sha_ && EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) == 1;
}

bool ImageDigestPass::add(const uint8_t* chunk, size_t n) {
    const size_t hashed = at_ >= covered_ ? 0 : size_t(std::min<uint64_t>(n, covered_ - at_));
    if (ok_ && hashed > 0)
        ok_ = EVP_DigestUpdate(sha_.get(), chunk, hashed) == 1;
    if (with_crc_)
        crc_ = uint32_t(crc32_z(crc_, chunk, n));
    at_ += n;
    return ok_;
}

bool ImageDigestPass::finish(unsigned char (&digest)[DIGEST_SIZE]) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok_ || at_ < covered_ || EVP_DigestFinal_ex(sha_.get(), out, &size) != 1 ||
        size != DIGEST_SIZE)
        return false;
    std::copy(out, out + DIGEST_SIZE, digest);
    return true;
}
