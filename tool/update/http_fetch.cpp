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

bool usableUrl(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace

HttpGetResult httpGet(const QString& address, int timeoutMs, qint64 maxBytes) {
    HttpGetResult result;
    const QUrl url(address);
    if (!usableUrl(url)) {
        result.error = QStringLiteral("no usable address");
        return result;
    }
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
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64) {
                         if (received > maxBytes && !tooLarge) {
                             tooLarge = true;
                             loop.quit();
                         }
                     });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    limit.stop();
    if ((timedOut || tooLarge) && !reply->isFinished())
        reply->abort();
    result.status = statusOf(reply.get());
    if (timedOut) {
        result.error = QStringLiteral("no answer in time");
    } else if (tooLarge) {
        result.error = QStringLiteral("reply too large");
    } else if (reply->error() != QNetworkReply::NoError && result.status == 0) {
        result.error = reply->errorString();
    } else if (result.status != 200) {
        result.error = QStringLiteral("status %1").arg(result.status);
    } else {
        result.body = reply->readAll();
        result.ok = reply->error() == QNetworkReply::NoError;
        if (!result.ok)
            result.error = reply->errorString();
    }
    return result;
}

HttpDownloadResult httpDownload(const QString& address, const QString& filePath,
                                const DownloadProgress& progress, int idleTimeoutMs) {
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

    auto fail = [&](const QString& why) {
        if (failed)
            return;
        failed = true;
        result.error = why;
        loop.quit();  // aborted after the loop: not from inside the reply's own signals
    };
    // Headers: the status and the announced size decide before any byte is written.
    auto checkHeaders = [&]() -> bool {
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
        total = length.toLongLong();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("cannot write ") + filePath);
            return false;
        }
        return true;
    };
    auto drain = [&] {
        if (failed || !checkHeaders())
            return;
        char chunk[1024];
        for (;;) {
            const qint64 n = reply->read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            if (file.write(chunk, n) != n) {
                fail(QStringLiteral("cannot write ") + filePath);
                return;
            }
            done += n;
            if (progress)
                progress(total, done);
        }
    };
    QObject::connect(&idle, &QTimer::timeout, &loop,
                     [&] { fail(QStringLiteral("no data in time")); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start(idleTimeoutMs);
        checkHeaders();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        idle.start(idleTimeoutMs);
        drain();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start(idleTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    if (failed && !reply->isFinished())
        reply->abort();
    if (!failed) {
        drain();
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
    if (!result.ok && result.error.isEmpty())
        result.error = QStringLiteral("download failed");
    if (file.isOpen())
        file.close();
    if (!result.ok)
        QFile::remove(filePath);
    return result;
}
