/*
 * Makes real named pipes with mkfifo, readable and writable by the owner only.
 */
#include <sys/stat.h>

#include "fifo_node.h"

bool fileSystemHasFifos() {
    return true;
}

bool makeFifoNode(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}
