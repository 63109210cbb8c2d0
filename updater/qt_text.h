// The updater's texts and colours as the Qt view draws them.
#pragma once

#include <QColor>
#include <QString>

#include "log_lines.h"
#include "texts.h"

inline QString qtText(int id) {
    return QString::fromStdString(getText(id));
}

inline QColor qtColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}
