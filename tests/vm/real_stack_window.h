// What the window tests on the system's own HID stack share: the files
// from the command line, waiting while the window serves its events, and
// what the log shows.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace real_stack {

// Absolute paths from the command line (--updater, --image).
extern QString updater_path;
extern QString image_path;

// A restart on a real bus and a slow VM: generous, yet a hung run ends the test.
constexpr int kRunTimeoutMs = 120000;

// Serves the window's events until `done`; false after `timeoutMs`.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The log shows `text` as a numbered step of its own, as a run's result is.
inline bool hasStepLine(const QString& log, const QString& text) {
    const QRegularExpression line(QStringLiteral("^\\d+\\.") + QRegularExpression::escape(text) +
                                      QStringLiteral("$"),
                                  QRegularExpression::MultilineOption);
    return line.match(log).hasMatch();
}

inline void printLogOnFailure(const QString& log) {
    if (testing::Test::HasFailure())
        std::printf("The window's log:\n%s\n", qPrintable(log));
}

inline QString itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items.join(QStringLiteral(" | "));
}

}  // namespace real_stack
