// Payload reader and the updater's start-up reading on arbitrary exported files.
#include <cstddef>
#include <cstdint>

#include "payload.h"
#include "updater_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    payload::Contents c;
    if (payload::readPayload(Bytes(data, data + size), c) == payload::ReadError::None) {
        // Everything taken out lies within the file.
        if (c.image.empty() || c.image.size() + c.title.size() + 13 > size)
            __builtin_trap();
    }
    // The updater's whole start-up reading: payload, image check, title.
    updater_file::Loaded u;
    if (updater_file::loadPayloadBytes(Bytes(data, data + size), u) && !u.image.isExist())
        __builtin_trap();
    return 0;
}
