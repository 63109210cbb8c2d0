// The services of Fun that need the window system.
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "fun.h"

// All patterns go into one filter, so the dialog lists every matching file at once: {"*.bin",
// "*.hex"} gives "File (*.bin *.hex)"; no patterns means all files.
QString Fun::openFilter(const QStringList& patterns) {
    if (patterns.isEmpty())
        return QStringLiteral("File (*.*)");
    return QStringLiteral("File (") + patterns.join(' ') + ')';
}

// Unlike openFilter, each pattern gets its own filter, joined by ";;", so the user picks one type:
// "File (*.bin);;File (*.hex)".
QString Fun::saveFilter(const QStringList& patterns) {
    if (patterns.isEmpty())
        return QStringLiteral("File (*.*)");
    QStringList filters;
    for (const QString& p : patterns)
        filters << QStringLiteral("File (") + p + ')';
    return filters.join(QStringLiteral(";;"));
}

QString Fun::getOpenFileName(const QString& title, const QStringList& patterns,
                             const QString& startFolder, QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, title, startFolder, openFilter(patterns));
}

// Takes complete filter strings as they are, one per entry.
QString Fun::getOpenFileNameFiltered(const QString& title, const QStringList& filters,
                                     const QString& startFolder, QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, title, startFolder,
                                        filters.join(QStringLiteral(";;")));
}

QString Fun::getSaveFileName(const QString& title, const QStringList& patterns,
                             const QString& startFolder, const QString& proposedName,
                             QWidget* parent, bool confirmOverwrite) {
    // Without a start folder only the proposed name is passed, and the dialog chooses the folder.
    QString start = startFolder.isEmpty() ? proposedName : startFolder + '/' + proposedName;
    return QFileDialog::getSaveFileName(
        parent, title, start, saveFilter(patterns), nullptr,
        confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

// Geometry of the screen under the mouse pointer; empty when no screen holds the pointer.
std::optional<QRect> Fun::getCurrentScreenRect() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        return std::nullopt;
    return screen->geometry();
}

// The number is cast to QStyle::StandardPixmap without a check, so callers must pass values of
// that enum.
QIcon Fun::getStyleIcon(int number) {
    return QApplication::style()->standardIcon(QStyle::StandardPixmap(number));
}
