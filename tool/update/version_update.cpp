#include "version_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <thread>

#include "exe_path.h"
#include "fun.h"
#include "gol.h"
#include "http_fetch.h"
#include "package_signature.h"
#include "process.h"
#include "server_reply.h"
#include "unpack_zip.h"

namespace {

constexpr int kUnpackTries = 30;
constexpr qint64 kMaxReplyBytes = 64 * 1024;
constexpr qint64 kMaxSignatureBytes = 4 * 1024;

// Runs `fn` on a thread of its own that does not keep the process alive.
void runDetached(const char* name, std::function<void()> fn) {
    std::thread([name, fn = std::move(fn)] {
        QThread::currentThread()->setObjectName(QString::fromLatin1(name));
        fn();
    }).detach();
}

QString shQuote(const QString& s) {
    QString q = s;
    q.replace('\'', QStringLiteral("'\\''"));
    return '\'' + q + '\'';
}

QString exeSuffix() {
    return QString::fromUtf8(platform::executableSuffix());
}

}  // namespace

VersionUpdate::VersionUpdate() {
    if (gol.version) {
        query_url = gol.version->update_http_url;
        public_key = publicKeyFromHex(gol.version->update_key);
    }
}

int VersionUpdate::selfMode() const {
    return self_mode >= 0 ? self_mode : Fun::checkSelfMode();
}

VersionUpdate::ServerVersion VersionUpdate::getServerVersion() {
    ServerVersion out;
    const HttpGetResult reply = httpGet(query_url, query_timeout_ms, kMaxReplyBytes);
    if (!reply.ok) {
        last_error = reply.error;
        return out;
    }
    const ServerReply parsed = parseServerReply(reply.body);
    out.ok = true;
    out.version = parsed.version;
    out.file_url = parsed.file_url;
    return out;
}

std::pair<bool, QString> VersionUpdate::downloadUpdateFile(const QString& url,
                                                           const ProgressFn& progress,
                                                           const QString& folder) {
    const QString name = fileNameOfUrl(url);
    if (name.isEmpty()) {
        last_error = QStringLiteral("no file name in the address");
        return {false, name};
    }
    const QString path = folder.isEmpty() ? name : QDir(folder).absoluteFilePath(name);
    const HttpDownloadResult r = httpDownload(url, path, progress, download_idle_ms);
    if (!r.ok)
        last_error = r.error;
    return {r.ok, path};
}

bool offersUpdate(const VersionUpdate::ServerVersion& server, int own) {
    return server.ok && server.version > own && !server.file_url.isEmpty();
}

void VersionUpdate::startUpdateCheck(std::function<void(const QString&)> found) {
    auto self = shared_from_this();
    const int own = gol.version->version;
    runDetached("checkUpdateThread", [self, own, found = std::move(found)] {
        const ServerVersion server = self->getServerVersion();
        if (!offersUpdate(server, own))
            return;
        self->update_url = server.file_url;
        if (found)
            found(gol.version->getName(server.version));
    });
}

bool VersionUpdate::startUpdate(ProgressFn progress, std::function<void(int)> result) {
    if (update_url.isEmpty())
        return false;
    auto self = shared_from_this();
    runDetached(
        "versionUpdateThread", [self, progress = std::move(progress), result = std::move(result)] {
            auto [ok, path] = self->downloadUpdateFile(self->update_url, progress);
            int code = 0;
            if (ok) {
                // The signature comes from beside the package; it is worth nothing
                // without the key built into this program.
                const HttpGetResult sig = httpGet(self->update_url + QStringLiteral(".sig"),
                                                  self->query_timeout_ms, kMaxSignatureBytes);
                QFile sigFile(path + QStringLiteral(".sig"));
                QFile::remove(sigFile.fileName());
                if (sig.ok && sigFile.open(QIODevice::WriteOnly))
                    sigFile.write(sig.body);
                sigFile.close();
                code = self->checkFileAndUnZip(path) ? 1 : -1;
            }
            if (result)
                result(code);
        });
    return true;
}

bool VersionUpdate::checkFileAndUnZip(const QString& path) {
    if (!path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        last_error = QStringLiteral("not a zip package");
        return false;
    }
    const QString sigPath = path + QStringLiteral(".sig");
    QFile packageFile(path);
    QFile sigFile(sigPath);
    QByteArray package;
    QByteArray signature;
    if (packageFile.open(QIODevice::ReadOnly))
        package = packageFile.readAll();
    if (sigFile.open(QIODevice::ReadOnly))
        signature = signatureFromFileText(sigFile.read(kMaxSignatureBytes));
    packageFile.close();
    sigFile.close();
    if (!verifyPackageSignature(package, signature, public_key)) {
        last_error = signature.isEmpty() ? QStringLiteral("package without a valid signature file")
                                         : QStringLiteral("package signature does not match");
        // An unverified download is not left lying around for anyone to start.
        QFile::remove(path);
        QFile::remove(sigPath);
        return false;
    }
    const QString target = selfMode() == 1 ? QStringLiteral(".") : QStringLiteral("..");
    for (int attempt = 1; attempt <= kUnpackTries; ++attempt) {
        const UnpackResult r = unpackZipArchive(package, target, gol.version->name, exeSuffix());
        if (r.ok) {
            QFile::remove(path);
            QFile::remove(sigPath);
            update_name = r.program;
            return true;
        }
        last_error = r.error;
        if (!r.program.isEmpty()) {
            Fun::killNameTask(r.program);
            Fun::delayMs(100);
        }
    }
    return false;
}

void VersionUpdate::setRunUpdate() {
    if (update_name.isEmpty())
        return;
    Fun::openRun(QFileInfo(update_name).absoluteFilePath(), true);
}

QString deletionScript(const QString& target, bool folder, const QString& scriptPath) {
    QString s;
    s += QStringLiteral("#!/bin/sh\n");
    s += QStringLiteral("# Removes the previous version once it has ended.\n");
    s += QStringLiteral("target=") + shQuote(target) + '\n';
    s += QStringLiteral("i=0\n");
    s += QStringLiteral("while [ \"$i\" -lt 200 ]; do\n");
    s += QStringLiteral("    if [ -e \"$target\" ] || [ -L \"$target\" ]; then\n");
    s += folder ? QStringLiteral("        rm -rf -- \"$target\"\n")
                : QStringLiteral("        rm -f -- \"$target\"\n");
    s += QStringLiteral("        if [ -e \"$target\" ]; then sleep 0.1; fi\n");
    s += QStringLiteral("    else\n        break\n    fi\n");
    s += QStringLiteral("    i=$((i + 1))\n");
    s += QStringLiteral("done\n");
    s += QStringLiteral("rm -f -- ") + shQuote(scriptPath) + '\n';
    return s;
}

void VersionUpdate::setDeleteSelf() {
    const int mode = selfMode();
    QString target;
    bool folder = false;
    if (mode == 1) {
        target = QDir::current().absoluteFilePath(gol.version->tool_name + exeSuffix());
    } else if (mode == 2) {
        target = QString::fromStdString(platform::executableDir());
        folder = true;
        // Only a folder that really is the tool's program folder goes.
        if (target.isEmpty() || !QFileInfo::exists(target + '/' + Fun::FOLDER_MARKER))
            return;
    } else {
        return;
    }
    const QString script = QFileInfo(target).absolutePath() + QStringLiteral("/tmp.sh");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(deletionScript(target, folder, script).toUtf8());
    f.close();
    platform::startDetached("/bin/sh", {script.toStdString()}, QDir::currentPath().toStdString());
}

QString versionedProgramName(const QString& downloaded, int serverVersion) {
    const QString suffix = exeSuffix();
    const QString file = QFileInfo(downloaded).fileName();
    const bool program = suffix.isEmpty()
                             ? (file == gol.version->name ||
                                file.startsWith(gol.version->name + QStringLiteral("_V")))
                             : file.endsWith(suffix, Qt::CaseInsensitive);
    if (!program)
        return QString();
    return gol.version->getName(serverVersion, suffix);
}
