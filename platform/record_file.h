// An append-only record file that several programs on one machine write at
// once: each line reaches the file whole, in one write under an advisory
// lock, and is synced before the call returns.
#pragma once

#include <string>

namespace platform {

// Opens (creating it if needed) `path` for appending and closes it again:
// false with the system's reason when it cannot be written.
bool checkRecordFile(const std::string& path, std::string& error);

// Appends `line` (which ends with a newline) in one write.
bool appendRecordLine(const std::string& path, const std::string& line, std::string& error);

// This machine's name, for the records; empty when the system has none.
std::string hostName();

}  // namespace platform
