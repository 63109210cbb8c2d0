#include "image_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>

#include "file_bytes.h"
#include "file_path.h"
#include "image_digest.h"

namespace {

constexpr size_t CHUNK = ImageDigestPass::CHUNK;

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
    std::optional<ImageDigestPass> pass_;  // once the header says what is covered
    uint64_t at_ = 0;                      // file offset of the next chunk
    uint64_t body_end_ = 0;
    Bytes trailer_;  // Check only: the bytes from body_end_ on
};

ImageError Scanner::run(std::ifstream& in) {
    // A load reads straight into the bytes it keeps; a check reuses one chunk.
    Bytes chunk;
    if (load_)
        out_.bytes.resize(size_t(size_));
    else
        chunk.resize(size_t(std::min<uint64_t>(CHUNK, size_)));
    for (uint64_t off = 0; off < size_; off += CHUNK) {
        const size_t n = size_t(std::min<uint64_t>(CHUNK, size_ - off));
        uint8_t* to = load_ ? out_.bytes.data() + off : chunk.data();
        if (!readChunk(in, to, n))
            return ImageError::Unreadable;
        const ImageError e = take(to, n);
        if (e != ImageError::None)
            return e;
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
        pass_.emplace(digestCoveredSize(out_.head), load_);
    }
    if (!pass_->add(chunk, n))
        return ImageError::Unreadable;
    if (!load_) {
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
    // A valid trailer covers exactly what the header announced; anything else
    // was refused above, so this only guards the hash against a wrong length.
    if (place.covered != digestCoveredSize(out_.head))
        return ImageError::DigestMismatch;
    unsigned char digest[ImageDigestPass::DIGEST_SIZE];
    if (!pass_->finish(digest))
        return ImageError::Unreadable;
    if (std::memcmp(digest, trailer + place.offset, sizeof digest) != 0)
        return ImageError::DigestMismatch;
    out_.hash_hex = toHex(digest, sizeof digest);
    out_.crc32 = pass_->crc32();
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
        std::ifstream in(filePath(path), std::ios::binary);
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
