/*
 * Reads the executable's path from the /proc/self/exe link.
 */
#include <unistd.h>

#include <climits>

#include "exe_path.h"

namespace platform {

std::string executablePath() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from its returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, size_t(n));
}

std::string executableDir() {
    std::string p = executablePath();
    auto slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A program in the root, such as "/prog", gives "/" rather than an empty folder.
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

const char* executableSuffix() {
    return "";
}

}  // namespace platform
