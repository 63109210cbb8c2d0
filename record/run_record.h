// A production record: one JSON line per device and run, appended to a file
// that several programs (command-line stations, the tool's production page)
// may share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dfu_program.h"
#include "engine/engine_events.h"
#include "hid_device_list.h"
#include "record_file.h"

// What the record says of the image, taken once per command.
struct RecordImage {
    std::string name;  // the file's name, without its folder
    uint64_t size = 0;
    std::string version;     // "1.2.5+6"
    std::string versionHex;  // "01-02-0005-00000006", as the device's fields print
    std::string sha256;  // of the whole file, lower-case hexadecimal

    static RecordImage of(const std::string& path, const DfuProgram& image);
};

// Gathers one device's run from the engine's events (on the run's worker)
// and makes its record line.
class RunRecord {
public:
    // `devices`: the interfaces listed before the run, for the device's
    // serial number, manufacturer and product strings.
    RunRecord(const RecordImage& image, const HidDeviceList& devices)
        : image_(image), devices_(devices) {}

    void take(const EngineEvent& e);
    // `result`: "success", "failure" or "stopped"; `reason`: why it failed,
    // when known beyond the failed step's outcome.
    std::string line(const std::string& result, const std::string& reason) const;

private:
    const RecordImage& image_;
    const HidDeviceList& devices_;
    std::string path_;
    std::string port_;
    std::string before_[2];  // per area, read before DFU mode was entered
    std::string before_hex_[2];
    bool downloading_ = false;
    std::string after_;  // the version it came back with, if it did
    std::string after_hex_;
    bool restart_sent_ = false;
    std::string failed_step_;
    int failed_weight_ = 0;  // of failed_step_ (failureWeight)
    std::string failed_outcome_;  // the failed step's outcome, the reason by default
    int64_t duration_ms_ = 0;
};

// "2026-12-16T19:14:45Z" for `seconds` since 1970.
std::string isoUtcTime(int64_t seconds);

// Appends `line` to the run's record file, opened when the run started;
// false with the reason in `error`. The workers of this program take turns
// without a time limit; once `stopping` holds, a wait for another program's
// lock ends a moment later.
bool appendRecordLine(platform::RecordFile& file, const std::string& line,
                      const std::function<bool()>& stopping, std::string& error);
