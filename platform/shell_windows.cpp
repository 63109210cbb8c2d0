#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "shell.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

std::wstring fullPath(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return {};
    std::wstring out(n, L'\0');
    const DWORD m = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    if (m == 0 || m >= n)
        return {};
    out.resize(m);
    return out;
}

}  // namespace

bool openPath(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !utf8ToWide(path, wide))
        return false;
    // The shell starts a program and hands any other file to its default
    // application; the path is one parameter, never parsed by a command line.
    const HINSTANCE r = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr,
                                      SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(r) > 32;
}

bool openDocument(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !utf8ToWide(path, wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The shell's "open" would run a program or a script: a document is
        // never one of the kinds Windows executes.
        static const wchar_t* const kRunnable[] = {
            L".exe", L".com", L".bat", L".cmd", L".scr", L".pif", L".lnk", L".msi", L".msc",
            L".vbs", L".vbe", L".js",  L".jse", L".wsf", L".wsh", L".ps1", L".hta", L".cpl",
            L".reg", L".url", L".appref-ms"};
        const size_t dot = wide.find_last_of(L".\\/");
        if (dot != std::wstring::npos && wide[dot] == L'.') {
            const std::wstring ext = wide.substr(dot);
            for (const wchar_t* r : kRunnable)
                if (CompareStringOrdinal(ext.c_str(), int(ext.size()), r, -1, TRUE) == CSTR_EQUAL)
                    return false;
        }
    }
    const HINSTANCE r = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr,
                                      SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(r) > 32;
}

bool showInFileManager(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !utf8ToWide(path, wide))
        return false;
    const std::wstring full = fullPath(wide);
    // A quote would end explorer's argument early; no Windows file name has one.
    if (full.empty() || full.find(L'"') != std::wstring::npos ||
        GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    wchar_t windir[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const std::wstring explorer = std::wstring(windir, n) + L"\\explorer.exe";
    // explorer reads its own command line: "/select," and the quoted path.
    std::wstring line = L"\"" + explorer + L"\" /select,\"" + full + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(explorer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return true;
    }
    // Without explorer, the folder goes to the shell.
    const size_t sep = full.find_last_of(L"\\/");
    return sep != std::wstring::npos && openPath(utf8Of(full.substr(0, sep + 1)));
}

}  // namespace platform
