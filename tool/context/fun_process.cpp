// The services of Fun that start, open or end programs, through platform/.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core_path.h"
#include "exe_path.h"
#include "fun.h"
#include "process.h"
#include "shell.h"
#include "unpack_zip.h"

namespace {

// Converts each entry to std::string for the platform layer and keeps the order; an empty list
// gives an empty vector.
std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace

// An empty program gives -1 without calling the platform layer; otherwise the result is whatever
// runAndWait returns.
int Fun::runSystemCmdNoViewShell(const QString& program, const QStringList& args) {
    if (program.isEmpty())
        return -1;
    return platform::runAndWait(corePath(program), toStd(args));
}

// An empty or missing path is ignored without a message, and a relative path is made absolute
// against the working folder.
void Fun::explorerViewFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    platform::showInFileManager(corePath(QFileInfo(path).absoluteFilePath()));
}

void Fun::openRun(const QString& path, bool changeFolder) {
    if (path.isEmpty())
        return;
    QFileInfo info(path);
    QString absolute = info.absoluteFilePath();
    // Changing the process-wide working folder also moves where relative paths resolve afterwards,
    // such as the settings file that settingsPathFor leaves relative.
    if (changeFolder)
        QDir::setCurrent(info.absolutePath());
    platform::openPath(corePath(absolute));
}

bool Fun::openDocument(const QString& path) {
    if (path.isEmpty())
        return false;
    return platform::openDocument(corePath(QFileInfo(path).absoluteFilePath()));
}

// Only the last path component is used, so "dir/tool" ends processes named "tool"; a path ending
// in a separator has no file name and does nothing.
void Fun::killTask(const QString& nameOrPath) {
    QString name = QFileInfo(nameOrPath).fileName();
    if (name.isEmpty())
        return;
    platform::killProcessesNamed(name.toStdString());
}

// Each running name is trimmed and kept when it starts with prefix, with case counting; an empty
// prefix keeps every name.
QStringList Fun::getWindowsRunProgram(const QString& prefix) {
    QStringList out;
    for (const auto& n : platform::runningProgramNames()) {
        QString name = QString::fromStdString(n).trimmed();
        if (name.startsWith(prefix))
            out << name;
    }
    return out;
}

std::pair<bool, QString> Fun::unpackZip(const QString& archive, const QString& targetFolder) {
    QFile file(archive);
    // An archive that cannot be opened gives false and an empty program.
    if (!file.open(QIODevice::ReadOnly))
        return {false, QString()};
    const QString target =
        targetFolder.isEmpty() ? QFileInfo(archive).absolutePath() : targetFolder;
    // The whole archive is read into memory first; the target is the archive's own folder when
    // none is given.
    const UnpackResult r = unpackZipArchive(file.readAll(), target, QStringLiteral("KELTODFUTool"),
                                            QString::fromUtf8(platform::executableSuffix()));
    return {r.ok, r.program};
}

// Strips the platform's executable suffix from the file name, ignoring case: with a suffix of
// ".exe", "C:/x/Tool.EXE" gives "Tool"; with an empty suffix the name stays whole.
QString Fun::programStem(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    const QString suffix = QString::fromUtf8(platform::executableSuffix());
    if (!suffix.isEmpty() && name.endsWith(suffix, Qt::CaseInsensitive))
        name.chop(suffix.size());
    return name;
}

void Fun::killNameTask(const QString& programPath) {
    const QString stem = programStem(programPath);
    if (stem.isEmpty())
        return;
    // exact records whether the program itself runs; others collects, once each, every other
    // running name that begins with the stem, such as "tool_helper" for the stem "tool".
    bool exact = false;
    QStringList others;
    for (const auto& n : platform::runningProgramNames()) {
        const QString name = QString::fromStdString(n);
        if (!name.startsWith(stem))
            continue;
        if (programStem(name) == stem)
            exact = true;
        else if (!others.contains(name))
            others << name;
    }
    // killProcessesNamed only reaches the user's own processes and never this one.
    for (const QString& name : others)
        platform::killProcessesNamed(name.toStdString());
    // The program itself is ended last, 100 ms after the others, by its full file name including
    // the suffix.
    if (exact) {
        delayMs(100);
        platform::killProcessesNamed(QFileInfo(programPath).fileName().toStdString());
    }
}
