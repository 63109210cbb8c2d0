// Blocking HTTP GETs with time limits, for the self-update. Each call runs a
// local event loop on the calling thread (user input is held back meanwhile
// on the window thread), so it may be called from the window thread or from
// a plain background thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// What kind of failure a GET ended with.
enum class HttpFailure {
    None,
    NoAddress,    // the address names no http(s) host: nothing was asked
    Timeout,      // no complete answer within the limit
    Unreachable,  // the connection was refused, or the host is unknown or cannot be reached
    Other,        // any other: a status other than 200, a reply too large, a broken transfer
};

struct HttpGetResult {
    bool ok = false;  // completed with status 200 within the limits
    int status = 0;   // HTTP status, 0 when none arrived
    QByteArray body;
    QString error;
    HttpFailure failure = HttpFailure::None;
};

// The whole reply in memory; fails when it takes longer than `timeoutMs` or
// grows beyond `maxBytes`.
HttpGetResult httpGet(const QString& url, int timeoutMs, qint64 maxBytes);

struct HttpDownloadResult {
    bool ok = false;
    bool cancelled = false;  // stopped by the caller's cancel flag
    QString error;
};

using DownloadProgress = std::function<void(qint64 total, qint64 done)>;

// When a download gives up. A server may trickle or announce anything, so
// each limit holds on its own.
struct DownloadLimits {
    int idle_ms = 20000;                        // no byte for this long
    int total_ms = 10 * 60 * 1000;              // the whole transfer
    qint64 max_bytes = 512LL * 1024 * 1024;     // announced or received
    const std::atomic<bool>* cancel = nullptr;  // set from any thread; checked every 50 ms
};

// Streams the body into `filePath`, which must not exist yet and is made
// readable by the owner only, in chunks of 1024 bytes, calling `progress`
// after each. Fails on a status other than 200, a reply without
// "content-length", a body shorter than announced, a write failure, or when a
// limit is reached or the cancel flag is set. A failed download's file is
// removed.
HttpDownloadResult httpDownload(const QString& url, const QString& filePath,
                                const DownloadProgress& progress, const DownloadLimits& limits);
