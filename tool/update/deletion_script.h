// The small script that removes the previous version of the tool once it
// has ended: a POSIX sh script on Linux, a batch file on Windows.
#pragma once

#include <QByteArray>
#include <QString>

// The sh form: tries up to 200 times, 100 ms apart, to remove `target` (a
// folder when `folder`), then removes itself (`scriptPath`).
QString deletionScript(const QString& target, bool folder, const QString& scriptPath);

// The batch form: tries for about a minute, a second apart, to remove
// `target`, then deletes itself. `%` in the path is doubled, since the
// batch reader expands it.
QString deletionBatch(const QString& target, bool folder);

// This system's form as the bytes to write: sh in UTF-8, or the batch file
// in the ANSI code page with CR LF line ends, as cmd.exe reads it.
struct DeletionScriptFile {
    QString suffix;  // ".sh" or ".bat"
    QByteArray bytes;
};
DeletionScriptFile deletionScriptFile(const QString& target, bool folder, const QString& scriptPath);
