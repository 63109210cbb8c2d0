// The one open HID interface of a process: open by path under the
// cross-process interface lock, write requests as report frames, read
// reports with a time limit. Writes and reads are serialised separately, so
// one thread may write while another waits for a report.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "bytes.h"
#include "engine/transport_status.h"
#include "interface_lock.h"

struct hid_device_;

// Result of a read: status 1 with the report bytes when a report came within
// the limit, -1 when none came (or no interface is open), 0 for bad arguments
// or, for a request/reply pair, when the request was not written.
struct ReadResult {
    static constexpr int OK = 1;
    static constexpr int TIMEOUT = -1;
    static constexpr int NOT_DONE = 0;

    int status = NOT_DONE;
    Bytes datas;
};

class HidDevice {
public:
    HidDevice() = default;
    ~HidDevice() { close(); }
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // Takes the interface lock of `path`, then closes the interface open
    // before and opens this one. Fails for a path without a lower-case-'h'
    // "hid", when another holder has the lock (the interface open before then
    // stays open, without a lock), and when hidapi cannot open the path (the
    // new lock then stays held until the next open or close).
    bool open(const std::string& path);
    // Why the last open failed, with the HID library's own text where it
    // gave one; None after a successful open.
    const OpenResult& lastOpenError() const { return open_error_; }
    // Closes the interface and releases the lock; harmless when closed.
    // Waits for a write or read in progress on another thread to end.
    void close();
    bool isOpen() const { return device_.load() != nullptr; }
    bool holdsLock() const { return lock_.held(); }
    // Frame kind of the open interface.
    bool isCollection() const { return collection_.load(); }

    // Writes the request in 64-byte chunks, each as one frame, at least 1 ms
    // apart; true when every frame was written completely.
    bool send_datas(const Bytes& request);

    // The next whole input report (64 bytes) within `timeoutMs`; a shorter
    // report is passed over.
    ReadResult read_once_package(int timeoutMs);
    // The first `count` bytes of the next report(s) within `timeoutMs`: each
    // report fills up to 64 bytes, a shorter report is not counted and is
    // overwritten by the next. Status 0 for a count of 0 or less.
    ReadResult read_once_package(int timeoutMs, int count);

private:
    int readChunk(hid_device_* dev, uint8_t* buf, size_t len, int64_t deadline);

    std::atomic<hid_device_*> device_{nullptr};
    std::atomic<bool> collection_{false};
    platform::InterfaceLock lock_;
    OpenResult open_error_;
    std::mutex write_mutex_;
    std::mutex read_mutex_;
};
