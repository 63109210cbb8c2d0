#include <windows.h>

#include "record_file.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

HANDLE openForAppend(const std::string& path, std::string& error) {
    HANDLE h = CreateFileW(wideOf(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        error = "the system refused the file (error " + std::to_string(GetLastError()) + ")";
    return h;
}

}  // namespace

bool checkRecordFile(const std::string& path, std::string& error) {
    HANDLE h = openForAppend(path, error);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool appendRecordLine(const std::string& path, const std::string& line, std::string& error) {
    HANDLE h = openForAppend(path, error);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED whole = {};
    bool ok = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    if (ok) {
        DWORD written = 0;
        ok = WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr) &&
             written == line.size() && FlushFileBuffers(h);
        UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    }
    if (!ok)
        error = "the line was not written whole (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(h);
    return ok;
}

std::string hostName() {
    wchar_t name[256] = {};
    DWORD size = 255;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return utf8Of(name);
}

}  // namespace platform
