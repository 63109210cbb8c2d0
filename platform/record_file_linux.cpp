#include "record_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

namespace {

const char* const kNotRegular = "not a regular file (records are appended to a plain file)";

// Opens without blocking, so that a FIFO without a reader cannot hold the
// program, and takes regular files only.
int openForAppend(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = kNotRegular;
        return -1;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = errno == ENXIO ? kNotRegular : std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = kNotRegular;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Waits for the lock, asking `giveUp` meanwhile: a blocking flock would
// ignore a stop, since the signal reaches another thread.
bool lockWhole(int fd, const std::function<bool()>& giveUp, std::string& error) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
        if (giveUp && giveUp()) {
            error = "stopped while another program held the file's lock";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// All of `line`, or the system's reason why not.
bool writeAll(int fd, const std::string& line, std::string& error) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A short write says nothing; the next one gives the reason (no space, say).
            error = n < 0 ? std::strerror(errno) : "the system wrote nothing";
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool isStandardOutputFile(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return false;
    for (int fd : {1, 2}) {
        struct stat out {};
        if (::fstat(fd, &out) == 0 && out.st_dev == file.st_dev && out.st_ino == file.st_ino)
            return true;
    }
    return false;
}

RecordFile::~RecordFile() {
    close();
}

void RecordFile::close() {
    if (handle_ != -1)
        ::close(int(handle_));
    handle_ = -1;
}

bool RecordFile::open(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> turn(turn_);
    close();
    const int fd = openForAppend(path, error);
    if (fd < 0)
        return false;
    handle_ = fd;
    return true;
}

bool RecordFile::append(const std::string& line, std::string& error,
                        const std::function<bool()>& giveUp) {
    // The file's lock belongs to the open file, which every thread here
    // shares: it keeps other programs out, this turn keeps the threads apart.
    std::lock_guard<std::mutex> turn(turn_);
    if (handle_ == -1) {
        error = "the record file is not open";
        return false;
    }
    const int fd = int(handle_);
    // The lock keeps readers that take it too (and writers on file systems
    // whose appends are not atomic) from seeing half a line.
    if (!lockWhole(fd, giveUp, error))
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        error = std::strerror(errno);
    if (ok && !(writeAll(fd, line, error) && ::fsync(fd) == 0)) {
        if (error.empty())
            error = std::strerror(errno);
        // Only whole lines stay: the next line must not join a fragment.
        if (::ftruncate(fd, st.st_size) != 0)
            error += "; the part written could not be removed";
        ok = false;
    }
    ::flock(fd, LOCK_UN);  // the descriptor stays open for the next line
    return ok;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace platform
