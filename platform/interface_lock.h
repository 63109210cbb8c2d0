// Cross-process marker that this process has one HID interface open: while
// one process holds the lock of a name, every other acquire of that name,
// in any process of the same user, fails. The system releases it when the
// holder exits, even by a crash. On Linux an flock on a file in a private
// folder, on Windows a named mutex of the logon session.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class InterfaceLock {
public:
    enum class Result {
        Taken,
        Busy,   // another holder, in this or another process
        Error,  // no safe lock folder or file could be used
    };

    InterfaceLock() = default;
    ~InterfaceLock() { release(); }
    InterfaceLock(const InterfaceLock&) = delete;
    InterfaceLock& operator=(const InterfaceLock&) = delete;
    InterfaceLock(InterfaceLock&& other) noexcept;
    InterfaceLock& operator=(InterfaceLock&& other) noexcept;

    // Releases a lock held by this object first, then takes `name`.
    Result acquire(const std::string& name);
    // Harmless when nothing is held.
    void release();
    bool held() const { return handle_ != -1; }

    // Folder that holds the lock files: $XDG_RUNTIME_DIR when it is a
    // private folder of this user, else a private folder of this user in
    // the temporary folder, created on first use. Empty when neither is safe,
    // and on Windows, whose mutex names live in the session's namespace.
    static std::string lockFolder();
    // File name (without folder) used for a lock name; one name never maps
    // to the file of another. On Windows the mutex name of a name that is
    // not fit to be one as it is.
    static std::string lockFileName(const std::string& name);

private:
    std::intptr_t handle_ = -1;  // file descriptor, or the mutex HANDLE on Windows
    std::string path_;           // the lock file, removed by its last holder (Linux)
};

}  // namespace platform
