#include "record_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

int openForAppend(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

}  // namespace

bool checkRecordFile(const std::string& path, std::string& error) {
    const int fd = openForAppend(path, error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool appendRecordLine(const std::string& path, const std::string& line, std::string& error) {
    const int fd = openForAppend(path, error);
    if (fd < 0)
        return false;
    // The lock keeps readers that take it too (and writers on file systems
    // whose appends are not atomic) from seeing half a line.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    bool ok = rc == 0;
    if (ok) {
        ssize_t n;
        do {
            n = ::write(fd, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        ok = n == ssize_t(line.size()) && ::fsync(fd) == 0;
    }
    if (!ok)
        error = errno != 0 ? std::strerror(errno) : "the line was not written whole";
    ::close(fd);  // also releases the lock
    return ok;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace platform
