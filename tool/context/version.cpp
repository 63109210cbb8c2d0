/*
 * Builds the tool's identity at construction and formats numeric versions as dotted text. The
 * constructor sets version before getName, because getName reads it together with name.
 */
#include "version.h"

#include "exe_path.h"

Version::Version() {
    version = KELTODFU_TOOL_VERSION_NUMBER;
    tool_name = getName();
    update_http_url = QStringLiteral(KELTODFU_UPDATE_SERVER) +
                      QStringLiteral("/software/version.php?api=1&name=KELTODFUToolP&ini=1");
    update_key = QStringLiteral(KELTODFU_UPDATE_KEY);
    dfu_exe_file = QStringLiteral("KELTODfu") + QString::fromUtf8(platform::executableSuffix());
}

QString Version::calcVersionStr(int number) const {
    if (number < 0)
        number = version;
    auto part = [number](int place, int modulo) { return (number / place) % modulo; };
    QString s = QStringLiteral("%1.%2.%3")
                    .arg(part(10000000, 10))
                    .arg(part(1000000, 10))
                    .arg(part(1000, 1000), 3, 10, QChar('0'));
    if (int patch = part(1, 1000))
        s += QStringLiteral(".%1").arg(patch, 3, 10, QChar('0'));
    return s;
}

QString Version::getName(int number, const QString& ending) const {
    return name + QStringLiteral("_V") + calcVersionStr(number) + ending;
}
