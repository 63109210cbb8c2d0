/*
 * Builds the text of JSON string literals byte by byte. ASCII gets the JSON escapes. Bytes of 0x80
 * and above are copied only as whole well-formed UTF-8 sequences. jsonStringOrNull wraps the
 * escaped text in quotes, or gives null for an empty string.
 */
#include "json_text.h"

#include "bytes.h"
#include "utf8_text.h"

std::string jsonEscape(const std::string& s) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            // JSON is UTF-8: a byte that starts no well-formed sequence (from
            // a device string or a foreign file) becomes U+FFFD.
            const size_t len = utf8SequenceLength(p + i, s.size() - i);
            // Only the offending byte is consumed, so the bytes after it are judged afresh and
            // each bad byte gives its own replacement.
            if (len == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(s, i, len);
                i += len;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(char(c));
                }
        }
    }
    return out;
}

std::string jsonStringOrNull(const std::string& s) {
    return s.empty() ? std::string("null") : "\"" + jsonEscape(s) + "\"";
}
