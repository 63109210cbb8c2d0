// Well-formed UTF-8: what text from devices, files and arguments must be
// before it is written into JSON or stored as text.
#pragma once

#include <cstddef>
#include <string>

// Length of the well-formed UTF-8 sequence at `p` (of `n` bytes left): 1 to 4,
// or 0 when the bytes there are not one (overlong, a surrogate, past U+10FFFF,
// cut short, or a stray continuation byte).
size_t utf8SequenceLength(const unsigned char* p, size_t n);

bool isUtf8(const std::string& text);
