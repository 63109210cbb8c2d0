/*
 * Builds the HTML of the DFU page's log lines from Font's colour and size helpers. composeLine()
 * and recordLine() both go through lineHtml(), which picks the head by level, then appends the
 * detail spans and the elapsed time. entriesOf() turns a batch of records into view entries,
 * numbering the level-1 steps and gluing joining records onto the previous entry.
 */
#include "log_html.h"

#include "font.h"

namespace loghtml {

QString numberHead(int number) {
    return Font::formatHtml(QString::number(number) + '.', 4, QColor(0, 0, 255), true);
}

QString paramHead(int deep) {
    QString head = QStringLiteral(": ");
    for (int i = 0; i < deep; ++i)
        head += QStringLiteral("= ");
    head += QStringLiteral("=> ");
    return Font::formatColor(head, QColor(255, 100, 0));
}

// Three decimals: 0.25 gives " (0.250s)".
QString usedTime(double seconds) {
    return Font::formatColor(QString::asprintf(" (%.3fs)", seconds), QColor(100, 100, 100));
}

QString enter() {
    return QStringLiteral("<br>");
}

namespace {

QString coloured(const QString& text, const QColor& colour) {
    // An invalid colour, such as a default-constructed QColor, leaves the text without a colour of
    // its own.
    return colour.isValid() ? Font::formatColor(text, colour) : text;
}

QString lineHtml(int head, int number, const QString& text, const QColor& colour,
                 const std::vector<FaceLogSpan>& detail, bool timed, double seconds) {
    QString line;
    // Levels below 1 get the plain text, the same as level 0.
    if (head == 1)
        line = numberHead(number) + Font::formatHtml(text, 4, colour, true);
    else if (head >= 2)
        line = paramHead(head - 2) + coloured(text, colour);
    else
        line = coloured(text, colour);
    for (const FaceLogSpan& span : detail)
        line += coloured(span.text, span.colour);
    if (timed)
        line += usedTime(seconds);
    return line;
}

}  // namespace

QString composeLine(const QString& text, const QColor& colour, bool br, int head, int tail,
                    int number, double seconds) {
    QString line = lineHtml(head, number, text, colour, {}, tail == 1, seconds);
    if (br)
        line += enter();
    return line;
}

QString recordLine(const FaceLogRecord& r, int number) {
    // The level serves as the head; elapsedMs 1500 is shown as 1.500s.
    return lineHtml(r.level, number, r.title, r.colour, r.detail, r.withElapsed,
                    double(r.elapsedMs) / 1000.0);
}

std::vector<LogEntry> entriesOf(const std::vector<FaceLogRecord>& records, int& nextNumber) {
    std::vector<LogEntry> entries;
    for (const FaceLogRecord& r : records) {
        if (r.clearFirst)
            nextNumber = 1;  // a log start
        // Only level-1 records use a number; the others get 0, which lineHtml ignores.
        const int number = r.level == 1 ? nextNumber++ : 0;
        const QString html = recordLine(r, number);
        // Joining works only within one batch: a joining record that comes first in records starts
        // its own entry.
        if (r.joinsPrevious && !entries.empty()) {
            entries.back().html += enter() + html;
            continue;
        }
        entries.push_back({html, r.clearFirst});
    }
    return entries;
}

}  // namespace loghtml
