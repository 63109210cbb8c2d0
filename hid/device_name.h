// Display names of listed interfaces, built from the manufacturer and
// product strings and a part of the interface's identity text.
#pragma once

#include <cstddef>
#include <string>

// Longest display name, in bytes.
constexpr size_t DEVICE_NAME_MAX = 256;

// UTF-8 form of a wide (UTF-32 on this platform) string; invalid code points
// become U+FFFD. A null pointer gives "".
std::string wideToUtf8(const wchar_t* text);

// "MANUFACTURER PRODUCT(PART)" with the length rules of the device list: a
// manufacturer outside 1..255 bytes is left out (the space stays), the
// product only when the name stays within 255 bytes, the parentheses only
// while the name is shorter than 256 bytes, the path part cut to fit 255.
std::string buildDeviceName(const std::string& manufacturer, const std::string& product,
                            const std::string& identity);

// The part of an identity text shown in parentheses: after "&PID" and the
// next "&", up to "{", with outer '#' dropped and inner '#'/'&' as '-'.
// Empty when one of the markers is missing.
std::string devicePathPart(const std::string& identity);
