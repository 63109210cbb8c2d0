/*
 * Produces the UTF-8 display name of a listed interface. wideToUtf8 converts the library's wide
 * strings, devicePathPart picks the bracketed text out of the identity, and buildDeviceName joins
 * the pieces within DEVICE_NAME_MAX bytes. When the identity part must be cut, utf8Prefix cuts it
 * so that no UTF-8 sequence is split and the name stays valid text.
 */
#include "device_name.h"

#include <cctype>
#include <cstdint>

std::string wideToUtf8(const wchar_t* text) {
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        uint32_t c = uint32_t(*text);
        // Surrogate halves and values above U+10FFFF cannot be encoded, so they are written as
        // U+FFFD, which takes three bytes.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // For example, U+00E4 takes the two-byte branch: 0xC0|(0xE4>>6) = 0xC3 and
        // 0x80|(0xE4&0x3F) = 0xA4.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Compares ASCII letters without case and returns the first match. A needle longer than the text
// gives npos.
size_t findNoCase(const std::string& text, const char* needle) {
    const size_t n = std::char_traits<char>::length(needle);
    for (size_t i = 0; i + n <= text.size(); ++i) {
        size_t k = 0;
        while (k < n &&
               std::tolower((unsigned char)text[i + k]) == std::tolower((unsigned char)needle[k])) {
            ++k;
        }
        if (k == n)
            return i;
    }
    return std::string::npos;
}

// Longest prefix of `s` of at most `room` bytes that does not split a UTF-8
// sequence, so that a cut name stays valid text.
std::string utf8Prefix(const std::string& s, size_t room) {
    if (s.size() <= room)
        return s;
    size_t end = room;
    // s[room] exists because s is longer than room. The loop steps back over continuation bytes
    // (10xxxxxx) until the cut lands before the start of a sequence.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

}  // namespace

std::string devicePathPart(const std::string& identity) {
    // Example: for "...&pid_c077&mi_02#7&0&0&0000#{x}" the next '&' comes before "mi_02" and the
    // cut stops at '{', giving "mi_02#7&0&0&0000#". Trimmed and rewritten, that becomes
    // "mi_02-7-0-0-0000".
    size_t pid = findNoCase(identity, "&pid");
    if (pid == std::string::npos)
        return {};
    size_t amp = identity.find('&', pid + 4);
    if (amp == std::string::npos)
        return {};
    size_t brace = identity.find('{', amp + 1);
    if (brace == std::string::npos)
        return {};
    std::string part = identity.substr(amp + 1, brace - amp - 1);
    // A part made only of '#' gives an empty result, just as a missing marker does.
    size_t first = part.find_first_not_of('#');
    if (first == std::string::npos)
        return {};
    size_t last = part.find_last_not_of('#');
    part = part.substr(first, last - first + 1);
    for (char& c : part) {
        if (c == '#' || c == '&')
            c = '-';
    }
    return part;
}

std::string buildDeviceName(const std::string& manufacturer, const std::string& product,
                            const std::string& identity) {
    constexpr size_t kLimit = DEVICE_NAME_MAX - 1;  // 255: room before the last byte
    std::string name;
    // A manufacturer of 300 bytes is dropped, and the space is still added, so the name starts as
    // " ".
    if (!manufacturer.empty() && manufacturer.size() <= kLimit)
        name = manufacturer;
    name += ' ';
    if (!product.empty() && name.size() + product.size() <= kLimit)
        name += product;
    // Example: a 254-byte name gets '(' to reach 255. The part is then skipped because 255 is not
    // below kLimit, and ')' ends the name at 256. A 255-byte manufacturer plus the space already
    // makes 256, so no parentheses are added.
    if (name.size() < DEVICE_NAME_MAX)
        name += '(';
    // The part's room is kLimit minus the current size, so the part ends by byte 255 and ')' still
    // fits as byte 256.
    if (name.size() < kLimit)
        name += utf8Prefix(devicePathPart(identity), kLimit - name.size());
    if (name.size() < DEVICE_NAME_MAX)
        name += ')';
    return name;
}
