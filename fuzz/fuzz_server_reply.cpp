// The update server's reply and the package address on arbitrary bytes.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "server_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    const ServerReply r = parseServerReply(body);
    if (r.version < -1)
        __builtin_trap();
    // A file name taken from an address never names a folder or climbs.
    const QString name = fileNameOfUrl(QString::fromUtf8(body));
    if (name.contains('/') || name.contains('\\') || name == QLatin1String("..") ||
        name == QLatin1String("."))
        __builtin_trap();
    valueAfterEquals(QString::fromUtf8(body));
    return 0;
}
