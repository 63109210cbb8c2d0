// An append-only record file that several programs on one machine write at
// once: each line reaches the file whole, in one write under an advisory
// lock, and is synced before the call returns. A line that cannot be
// written whole (a full disk) is cut off again, so the file keeps only
// whole lines.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens (creating it if needed) `path` for appending and closes it again:
// false with the system's reason when it cannot be written, or when it is
// not a regular file (a FIFO would block, a device would swallow lines).
bool checkRecordFile(const std::string& path, std::string& error);

// Appends `line` (which ends with a newline). While another program holds
// the file's lock it waits, asking `giveUp` every few milliseconds; true
// from it ends the wait with an error.
bool appendRecordLine(const std::string& path, const std::string& line, std::string& error,
                      const std::function<bool()>& giveUp = {});

// Whether `path` is the file this program's standard output or error goes
// to (`--record x > x`): the record's lines would mix with the program's text.
bool isStandardOutputFile(const std::string& path);

// This machine's name, for the records; empty when the system has none.
std::string hostName();

}  // namespace platform
