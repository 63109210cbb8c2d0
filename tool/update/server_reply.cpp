#include "server_reply.h"

#include <QList>

QString valueAfterEquals(const QString& line) {
    const int eq = line.indexOf('=');
    if (eq <= 0)
        return QString();
    return line.mid(eq + 1).trimmed();
}

ServerReply parseServerReply(const QByteArray& body) {
    ServerReply reply;
    bool haveVersion = false;
    bool haveUrl = false;
    for (const QByteArray& raw : body.split('\n')) {
        if (haveVersion && haveUrl)
            break;
        const QString line = QString::fromUtf8(raw);
        if (!haveVersion && line.contains(QLatin1String("version"))) {
            // A line naming the version is never taken for the address while
            // the version is still missing, even when it yields nothing.
            const QString text = valueAfterEquals(line);
            bool ok = false;
            const int value = text.toInt(&ok, 10);
            // Only plain digits: toInt would also take a sign.
            if (ok && value >= 0 && !text.startsWith('+')) {
                reply.version = value;
                haveVersion = true;
            }
            continue;
        }
        if (!haveUrl && line.contains(QLatin1String("fileurl"))) {
            const QString url = valueAfterEquals(line);
            if (!url.isEmpty()) {
                reply.file_url = url;
                haveUrl = true;
            }
        }
    }
    return reply;
}

QString fileNameOfUrl(const QString& url) {
    QString name = url.mid(url.lastIndexOf('/') + 1);
    for (int i = 0; i < name.size(); ++i) {
        if (name[i] == '?' || name[i] == '#') {
            name.truncate(i);
            break;
        }
    }
    // The name becomes a path under the target folder: nothing that names a
    // folder or climbs out of it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains('\\'))
        return QString();
    return name;
}
