#include <windows.h>

#include <utility>

#include "interface_lock.h"
#include "wide_text_windows.h"

namespace platform {

namespace {

// A lock name is used as the mutex name as it is, so that every program of
// the session that follows the same rule shares the lock. A name that could
// not be one (a backslash would select a namespace, control characters, too
// long, not UTF-8) is encoded as the Linux lock files are; such encodings
// begin with "lock-", which no name taken as it is may.
std::wstring mutexName(const std::string& name) {
    bool fit = name.rfind("lock-", 0) != 0 && name.size() <= 200;
    for (unsigned char c : name)
        fit = fit && c >= 0x20 && c != 0x7F && c != '\\';
    std::wstring wide;
    if (fit && utf8ToWide(name, wide))
        return wide;
    return wideOf(InterfaceLock::lockFileName(name));
}

}  // namespace

InterfaceLock::InterfaceLock(InterfaceLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

InterfaceLock& InterfaceLock::operator=(InterfaceLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

std::string InterfaceLock::lockFolder() {
    return {};
}

InterfaceLock::Result InterfaceLock::acquire(const std::string& name) {
    release();
    if (name.empty())
        return Result::Error;
    // Created owned and without a "Global\" or "Local\" prefix: the session's
    // namespace. An existing mutex of the name, also one this process made,
    // means that another holder has the interface.
    HANDLE h = CreateMutexW(nullptr, TRUE, mutexName(name).c_str());
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED ? Result::Busy : Result::Error;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return Result::Busy;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return Result::Taken;
}

void InterfaceLock::release() {
    // The mutex goes away with its last handle, also when the process dies.
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

}  // namespace platform
