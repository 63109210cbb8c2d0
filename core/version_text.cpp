/*
 * Converts an 8-byte version (major, minor, 16-bit revision and 32-bit build, little-endian) to
 * and from text. Example: "1.2.3+4" parses to 01 02 03 00 04 00 00 00, which prints as
 * 01-02-0003-00000004 and back as 1.2.3+4.
 */
#include "version_text.h"

#include "number_text.h"

std::string versionHexText(const Bytes& v) {
    if (v.size() < 8)
        return {};
    return strFormat("%.2X-%.2X-%.4X-%.8X", unsigned(v[0]), unsigned(v[1]),
                     unsigned(readLe16(&v[2])), unsigned(readLe32(&v[4])));
}

std::string versionDecimalText(const Bytes& v) {
    if (v.size() < 8)
        return {};
    return strFormat("%u.%u.%u+%u", unsigned(v[0]), unsigned(v[1]), unsigned(readLe16(&v[2])),
                     unsigned(readLe32(&v[4])));
}

std::optional<Bytes> parseVersionText(const std::string& text) {
    std::string main = text;
    // Without a plus the build is 0; with one, the text after it must be digits, so an empty build
    // is refused.
    std::string build = "0";
    if (auto plus = text.find('+'); plus != std::string::npos) {
        main = text.substr(0, plus);
        build = text.substr(plus + 1);
    }
    const uint64_t limits[3] = {0xFF, 0xFF, 0xFFFF};
    uint64_t parts[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t dot = main.find('.', start);
        // Exactly two dots: one after each of the first two parts.
        if ((i < 2) != (dot != std::string::npos))
            return std::nullopt;
        auto v = parseUnsignedDigits(main.substr(start, i < 2 ? dot - start : std::string::npos),
                                     10, limits[i]);
        if (!v)
            return std::nullopt;
        parts[i] = *v;
        // After the third part dot is npos and start wraps to 0, but the loop ends there.
        start = dot + 1;
    }
    auto b = parseUnsignedDigits(build, 10, 0xFFFFFFFFu);
    if (!b)
        return std::nullopt;
    Bytes out{uint8_t(parts[0]), uint8_t(parts[1])};
    appendLe16(out, uint16_t(parts[2]));
    appendLe32(out, uint32_t(*b));
    return out;
}
