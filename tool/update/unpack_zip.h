// Unpacks an update package (zip) under a target folder with libzip. Member
// paths are kept inside the folder and symbolic-link members are refused.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct UnpackResult {
    bool ok = false;  // every member extracted and a program found
    QString program;  // path of the program under the target folder, or empty
    QString error;    // why it failed, for logs and tests
};

// `programName`/`programSuffix` tell the program member (see isProgramMember).
// A package that holds a symbolic link, or a member whose name leaves nothing
// once contained, is refused before anything is written.
// The archive is given as its bytes, so that what was verified is exactly
// what is unpacked.
UnpackResult unpackZipArchive(const QByteArray& archive, const QString& targetFolder,
                              const QString& programName, const QString& programSuffix);

struct PackageListing {
    bool ok = false;  // every member usable and a program found
    QString program;  // the program's path relative to the package's top
    QStringList top;  // names at the package's top, in archive order
    QString error;
};

// What unpackZipArchive would write, without writing anything.
PackageListing inspectZipArchive(const QByteArray& archive, const QString& programName,
                                 const QString& programSuffix);
