#include "process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void prepareProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number: this one.
        const int held = ::open("/dev/null", O_RDWR);
        if (held >= 0 && held != fd)
            ::close(held);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
