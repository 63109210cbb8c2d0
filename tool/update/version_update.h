// The tool's self-update: asks the update server for its version, downloads
// a package into a private folder, checks the maker's signature and the
// version the package carries, unpacks it beside the program, starts the new
// program and arranges the removal of the old one. Touches no widget; the
// background runs report through the callbacks they are given.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "http_fetch.h"

class QTemporaryDir;

class VersionUpdate : public std::enable_shared_from_this<VersionUpdate> {
public:
    using ProgressFn = std::function<void(qint64 total, qint64 done)>;

    // Result codes of startUpdate.
    static constexpr int UPDATE_OK = 1;
    static constexpr int DOWNLOAD_FAILED = 0;
    static constexpr int PACKAGE_REFUSED = -1;
    static constexpr int UPDATE_CANCELLED = -2;

    // Why a query failed.
    enum class QueryFailure {
        None,
        NoServer,     // this build names no update server: nothing was asked
        Timeout,      // the server did not answer within query_timeout_ms
        Unreachable,  // connection refused, host unknown or unreachable
        Other,        // anything else; `error` says what
    };

    struct ServerVersion {
        bool ok = false;  // the query completed with status 200
        int version = -1;
        QString file_url;
        QueryFailure failure = QueryFailure::None;
        QString error;  // the system's or the library's words for a failure
    };

    VersionUpdate();

    ServerVersion getServerVersion();
    // Downloads `url` into `privateFolder` (see makePrivateFolder) under the
    // name keptFileName gives it: (success, path of the written file).
    std::pair<bool, QString> downloadUpdateFile(const QString& url, const ProgressFn& progress,
                                                const QString& privateFolder);
    // Background thread "checkUpdateThread": when the server names a higher
    // version, remembers its address and calls `found` with its name.
    void startUpdateCheck(std::function<void(const QString&)> found);
    // Background thread "versionUpdateThread": download, verification and
    // unpacking; `result` gets one of the codes above. False (and nothing
    // runs) without an address or in a copy installed by the package manager.
    bool startUpdate(ProgressFn progress, std::function<void(int)> result);
    // Verifies the package against its signature file (the package's path
    // followed by ".sig") and the version it carries, and unpacks it beside
    // the program; sets update_name.
    bool checkFileAndUnZip(const QString& path);
    void setRunUpdate();
    void setDeleteSelf();

    // Stops a download in progress (from any thread); the run ends with
    // UPDATE_CANCELLED.
    void cancel() { cancel_flag = true; }
    bool cancelled() const { return cancel_flag; }

    // A folder only this user can enter, removed with the returned object.
    static std::unique_ptr<QTemporaryDir> makePrivateFolder();
    // Where a form of the tool puts what it unpacks or downloads: beside the
    // program folder (folder form), beside the program (single file), the
    // working folder (development run).
    static QString updateFolder(int selfMode);

    QString update_url;   // written before the question is posted
    QString update_name;  // written before the result is posted

    // Where and how: the query address and the trusted public key (both from
    // the identity record; without a key every package is refused), the
    // limits, the deployment form (-1: the running program's own), whether a
    // package manager installed this copy (-1: as found) and the folder to
    // unpack into (empty: updateFolder of the form).
    QString query_url;
    QByteArray public_key;
    int query_timeout_ms = 10000;
    DownloadLimits limits;
    int self_mode = -1;
    int package_installed = -1;
    QString target_folder;
    QString last_error;  // why the last step failed, in the system's or the library's words
    // What kind of failure that was, for the user's message.
    enum class Failure { None, Network, Signature, Version, Package, Install };
    Failure failure = Failure::None;

    int selfMode() const;
    bool installedByPackage() const;

private:
    std::atomic<bool> cancel_flag{false};
};

// The start-up check's rule: a completed query naming a version above `own`
// and an address.
bool offersUpdate(const VersionUpdate::ServerVersion& server, int own);
