// Blocking HTTP GETs with time limits, for the self-update. Each call runs a
// local event loop on the calling thread (user input is held back meanwhile
// on the window thread), so it may be called from the window thread or from
// a plain background thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct HttpGetResult {
    bool ok = false;  // completed with status 200 within the limits
    int status = 0;   // HTTP status, 0 when none arrived
    QByteArray body;
    QString error;
};

// The whole reply in memory; fails when it takes longer than `timeoutMs` or
// grows beyond `maxBytes`.
HttpGetResult httpGet(const QString& url, int timeoutMs, qint64 maxBytes);

struct HttpDownloadResult {
    bool ok = false;
    QString error;
};

using DownloadProgress = std::function<void(qint64 total, qint64 done)>;

// Streams the body into `filePath` (created or truncated) in chunks of 1024
// bytes, calling `progress` after each. Fails on a status other than 200, a
// reply without "content-length", a body shorter than announced, a write
// failure, or when no byte arrives for `idleTimeoutMs`. A failed download's
// file is removed.
HttpDownloadResult httpDownload(const QString& url, const QString& filePath,
                                const DownloadProgress& progress, int idleTimeoutMs);
