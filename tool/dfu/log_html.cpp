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

QString usedTime(double seconds) {
    return Font::formatColor(QString::asprintf(" (%.3fs)", seconds), QColor(100, 100, 100));
}

QString enter() {
    return QStringLiteral("<br>");
}

QString composeLine(const QString& text, const QColor& colour, bool br, int head, int tail,
                    int number, double seconds) {
    QString line;
    if (head == 1)
        line = numberHead(number) + Font::formatHtml(text, 4, colour, true);
    else if (head >= 2)
        line = paramHead(head - 2) + Font::formatColor(text, colour);
    else
        line = Font::formatColor(text, colour);
    if (tail == 1)
        line += usedTime(seconds);
    if (br)
        line += enter();
    return line;
}

}  // namespace loghtml
