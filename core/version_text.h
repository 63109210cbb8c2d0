// The 8-byte version record (major, minor, revision LE16, build LE32) as
// text, and back: one formatter per form and one parser for all programs.
#pragma once

#include <optional>
#include <string>

#include "bytes.h"

// "MM-mm-RRRR-BBBBBBBB" in upper-case hexadecimal; "" for fewer than 8 bytes.
std::string versionHexText(const Bytes& record);
// "MAJOR.MINOR.REVISION+BUILD" in decimal; "" for fewer than 8 bytes.
std::string versionDecimalText(const Bytes& record);
// "MAJOR.MINOR.REVISION[+BUILD]" in decimal (build 0 when left out); nothing
// for a malformed text or a part beyond its field's range.
std::optional<Bytes> parseVersionText(const std::string& text);
