/*
 * Builds the tool's window font at a given point size, and wraps text in HTML font elements
 * carrying the colour's name, a size and, on request, bold.
 */
#include "font.h"

QFont Font::windowFont(int pointSize) {
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSize(pointSize);
    return f;
}

// QColor::name() gives "#rrggbb" in lower case.
QString Font::formatColor(const QString& text, const QColor& color) {
    return QStringLiteral("<font color=") + color.name() + '>' + text + QStringLiteral("</font>");
}

QString Font::formatHtml(const QString& text, int size, const QColor& color, bool bold) {
    QString s = QStringLiteral("<font color=%1 size=%2>").arg(color.name()).arg(size) + text +
                QStringLiteral("</font>");
    // Bold goes outside the font element, so the result reads <b><font ...>text</font></b>.
    return bold ? QStringLiteral("<b>") + s + QStringLiteral("</b>") : s;
}
