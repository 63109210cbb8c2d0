/*
 * Configures Qt's high-DPI scaling through static QApplication settings.
 */
#include "startup.h"

#include <QApplication>

void prepareToolkit() {
    // PassThrough: a 150% display scales by 1.5, not rounded to 2.
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}
