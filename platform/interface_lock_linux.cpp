#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

uint64_t fnv1a64(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

InterfaceLock::InterfaceLock(InterfaceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InterfaceLock& InterfaceLock::operator=(InterfaceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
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

std::string InterfaceLock::lockFileName(const std::string& name) {
    // Percent-encoding keeps distinct names distinct; '%' itself is encoded.
    std::string out = "lock-";
    for (unsigned char c : name) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
        if (safe) {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    // File names are limited to 255 bytes: long names keep a prefix and a
    // hash of the whole name.
    constexpr size_t kMaxName = 200;
    if (out.size() > kMaxName) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llX", (unsigned long long)fnv1a64(name));
        out = out.substr(0, kMaxName - 17) + hash;
    }
    return out;
}

InterfaceLock::Result InterfaceLock::acquire(const std::string& name) {
    release();
    std::string folder = lockFolder();
    if (folder.empty() || name.empty())
        return Result::Error;
    std::string path = folder + "/" + lockFileName(name);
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
    fd_ = fd;
    return Result::Taken;
}

void InterfaceLock::release() {
    // The file stays: removing it would let a waiting opener lock an
    // unlinked file while a newcomer locks a fresh one.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

}  // namespace platform
