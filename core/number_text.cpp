/*
 * Accumulates the digits left to right, refusing any digit that would take the value past max.
 */
#include "number_text.h"

std::optional<uint64_t> parseUnsignedDigits(const std::string& digits, int base, uint64_t max) {
    if (digits.empty() || (base != 10 && base != 16))
        return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // v * base + d <= max, checked without overflow (d > max would wrap).
        if (uint64_t(d) > max || v > (max - uint64_t(d)) / uint64_t(base))
            return std::nullopt;
        // Example with base 10 and max 255: at v 25, digit 6 fails since (255 - 6) / 10 is 24,
        // while digit 5 gives 255.
        v = v * uint64_t(base) + uint64_t(d);
    }
    return v;
}
