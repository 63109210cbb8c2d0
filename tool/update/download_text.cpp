/*
 * Formats download progress in megabytes, so 1572864 bytes of 3145728 shows as 3.000 MB and 1.500
 * MB.
 */
#include "download_text.h"

QString downloadProgressText(qint64 total, qint64 done, const QString& haveDownloaded) {
    auto mb = [](qint64 bytes) {
        return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 3) + QStringLiteral(" MB ");
    };
    return mb(total) + haveDownloaded + ':' + mb(done);
}
