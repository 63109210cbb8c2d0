// What the updater's log shows: the log record, and the records that each
// engine event becomes, in the updater's texts and colours.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "engine/engine_events.h"

struct DfuLogRecord {
    QString text;
    QColor color = Qt::black;
    bool lineBreak = false;
    bool clearFirst = false;
    int level = 0;  // 0 plain, 1 numbered step, 2 or more a sub-step
    bool withElapsed = false;
    int64_t elapsedMs = 0;  // since the run began; shown when withElapsed
};

namespace logcolor {
inline const QColor success(0, 200, 0);
inline const QColor failure(200, 0, 0);
}  // namespace logcolor

// The records of one event; none for events that only move controls.
// `localTime` is the date line of a run with time ("yyyy-MM-dd hh:mm:ss").
std::vector<DfuLogRecord> logLinesOf(const EngineEvent& e, const QString& localTime = {});

// The version block of one area: labels and values, field by field.
std::vector<DfuLogRecord> versionLines(uint8_t area, const Bytes& version);

// "%.3f" of the value with trailing zeros and then a trailing point removed.
QString trimmedDecimal(double value);
// "0x" and eight upper-case hexadecimal digits.
QString hex8(uint32_t v);
// Byte count in kilobytes ("1.5KB") or as "(0x600)".
QString imageSizeText(uint64_t bytes, bool hexadecimal);
