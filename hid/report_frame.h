// Framing of one request chunk for hid_write. A collection interface takes
// 64 bytes that begin with the report identifier (the request's first byte);
// any other interface takes 65 bytes whose first byte 0 says "no report
// identifier", followed by the request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.h"

constexpr size_t REPORT_CHUNK_LEN = 64;
constexpr size_t COLLECTION_FRAME_LEN = 64;
constexpr size_t PLAIN_FRAME_LEN = 65;

// The zero-padded frame for `len` (at most 64) bytes of a request.
Bytes buildReportFrame(const uint8_t* chunk, size_t len, bool collection);
