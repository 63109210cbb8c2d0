// An append-only record file that several programs on one machine write at
// once: each line reaches the file whole, in one write under an advisory
// lock, and is synced before the call returns. A line that cannot be
// written whole (a full disk) is cut off again, so the file keeps only
// whole lines.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

// The record file of one run, opened once when the run starts and written
// through that one descriptor to the end: a path that something else takes
// meanwhile (a link to the image, say) is never opened again.
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens (creating it if needed) `path` for appending: false with the
    // system's reason when it cannot be written, or when it is not a regular
    // file (a FIFO would block, a device would swallow lines).
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return handle_ != -1; }

    // Appends `line` (which ends with a newline). The threads of this
    // program take turns, each waiting as long as the one before it needs;
    // while another program holds the file's lock it waits, asking `giveUp`
    // every few milliseconds; true from it ends the wait with an error.
    bool append(const std::string& line, std::string& error,
                const std::function<bool()>& giveUp = {});

private:
    void close();

    std::mutex turn_;         // one line at a time from this program
    std::intptr_t handle_ = -1;  // the descriptor or handle; -1 when not open
};

// Whether `path` is the file this program's standard output or error goes
// to (`--record x > x`): the record's lines would mix with the program's text.
bool isStandardOutputFile(const std::string& path);

// This machine's name, for the records; empty when the system has none.
std::string hostName();

}  // namespace platform
