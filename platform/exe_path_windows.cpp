#include <windows.h>

#include <vector>

#include "exe_path.h"
#include "wide_text_windows.h"

namespace platform {

std::string executablePath() {
    // The path may be longer than MAX_PATH (a \\?\ path): grow until it fits.
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size())
            return utf8Of(std::wstring(buf.data(), n));
        if (buf.size() >= 32768)
            return {};
        buf.resize(buf.size() * 2);
    }
}

std::string executableDir() {
    std::string p = executablePath();
    const auto sep = p.find_last_of("\\/");
    if (sep == std::string::npos)
        return {};
    // "C:\prog.exe" keeps its root separator, as "/" does on Linux.
    return sep == 2 && p[1] == ':' ? p.substr(0, 3) : p.substr(0, sep);
}

const char* executableSuffix() {
    return ".exe";
}

}  // namespace platform
