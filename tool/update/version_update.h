// The tool's self-update: asks the update server for its version, downloads
// a package, checks the maker's signature, unpacks it, starts the new program
// and arranges the removal of the old one. Touches no widget; the background
// runs report through the callbacks they are given.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class VersionUpdate : public std::enable_shared_from_this<VersionUpdate> {
public:
    using ProgressFn = std::function<void(qint64 total, qint64 done)>;

    struct ServerVersion {
        bool ok = false;  // the query completed with status 200
        int version = -1;
        QString file_url;
    };

    VersionUpdate();

    ServerVersion getServerVersion();
    // (success, path of the written file, or the name as far as it was known)
    std::pair<bool, QString> downloadUpdateFile(const QString& url, const ProgressFn& progress,
                                                const QString& folder = QString());
    // Background thread "checkUpdateThread": when the server names a higher
    // version, remembers its address and calls `found` with its name.
    void startUpdateCheck(std::function<void(const QString&)> found);
    // Background thread "versionUpdateThread": download, verification and
    // unpacking; `result` gets 1 on success, 0 for a failed download, -1 when
    // the package was refused or could not be unpacked.
    bool startUpdate(ProgressFn progress, std::function<void(int)> result);
    // Verifies the package against its signature file (the package's path
    // followed by ".sig") and unpacks it; sets update_name.
    bool checkFileAndUnZip(const QString& path);
    void setRunUpdate();
    void setDeleteSelf();

    QString update_url;   // written before the question is posted
    QString update_name;  // written before the result is posted

    // Where and how: the query address and the trusted public key (both from
    // the identity record; without a key every package is refused), the time
    // limits and the deployment form (-1: the running program's own).
    QString query_url;
    QByteArray public_key;
    int query_timeout_ms = 10000;
    int download_idle_ms = 20000;
    int self_mode = -1;
    QString last_error;  // why the last step failed, for tests

private:
    int selfMode() const;
};

// The start-up check's rule: a completed query naming a version above `own`
// and an address.
bool offersUpdate(const VersionUpdate::ServerVersion& server, int own);

// The deletion script of the old version: a POSIX sh script that tries up to
// 200 times, 100 ms apart, to remove `target` (a folder when `folder`), then
// removes itself.
QString deletionScript(const QString& target, bool folder, const QString& scriptPath);

// The file name a downloaded program is given: the tool's versioned name for
// `serverVersion` when `downloaded` names a program of the tool; else empty.
QString versionedProgramName(const QString& downloaded, int serverVersion);
