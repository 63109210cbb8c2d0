#include "version_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <thread>

#include "core_path.h"
#include "deletion_script.h"
#include "exe_path.h"
#include "fun.h"
#include "gol.h"
#include "http_fetch.h"
#include "package_install.h"
#include "package_signature.h"
#include "process.h"
#include "release_name.h"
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

bool VersionUpdate::installedByPackage() const {
    return package_installed >= 0 ? package_installed != 0 : Fun::installedByPackage();
}

std::unique_ptr<QTemporaryDir> VersionUpdate::makePrivateFolder() {
    // QTemporaryDir makes its folder with mode 0700.
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + '/' + gol.version->name +
                                               QStringLiteral("-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

QString VersionUpdate::updateFolder(int selfMode) {
    const QString exeDir = qtPath(platform::executableDir());
    switch (selfMode) {
        case 2:
            return QFileInfo(exeDir).absolutePath();
        case 1:
            return exeDir;
        default:
            return QDir::currentPath();
    }
}

VersionUpdate::ServerVersion VersionUpdate::getServerVersion() {
    ServerVersion out;
    const HttpGetResult reply = httpGet(query_url, query_timeout_ms, kMaxReplyBytes);
    if (!reply.ok) {
        last_error = reply.error;
        out.error = reply.error;
        switch (reply.failure) {
            case HttpFailure::NoAddress:
                // A build without a server has the fixed path and no host before it.
                out.failure =
                    QUrl(query_url).host().isEmpty() ? QueryFailure::NoServer : QueryFailure::Other;
                break;
            case HttpFailure::Timeout:
                out.failure = QueryFailure::Timeout;
                break;
            case HttpFailure::Unreachable:
                out.failure = QueryFailure::Unreachable;
                break;
            case HttpFailure::None:
            case HttpFailure::Other:
                out.failure = QueryFailure::Other;
                break;
        }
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
                                                           const QString& privateFolder) {
    // The server's address never chooses where the file goes.
    const QString path = QDir(privateFolder).absoluteFilePath(keptFileName(url, gol.version->name));
    DownloadLimits l = limits;
    l.cancel = &cancel_flag;
    const HttpDownloadResult r = httpDownload(url, path, progress, l);
    if (!r.ok) {
        last_error = r.error;
        failure = Failure::Network;
    }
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
    if (update_url.isEmpty() || installedByPackage())
        return false;
    cancel_flag = false;
    failure = Failure::None;
    last_error.clear();
    auto self = shared_from_this();
    runDetached(
        "versionUpdateThread", [self, progress = std::move(progress), result = std::move(result)] {
            int code = DOWNLOAD_FAILED;
            // Package and signature live in the private folder and go with it.
            std::unique_ptr<QTemporaryDir> dir = makePrivateFolder();
            if (!dir) {
                self->last_error = QStringLiteral("cannot make a private folder");
                self->failure = Failure::Install;
            } else {
                auto [ok, path] = self->downloadUpdateFile(self->update_url, progress, dir->path());
                if (ok) {
                    // The signature comes from beside the package; it is worth
                    // nothing without the key built into this program.
                    const HttpGetResult sig = httpGet(self->update_url + QStringLiteral(".sig"),
                                                      self->query_timeout_ms, kMaxSignatureBytes);
                    QFile sigFile(path + QStringLiteral(".sig"));
                    if (sig.ok && sigFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                        sigFile.write(sig.body);
                    sigFile.close();
                    code = self->checkFileAndUnZip(path) ? UPDATE_OK : PACKAGE_REFUSED;
                }
            }
            if (code != UPDATE_OK && self->cancel_flag)
                code = UPDATE_CANCELLED;
            dir.reset();
            if (result)
                result(code);
        });
    return true;
}

bool VersionUpdate::checkFileAndUnZip(const QString& path) {
    if (!path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        last_error = QStringLiteral("not a zip package");
        failure = Failure::Package;
        return false;
    }
    if (installedByPackage()) {
        last_error = QStringLiteral("installed by the package manager: updated through it");
        failure = Failure::Install;
        return false;
    }
    QFile packageFile(path);
    QFile sigFile(path + QStringLiteral(".sig"));
    QByteArray package;
    QByteArray signature;
    if (packageFile.open(QIODevice::ReadOnly))
        package = packageFile.readAll();
    if (sigFile.open(QIODevice::ReadOnly))
        signature = signatureFromFileText(sigFile.read(kMaxSignatureBytes));
    if (!verifyPackageSignature(package, signature, public_key)) {
        failure = Failure::Signature;
        last_error = signature.isEmpty() ? QStringLiteral("package without a valid signature file")
                                         : QStringLiteral("package signature does not match");
        return false;
    }
    // The version offered by the reply is not signed; the one the package
    // carries in its program's folder (or file) name is.
    const QString suffix = exeSuffix();
    const PackageListing listing = inspectZipArchive(package, gol.version->name, suffix);
    if (!listing.ok) {
        last_error = listing.error;
        failure = Failure::Package;
        return false;
    }
    QString carrier = listing.program.section('/', 0, 0);
    if (!suffix.isEmpty() && carrier.endsWith(suffix, Qt::CaseInsensitive))
        carrier.chop(suffix.size());
    const int carried = versionOfReleaseName(carrier, gol.version->name);
    if (carried <= gol.version->version) {
        failure = Failure::Version;
        last_error = carried < 0 ? QStringLiteral("the package names no version")
                                 : QStringLiteral("the package's version is not above this one");
        return false;
    }
    const QString target = target_folder.isEmpty() ? updateFolder(selfMode()) : target_folder;
    // Files being replaced need no other program ended here: a try that
    // failed is simply tried again.
    for (int attempt = 1; attempt <= kUnpackTries; ++attempt) {
        const InstallResult r = installPackage(package, target, gol.version->name, suffix);
        if (r.ok) {
            update_name = r.program;
            return true;
        }
        last_error = r.error;
        failure = Failure::Install;
        if (r.lasting)
            break;
        Fun::delayMs(100);
    }
    return false;
}

void VersionUpdate::setRunUpdate() {
    if (update_name.isEmpty())
        return;
    Fun::openRun(QFileInfo(update_name).absoluteFilePath(), true);
}

void VersionUpdate::setDeleteSelf() {
    if (installedByPackage())
        return;  // the package manager's files are its own
    const int mode = selfMode();
    QString target;
    bool folder = false;
    if (mode == 1) {
        // The running program file itself: a file of the tool's name in the
        // working folder may be anything of the user's.
        target = qtPath(platform::executablePath());
        if (target.isEmpty())
            return;
    } else if (mode == 2) {
        target = qtPath(platform::executableDir());
        folder = true;
        // Only a folder that really is the tool's program folder goes.
        if (target.isEmpty() || !QFileInfo::exists(target + '/' + Fun::FOLDER_MARKER))
            return;
    } else {
        return;
    }
    // A name of its own: a file of the user's beside the target is never replaced.
    const QString beside = QFileInfo(target).absolutePath();
    const DeletionScriptFile form = deletionScriptFile(target, folder, QString());
    QString script;
    {
        // Released before the shell opens it: Windows runs no file that
        // another handle still holds.
        QTemporaryFile f(beside + '/' + gol.version->name + QStringLiteral("-remove-XXXXXX") +
                         form.suffix);
        f.setAutoRemove(false);
        if (!f.open())
            return;
        script = f.fileName();
        const QByteArray bytes = deletionScriptFile(target, folder, script).bytes;
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            f.remove();
            return;
        }
    }
    // Run from the folder beside the target: Windows never removes a folder
    // that is a process's working folder.
    platform::startScriptDetached(corePath(QDir::toNativeSeparators(script)), corePath(beside));
}
