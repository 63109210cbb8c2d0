// What a console program needs from its system: its arguments as UTF-8,
// output that the console shows as UTF-8, and whether a stream is a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name, as UTF-8. On Windows they are read
// from the wide command line: argv holds them in the ANSI code page, which
// loses every letter outside it.
std::vector<std::string> programArguments(int argc, char** argv);

// Sets the console up for UTF-8 text and the terminal escapes of a progress
// line. Nothing to do on Linux.
void prepareConsole();

bool isTerminal(std::FILE* stream);

// A window program's standard output when it was started from a console:
// on Windows such a program has none of its own, so its text goes to the
// console it was started from (unless its output is redirected). Nothing to
// do on Linux.
void useParentConsole();

}  // namespace platform
