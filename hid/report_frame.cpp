/*
 * Builds zero-padded hid_write frames from request chunks.
 */
#include "report_frame.h"

#include <algorithm>

Bytes buildReportFrame(const uint8_t* chunk, size_t len, bool collection) {
    len = std::min(len, REPORT_CHUNK_LEN);
    Bytes frame(collection ? COLLECTION_FRAME_LEN : PLAIN_FRAME_LEN, 0);
    // Plain frames start the chunk at byte 1, leaving 0 as the report identifier.
    std::copy(chunk, chunk + len, frame.begin() + (collection ? 0 : 1));
    return frame;
}
