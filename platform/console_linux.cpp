/*
 * On Linux, arguments are taken as given and the console needs no set-up.
 */
#include <unistd.h>

#include "console.h"

namespace platform {

std::vector<std::string> programArguments(int argc, char** argv) {
    // Skips argv[0], the program's name.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void prepareConsole() {}

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

void useParentConsole() {}

}  // namespace platform
