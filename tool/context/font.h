// The windows' font and rich-text snippets (a text wrapped in a coloured font element).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class Font {
public:
    // The face every window of the tool asks for, at the given point size.
    static QFont windowFont(int pointSize);
    static QString formatColor(const QString& text, const QColor& color = Qt::black);
    static QString formatHtml(const QString& text, int size = 3, const QColor& color = Qt::black,
                              bool bold = false);
};
