// Unsigned numbers from text, bounded by a maximum, without overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Digits only (no prefix or sign) in base 10 or 16; nothing when a character
// is not a digit of the base, the text is empty or the value exceeds `max`.
std::optional<uint64_t> parseUnsignedDigits(const std::string& digits, int base, uint64_t max);
