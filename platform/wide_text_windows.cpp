/*
 * Converts between UTF-8 strings and the UTF-16 wide strings of the Windows API with
 * MultiByteToWideChar and WideCharToMultiByte. Each conversion calls first with no buffer to learn
 * the length, then again to fill a buffer of exactly that length. Only utf8ToWide reports failure.
 * wideOf and utf8Of give an empty string for empty, oversized or unconvertible text.
 */
#include "wide_text_windows.h"

#include <windows.h>

#include <climits>

namespace platform {

bool utf8ToWide(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty())
        return true;
    // The Windows calls take int lengths, so longer input is refused rather than cut short.
    if (utf8.size() > size_t(INT_MAX))
        return false;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                                      nullptr, 0);
    if (n <= 0)
        return false;
    wide.resize(size_t(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                            wide.data(), n) != n) {
        wide.clear();
        return false;
    }
    return true;
}

std::wstring wideOf(const std::string& utf8) {
    std::wstring wide;
    utf8ToWide(utf8, wide);
    return wide;
}

std::string utf8Of(const std::wstring& wide) {
    if (wide.empty() || wide.size() > size_t(INT_MAX))
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace platform
