// What every program does first: where standard input, output or error was
// closed at start, /dev/null takes its place, so that no file opened later
// (a record, a socket) gets that number and receives the program's text;
// and a file-size limit makes a write fail, as a full disk does, instead of
// killing the program in the middle of a line.
#pragma once

namespace platform {

void prepareProcess();

}  // namespace platform
