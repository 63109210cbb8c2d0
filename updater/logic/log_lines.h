// What the updater's log shows: the log record, and the records that each
// engine event becomes, in the updater's texts and colours. No toolkit: the
// Qt and the Win32 windows render the same records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_events.h"

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct DfuLogRecord {
    std::string text;  // UTF-8
    Rgb color;
    bool lineBreak = false;
    bool clearFirst = false;
    int level = 0;  // 0 plain, 1 numbered step, 2 or more a sub-step
    bool withElapsed = false;
    int64_t elapsedMs = 0;  // since the run began; shown when withElapsed
};

namespace logcolor {
constexpr Rgb black{0, 0, 0};
constexpr Rgb success{0, 200, 0};
constexpr Rgb failure{200, 0, 0};
constexpr Rgb grey{100, 100, 100};
constexpr Rgb stepNumber{0, 0, 255};
constexpr Rgb subStepMark{255, 100, 0};
}  // namespace logcolor

// The title and colour of a step's numbered line; empty for a step the
// updater never runs.
struct StepTitle {
    int text = -1;  // a TextId, or -1 for none
    Rgb color;
};
StepTitle stepTitle(EngineStep s);

// The records of one event; none for events that only move controls.
// `localTime` is the date line of a run with time ("yyyy-MM-dd hh:mm:ss").
std::vector<DfuLogRecord> logLinesOf(const EngineEvent& e, const std::string& localTime = {});

// The lines of a stop pressed by the user; `deviceOpened`: the stopped run
// held an interface, which its worker closes as it ends.
std::vector<DfuLogRecord> stopLines(bool deviceOpened);

// The line that says the system's HID layer cannot start, and why.
DfuLogRecord hidUnavailableLine(const std::string& why);

// The version block of one area: labels and values, field by field.
std::vector<DfuLogRecord> versionLines(uint8_t area, const Bytes& version);

// The local time as the log's date line shows it: "yyyy-MM-dd hh:mm:ss".
std::string localTimeText();

// "%.3f" of the value with trailing zeros and then a trailing point removed.
std::string trimmedDecimal(double value);
// "0x" and eight upper-case hexadecimal digits.
std::string hex8(uint32_t v);
// Byte count in kilobytes ("1.5KB") or as "(0x600)".
std::string imageSizeText(uint64_t bytes, bool hexadecimal);
