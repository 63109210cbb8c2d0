// Puts a verified update package in place beside the program: unpacked into a
// private staging folder inside the target first, then moved in by its top
// names, so that nothing already there is replaced and a failed try leaves
// nothing behind.
#pragma once

#include <QByteArray>
#include <QString>

struct InstallResult {
    bool ok = false;
    bool lasting = false;  // a retry cannot help (a name is taken, the package is unusable)
    QString program;       // absolute path of the program, on success
    QString error;
};

InstallResult installPackage(const QByteArray& archive, const QString& targetFolder,
                             const QString& programName, const QString& programSuffix);
