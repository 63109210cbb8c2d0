// Reads an image file in one pass of cache-sized chunks: each chunk feeds the
// SHA-256 of the bytes the digest covers and, for a load, the CRC-32 of the
// whole file while it is still in cache. The header is read and checked
// before anything in proportion to the file's size is allocated; a check
// keeps only the first bytes of the trailer, as many as its TLV areas can
// span, so it holds little memory whatever the file's size.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "file_bytes.h"
#include "image_check.h"

enum class ImageFileMode {
    Check,    // header and digest only: nothing but the trailer is kept
    Inspect,  // a check that also takes the CRC-32 of the whole file
    Load,     // also the whole file and its CRC-32
};

struct ImageFileScan {
    DfuProgramHead head;
    std::string hash_hex;  // the stored digest, 64 lower-case hex digits
    uint64_t size = 0;
    uint32_t crc32 = 0;  // of the whole file; Inspect and Load
    Bytes bytes;         // the whole file; Load only
    // The bytes from the end of header and body on, up to the most the TLV
    // areas can span (the rest of a longer file cannot hold them); Check
    // and Inspect.
    Bytes trailer;
};

// The image refusal that stands for a file that could not be read.
ImageError imageErrorOf(FileReadError e);

// Never throws. Refuses what is not a regular file and anything larger than
// `maxSize` before reading, a bad header before a load allocates the file's
// size, and a load whose bytes do not fit in memory with OutOfMemory; `out`
// holds no bytes after a failure.
ImageError scanImageFile(const std::string& path, ImageFileMode mode, uint64_t maxSize,
                         ImageFileScan& out);
