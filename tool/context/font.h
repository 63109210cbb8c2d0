// Rich-text snippets: a text wrapped in a coloured font element.
#pragma once

#include <QColor>
#include <QString>

class Font {
public:
    static QString formatColor(const QString& text, const QColor& color = Qt::black);
    static QString formatHtml(const QString& text, int size = 3, const QColor& color = Qt::black,
                              bool bold = false);
};
