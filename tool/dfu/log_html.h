// Rich-text fragments of the DFU page's log: numbered step heads, result
// heads, elapsed-time tails and whole lines. Pure text, safe on any thread.
#pragma once

#include <QColor>
#include <QString>

#include <vector>

#include "face_log_lines.h"

namespace loghtml {

// "3." in blue, sized 4, bold.
QString numberHead(int number);
// ": " then one "= " per extra level, then "=> ", in orange.
QString paramHead(int deep = 0);
// " (1.500s)" in grey.
QString usedTime(double seconds);
QString enter();

// One log line. head 1: the step number and the text sized 4 and bold;
// head 2 or more: a result head with head - 2 extra levels and the text;
// head 0: the text alone. tail 1 appends the elapsed time, br a line break.
// `number` is used only for head 1, `seconds` only for tail 1.
QString composeLine(const QString& text, const QColor& colour, bool br, int head, int tail,
                    int number, double seconds);

// One log record as a line; `number` is used only for a numbered step.
QString recordLine(const FaceLogRecord& record, int number);

// The entries that records make, each a fragment for one line of the view:
// a record that joins the previous one continues its entry after a line
// break. Numbered steps take numbers from `nextNumber` on, which is advanced.
struct LogEntry {
    QString html;
    bool clearFirst = false;
};
std::vector<LogEntry> entriesOf(const std::vector<FaceLogRecord>& records, int& nextNumber);

}  // namespace loghtml
