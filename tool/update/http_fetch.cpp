/*
 * Performs blocking HTTP GETs by running a local QEventLoop until the reply finishes or a timer or
 * limit handler quits it, then aborts a reply that is still unfinished and classifies the outcome.
 * httpGet keeps the body in memory and sorts failures into HttpFailure kinds. httpDownload streams
 * the body into a newly created file only after the status and Content-Length have passed, guarded
 * by idle, overall and cancel timers. In both, the handlers only set flags and quit the loop;
 * aborting and every result decision happen after the loop returns, with all objects living on the
 * caller's stack.
 */
#include "http_fetch.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QNetworkRequest makeRequest(const QUrl& url) {
    QNetworkRequest request(url);
    // Redirects only to the same or a safer scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// Only http or https addresses with a non-empty host pass, so anything else is refused before a
// request is made.
bool usableUrl(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The status is 0 when no HTTP status arrived, for example when the connection failed before any
// headers.
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The errors of a connection that was never made.
bool unreachable(QNetworkReply::NetworkError e) {
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::UnknownNetworkError:
            return true;
        default:
            return false;
    }
}

}  // namespace

HttpGetResult httpGet(const QString& address, int timeoutMs, qint64 maxBytes) {
    HttpGetResult result;
    const QUrl url(address);
    if (!usableUrl(url)) {
        result.error = QStringLiteral("no usable address");
        result.failure = HttpFailure::NoAddress;
        return result;
    }
    // The reply is declared after the manager, so its unique_ptr deletes it before the manager is
    // destroyed.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(url)));
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // downloadProgress reports the bytes received so far; the first count above maxBytes marks the
    // reply too large and stops the loop.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64) {
                         if (received > maxBytes && !tooLarge) {
                             tooLarge = true;
                             loop.quit();
                         }
                     });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    // A reply that already finished will not emit finished again, so the loop is entered only
    // while it is still running.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    limit.stop();
    // Only a reply cut short by a limit is aborted; a finished one keeps its error and status for
    // the checks below.
    if ((timedOut || tooLarge) && !reply->isFinished())
        reply->abort();
    result.status = statusOf(reply.get());
    if (timedOut) {
        result.error = QStringLiteral("no answer in time");
        result.failure = HttpFailure::Timeout;
    } else if (tooLarge) {
        result.error = QStringLiteral("reply too large");
        result.failure = HttpFailure::Other;
    } else if (reply->error() != QNetworkReply::NoError && result.status == 0) {
        result.error = reply->errorString();
        result.failure = reply->error() == QNetworkReply::TimeoutError ? HttpFailure::Timeout
                         : unreachable(reply->error())                 ? HttpFailure::Unreachable
                                                                       : HttpFailure::Other;
    } else if (result.status != 200) {
        result.error = QStringLiteral("status %1").arg(result.status);
        result.failure = HttpFailure::Other;
    } else {
        result.body = reply->readAll();
        // A 200 whose transfer still broke returns the partial body with ok false.
        result.ok = reply->error() == QNetworkReply::NoError;
        if (!result.ok) {
            result.error = reply->errorString();
            result.failure = HttpFailure::Other;
        }
    }
    return result;
}

HttpDownloadResult httpDownload(const QString& address, const QString& filePath,
                                const DownloadProgress& progress, const DownloadLimits& limits) {
    HttpDownloadResult result;
    const QUrl url(address);
    if (!usableUrl(url)) {
        result.error = QStringLiteral("no usable address");
        return result;
    }
    QFile file(filePath);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(url)));
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    qint64 total = -1;
    qint64 done = 0;
    bool failed = false;
    bool created = false;  // only a file made here is removed on failure

    // Only the first failure counts; later calls keep the first reason.
    auto fail = [&](const QString& why) {
        if (failed)
            return;
        failed = true;
        result.error = why;
        loop.quit();  // aborted after the loop: not from inside the reply's own signals
    };
    // Headers: the status and the announced size decide before any byte is written.
    auto checkHeaders = [&]() -> bool {
        // total is set only once the headers have passed, so every later call returns at once.
        if (total >= 0)
            return true;
        const int status = statusOf(reply.get());
        if (status == 0)
            return false;  // redirect or nothing yet
        if (status != 200) {
            fail(QStringLiteral("status %1").arg(status));
            return false;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid()) {
            fail(QStringLiteral("no content-length"));
            return false;
        }
        const qint64 announced = length.toLongLong();
        // With the default limit of 536870912 bytes, an announced 600000000 fails here, before the
        // file is opened.
        if (announced < 0 || announced > limits.max_bytes) {
            fail(QStringLiteral("announced size above the limit"));
            return false;
        }
        // A new file only: an existing one (or a link planted in its place) is never written.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            fail(QStringLiteral("cannot write ") + filePath);
            return false;
        }
        // From here on, a failure removes the file, because this call made it.
        created = true;
        total = announced;
        return true;
    };
    auto drain = [&] {
        if (failed || !checkHeaders())
            return;
        char chunk[1024];
        for (;;) {
            // Reads in 1024-byte pieces until the reply has nothing more buffered; an n of zero or
            // less ends the pass.
            const qint64 n = reply->read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            // The check comes before the write, so no byte beyond the announced length reaches the
            // file: with total 1000 and done 900, a chunk of 200 fails.
            if (done + n > total) {
                fail(QStringLiteral("body longer than announced"));
                return;
            }
            if (file.write(chunk, n) != n) {
                fail(QStringLiteral("cannot write ") + filePath);
                return;
            }
            done += n;
            if (progress)
                progress(total, done);
        }
    };
    QTimer overall;
    overall.setSingleShot(true);
    QTimer cancelCheck;
    QObject::connect(&idle, &QTimer::timeout, &loop,
                     [&] { fail(QStringLiteral("no data in time")); });
    QObject::connect(&overall, &QTimer::timeout, &loop,
                     [&] { fail(QStringLiteral("download took too long")); });
    QObject::connect(&cancelCheck, &QTimer::timeout, &loop, [&] {
        if (limits.cancel && limits.cancel->load()) {
            result.cancelled = true;
            fail(QStringLiteral("cancelled"));
        }
    });
    // Headers can arrive before any body byte; checking them here opens the file or fails early.
    // Both this signal and readyRead restart the idle timer, so only a silence of idle_ms fails
    // the download.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start(limits.idle_ms);
        checkHeaders();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        idle.start(limits.idle_ms);
        drain();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start(limits.idle_ms);
    overall.start(limits.total_ms);
    // The flag is polled, not signalled, because any thread may set it.
    if (limits.cancel)
        cancelCheck.start(50);
    // A flag already set at the start fails the download before the loop runs.
    if (limits.cancel && limits.cancel->load()) {
        result.cancelled = true;
        fail(QStringLiteral("cancelled"));
    } else if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    idle.stop();
    overall.stop();
    cancelCheck.stop();
    if (failed && !reply->isFinished())
        reply->abort();
    if (!failed) {
        // A last drain picks up any bytes still buffered when the loop ended.
        drain();
        // The checks run in this order: a connection error without a status, a body shorter than
        // announced, headers that were never usable, then a later transfer error. Only when none
        // applies is the download ok.
        if (!failed && reply->error() != QNetworkReply::NoError && statusOf(reply.get()) == 0)
            result.error = reply->errorString();
        else if (!failed && total >= 0 && done != total)
            result.error = QStringLiteral("body shorter than announced");
        else if (!failed && total < 0)
            checkHeaders();  // sets the error of a reply that never had usable headers
        else if (!failed && reply->error() != QNetworkReply::NoError)
            result.error = reply->errorString();
        else if (!failed)
            result.ok = true;
    }
    // Covers paths that end without text, such as checkHeaders returning false on status 0 without
    // calling fail.
    if (!result.ok && result.error.isEmpty())
        result.error = QStringLiteral("download failed");
    if (file.isOpen())
        file.close();
    // The file is removed only when this call created it, so a file already at filePath, which
    // made the NewOnly open fail, stays.
    if (!result.ok && created)
        QFile::remove(filePath);
    return result;
}
