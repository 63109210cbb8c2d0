// Reading a whole file that must be a regular file of bounded size: a
// folder, a pipe or a device is refused before anything is read, and an
// oversized file before its bytes are taken into memory.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

// OutOfMemory: the file is within the size limit, but its bytes could not be
// held in memory (the program's memory is limited, or the machine's is short).
enum class FileReadError { None, NotFound, NotRegular, TooLarge, OutOfMemory, Unreadable };

// The size of a regular file of at most `maxSize` bytes, checked before it is
// opened. Never throws.
FileReadError regularFileSize(const std::string& path, uint64_t maxSize, uint64_t& size);

// Never throws; `out` is left empty on failure.
FileReadError readRegularFile(const std::string& path, uint64_t maxSize, Bytes& out);
const char* fileReadErrorText(FileReadError e);
