/*
 * Validates UTF-8 one sequence at a time, with the lead byte fixing both the length and the
 * allowed range of the second byte.
 */
#include "utf8_text.h"

size_t utf8SequenceLength(const unsigned char* p, size_t n) {
    if (n == 0)
        return 0;
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 fall outside every range, as they could only start overlong two-byte forms;
    // 0xF5 and up are refused too.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // Example: E0 9F BF would encode U+07FF in three bytes, and 0x9F is below 0xA0.
        if (c == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < len; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return len;
}

bool isUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        const size_t len = utf8SequenceLength(p, left);
        if (len == 0)
            return false;
        p += len;
        left -= len;
    }
    return true;
}
