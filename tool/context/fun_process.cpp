// The services of Fun that start, open or end programs, through platform/.
#include <QDir>
#include <QFileInfo>

#include "fun.h"
#include "process.h"
#include "shell.h"

namespace {

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace

int Fun::runSystemCmdNoViewShell(const QString& program, const QStringList& args) {
    if (program.isEmpty())
        return -1;
    return platform::runAndWait(program.toStdString(), toStd(args));
}

void Fun::explorerViewFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    platform::showInFileManager(QFileInfo(path).absoluteFilePath().toStdString());
}

void Fun::openRun(const QString& path, bool changeFolder) {
    if (path.isEmpty())
        return;
    QFileInfo info(path);
    QString absolute = info.absoluteFilePath();
    if (changeFolder)
        QDir::setCurrent(info.absolutePath());
    platform::openPath(absolute.toStdString());
}

void Fun::killTask(const QString& nameOrPath) {
    QString name = QFileInfo(nameOrPath).fileName();
    if (name.isEmpty())
        return;
    platform::killProcessesNamed(name.toStdString());
}

QStringList Fun::getWindowsRunProgram(const QString& prefix) {
    QStringList out;
    for (const auto& n : platform::runningProgramNames()) {
        QString name = QString::fromStdString(n).trimmed();
        if (name.startsWith(prefix))
            out << name;
    }
    return out;
}
