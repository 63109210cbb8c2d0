#include "image_file.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include "file_bytes.h"

namespace {

// Small enough that SHA-256 and CRC-32 find the chunk in cache, large enough
// that the reads cost little.
constexpr size_t CHUNK = 256 * 1024;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// The part of the chunk [at, at + n) that lies below `limit`.
size_t below(uint64_t at, size_t n, uint64_t limit) {
    return at >= limit ? 0 : size_t(std::min<uint64_t>(n, limit - at));
}

class Scanner {
public:
    Scanner(ImageFileMode mode, uint64_t size, ImageFileScan& out)
        : load_(mode == ImageFileMode::Load), size_(size), out_(out) {}

    ImageError run(std::ifstream& in);

private:
    bool readChunk(std::ifstream& in, uint8_t* to, size_t n) {
        return in.read(reinterpret_cast<char*>(to), std::streamsize(n)).gcount() ==
               std::streamsize(n);
    }
    ImageError take(const uint8_t* chunk, size_t n);
    ImageError finish();

    const bool load_;
    const uint64_t size_;
    ImageFileScan& out_;
    DigestContext sha_{EVP_MD_CTX_new()};
    uint64_t at_ = 0;          // file offset of the next chunk
    uint64_t hash_limit_ = 0;  // bytes the digest covers, known from the header
    uint64_t body_end_ = 0;
    uLong crc_ = 0;
    Bytes trailer_;  // Check only: the bytes from body_end_ on
};

ImageError Scanner::run(std::ifstream& in) {
    if (!sha_ || EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1)
        return ImageError::Unreadable;
    if (load_) {
        out_.bytes.resize(size_t(size_));
        for (uint64_t off = 0; off < size_; off += CHUNK) {
            const size_t n = size_t(std::min<uint64_t>(CHUNK, size_ - off));
            if (!readChunk(in, out_.bytes.data() + off, n))
                return ImageError::Unreadable;
            const ImageError e = take(out_.bytes.data() + off, n);
            if (e != ImageError::None)
                return e;
        }
    } else {
        Bytes chunk(size_t(std::min<uint64_t>(CHUNK, size_)));
        for (uint64_t off = 0; off < size_; off += CHUNK) {
            const size_t n = size_t(std::min<uint64_t>(CHUNK, size_ - off));
            if (!readChunk(in, chunk.data(), n))
                return ImageError::Unreadable;
            const ImageError e = take(chunk.data(), n);
            if (e != ImageError::None)
                return e;
        }
    }
    return finish();
}

ImageError Scanner::take(const uint8_t* chunk, size_t n) {
    if (at_ == 0) {
        // The first chunk holds the whole header (or the whole file).
        ImageError why = ImageError::None;
        if (!out_.head.setHeadDatas(chunk, n, &why))
            return why;
        body_end_ = uint64_t(out_.head.ih_hdr_size) + out_.head.ih_img_size;
        hash_limit_ = digestCoveredSize(out_.head);
    }
    const size_t hashed = below(at_, n, hash_limit_);
    if (hashed > 0 && EVP_DigestUpdate(sha_.get(), chunk, hashed) != 1)
        return ImageError::Unreadable;
    if (load_) {
        crc_ = crc32_z(crc_, chunk, n);
    } else {
        const size_t skip = below(at_, n, body_end_);
        trailer_.insert(trailer_.end(), chunk + skip, chunk + n);
    }
    at_ += n;
    return ImageError::None;
}

ImageError Scanner::finish() {
    if (at_ == 0) {
        ImageError why = ImageError::None;
        out_.head.setHeadDatas(nullptr, 0, &why);
        return why;
    }
    const size_t start = size_t(std::min<uint64_t>(body_end_, size_));
    const uint8_t* trailer = load_ ? out_.bytes.data() + start : trailer_.data();
    const size_t trailerLen = size_t(size_ - start);
    DigestPlace place;
    const ImageError e = findImageDigest(trailer, trailerLen, out_.head, place);
    if (e != ImageError::None)
        return e;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(sha_.get(), digest, &len) != 1 || len != SHA256_DIGEST_LENGTH)
        return ImageError::Unreadable;
    // A valid trailer covers exactly what the header announced; anything else
    // was refused above, so this only guards the hash against a wrong length.
    if (place.covered != hash_limit_ ||
        std::memcmp(digest, trailer + place.offset, SHA256_DIGEST_LENGTH) != 0)
        return ImageError::DigestMismatch;
    out_.hash_hex = toHex(digest, SHA256_DIGEST_LENGTH);
    out_.crc32 = uint32_t(crc_);
    out_.size = size_;
    return ImageError::None;
}

}  // namespace

ImageError imageErrorOf(FileReadError e) {
    switch (e) {
        case FileReadError::None:
            return ImageError::None;
        case FileReadError::NotFound:
            return ImageError::NotFound;
        case FileReadError::NotRegular:
            return ImageError::NotRegularFile;
        case FileReadError::TooLarge:
            return ImageError::TooLarge;
        case FileReadError::Unreadable:
            break;
    }
    return ImageError::Unreadable;
}

ImageError scanImageFile(const std::string& path, ImageFileMode mode, uint64_t maxSize,
                         ImageFileScan& out) {
    out = ImageFileScan();
    uint64_t size = 0;
    ImageError e = imageErrorOf(regularFileSize(path, maxSize, size));
    if (e != ImageError::None)
        return e;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return ImageError::Unreadable;
        e = Scanner(mode, size, out).run(in);
    } catch (const std::bad_alloc&) {
        e = ImageError::TooLarge;
    } catch (const std::exception&) {
        e = ImageError::Unreadable;
    }
    if (e != ImageError::None)
        out = ImageFileScan();
    return e;
}
