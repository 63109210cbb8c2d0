#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "interface_lock.h"

namespace platform {

namespace {

// A folder is safe for lock files when only this user can create or replace
// entries in it: a real folder (not a link), owned by us, closed to others.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Creates `path` as a 0700 folder unless it exists, then checks it.
bool ensurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(path);
}

}  // namespace

InterfaceLock::InterfaceLock(InterfaceLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

InterfaceLock& InterfaceLock::operator=(InterfaceLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::string InterfaceLock::lockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime)) {
        std::string folder = std::string(runtime) + "/keltodfu";
        if (ensurePrivateFolder(folder))
            return folder;
    }
    std::string fallback = "/tmp/keltodfu-" + std::to_string(::getuid());
    if (ensurePrivateFolder(fallback))
        return fallback;
    return {};
}

InterfaceLock::Result InterfaceLock::acquire(const std::string& name) {
    release();
    std::string folder = lockFolder();
    if (folder.empty() || name.empty())
        return Result::Error;
    const std::string path = folder + "/" + lockFileName(name);
    // A holder removes the file as it releases it; whoever locked the file
    // it removed finds the name gone or new, and locks the new file instead.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return Result::Error;
        // flock belongs to the open file description, so a second open of the
        // same file in this process conflicts as well as one in another process.
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? Result::Busy : Result::Error;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            handle_ = fd;
            path_ = path;
            return Result::Taken;
        }
        ::close(fd);
    }
    return Result::Error;
}

void InterfaceLock::release() {
    if (handle_ == -1)
        return;
    // Removed while still locked: an opener that locks the removed file
    // afterwards sees that it is no longer the named one (see acquire).
    ::unlink(path_.c_str());
    path_.clear();
    ::close(int(std::exchange(handle_, -1)));
}

}  // namespace platform
