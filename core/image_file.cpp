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

// The most bytes after header and body that the digest's place can depend
// on: the protected area (its size is the header's 16 bits) and the TLV area
// after it (its size is a 16-bit field), or the 40 bytes of the digest entry
// without a protected area. Sums of 16-bit values in 64 bits: no wrap.
uint64_t trailerSpan(const DfuProgramHead& head) {
    return uint64_t(head.ih_protect_tlv_size) + 0xFFFFu + 40;
}

class Scanner {
public:
    Scanner(ImageFileMode mode, uint64_t size, ImageFileScan& out)
        : load_(mode == ImageFileMode::Load),
          crc_(mode != ImageFileMode::Check),
          size_(size),
          out_(out) {}

    ImageError run(std::ifstream& in);

private:
    bool readChunk(std::ifstream& in, uint8_t* to, size_t n) {
        return in.read(reinterpret_cast<char*>(to), std::streamsize(n)).gcount() ==
               std::streamsize(n);
    }
    ImageError take(const uint8_t* chunk, size_t n);
    ImageError finish();

    const bool load_;
    const bool crc_;
    const uint64_t size_;
    ImageFileScan& out_;
    std::optional<ImageDigestPass> pass_;  // once the header says what is covered
    uint64_t at_ = 0;                      // file offset of the next chunk
    uint64_t body_end_ = 0;
    uint64_t trailer_end_ = 0;  // Check and Inspect: the trailer is kept up to here
};

ImageError Scanner::run(std::ifstream& in) {
    // A load reads straight into the bytes it keeps; a check reuses one chunk.
    // Either reads the first chunk alone: a file whose header is refused
    // costs no allocation of its size.
    Bytes chunk(size_t(std::min<uint64_t>(CHUNK, size_)));
    for (uint64_t off = 0; off < size_; off += CHUNK) {
        const size_t n = size_t(std::min<uint64_t>(CHUNK, size_ - off));
        if (load_ && off == CHUNK) {
            // The header was sound: now the whole file (bad_alloc is the caller's).
            out_.bytes = std::move(chunk);
            out_.bytes.resize(size_t(size_));
        }
        uint8_t* to = load_ && off >= CHUNK ? out_.bytes.data() + off : chunk.data();
        if (!readChunk(in, to, n))
            return ImageError::Unreadable;
        const ImageError e = take(to, n);
        if (e != ImageError::None)
            return e;
    }
    if (load_ && out_.bytes.empty())
        out_.bytes = std::move(chunk);  // the whole file was its first chunk
    return finish();
}

ImageError Scanner::take(const uint8_t* chunk, size_t n) {
    if (at_ == 0) {
        // The first chunk holds the whole header (or the whole file).
        ImageError why = ImageError::None;
        if (!out_.head.setHeadDatas(chunk, n, &why))
            return why;
        body_end_ = uint64_t(out_.head.ih_hdr_size) + out_.head.ih_img_size;
        trailer_end_ = body_end_ + trailerSpan(out_.head);
        pass_.emplace(digestCoveredSize(out_.head), crc_);
    }
    if (!pass_->add(chunk, n))
        return ImageError::Unreadable;
    if (!load_) {
        const size_t skip = below(at_, n, body_end_);
        const size_t keep = below(at_, n, trailer_end_);
        if (keep > skip)
            out_.trailer.insert(out_.trailer.end(), chunk + skip, chunk + keep);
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
    const uint8_t* trailer = load_ ? out_.bytes.data() + start : out_.trailer.data();
    // Beyond the span nothing decides where the digest is: a longer file's
    // rest is left out here as it is in the kept trailer.
    const size_t trailerLen =
        load_ ? size_t(std::min<uint64_t>(size_ - start, trailerSpan(out_.head)))
              : out_.trailer.size();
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
        case FileReadError::OutOfMemory:
            return ImageError::OutOfMemory;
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
        e = ImageError::OutOfMemory;
    } catch (const std::exception&) {
        e = ImageError::Unreadable;
    }
    if (e != ImageError::None)
        out = ImageFileScan();
    return e;
}
