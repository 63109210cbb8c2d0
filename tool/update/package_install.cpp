/*
 * Installs an update archive into a target folder in stages. The archive is inspected first, and
 * every top-level name it would create must be free. It is then unpacked into a hidden temporary
 * folder inside the target, and each top-level entry is renamed into place. If a rename fails, the
 * entries already moved go back into staging, and the QTemporaryDir removes them along with itself
 * when the function returns.
 */
#include "package_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "unpack_zip.h"

namespace {

// A dangling link counts as taken even though exists() is false for it.
bool taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

InstallResult installPackage(const QByteArray& archive, const QString& targetFolder,
                             const QString& programName, const QString& programSuffix) {
    InstallResult result;
    const PackageListing listing = inspectZipArchive(archive, programName, programSuffix);
    if (!listing.ok) {
        // lasting marks the failures a retry cannot fix; the staging and move failures below leave
        // it false.
        result.lasting = true;
        result.error = listing.error;
        return result;
    }
    const QDir target(QFileInfo(targetFolder).absoluteFilePath());
    for (const QString& top : listing.top) {
        if (taken(target.filePath(top))) {
            result.lasting = true;
            result.error = QStringLiteral("would replace ") + target.filePath(top);
            return result;
        }
    }
    // Inside the target: the moves below stay on one file system.
    QTemporaryDir staging(
        target.filePath(QStringLiteral(".") + programName + QStringLiteral("-unpack-XXXXXX")));
    if (!staging.isValid()) {
        result.error = QStringLiteral("cannot make a folder in ") + target.path();
        return result;
    }
    const UnpackResult unpacked =
        unpackZipArchive(archive, staging.path(), programName, programSuffix);
    if (!unpacked.ok) {
        result.error = unpacked.error;
        return result;
    }
    QStringList moved;
    for (const QString& top : listing.top) {
        // QFile::rename never replaces an existing file or folder.
        if (!QFile::rename(QDir(staging.path()).filePath(top), target.filePath(top))) {
            result.error = QStringLiteral("cannot move into place: ") + target.filePath(top);
            for (const QString& back : moved)
                QFile::rename(target.filePath(back), QDir(staging.path()).filePath(back));
            return result;
        }
        moved << top;
    }
    result.ok = true;
    result.program = target.filePath(listing.program);
    return result;
}
