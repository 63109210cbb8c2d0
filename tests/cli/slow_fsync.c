/* A slow disk under one file, for the record tests: preloaded into a
 * program, it makes every fsync of the file named by SLOW_FSYNC_FILE take
 * SLOW_FSYNC_MS milliseconds longer. Other files are synced as they are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

int fsync(int fd) {
    static int (*real_fsync)(int);
    if (!real_fsync)
        real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char* file = getenv("SLOW_FSYNC_FILE");
    const char* ms = getenv("SLOW_FSYNC_MS");
    struct stat named, synced;
    if (file && ms && stat(file, &named) == 0 && fstat(fd, &synced) == 0 &&
        named.st_dev == synced.st_dev && named.st_ino == synced.st_ino) {
        const long delay = atol(ms);
        struct timespec t = {delay / 1000, (delay % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0) {
        }
    }
    return real_fsync(fd);
}
