/*
 * Checks number-field text, gives time stamps, builds paths in the executable's folder, reports
 * how the tool was deployed, and waits for set times. installedByPackage asks checkSelfMode first,
 * and only for a program folder looks for the package marker.
 */
#include "fun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include "core_path.h"
#include "deploy_form.h"
#include "exe_path.h"

std::pair<bool, int> Fun::getStrData(const QString& text, int lower, int upper, int maxLength,
                                     bool hex) {
    // An empty field counts as acceptable with value 0, before any length or range check.
    if (text.isEmpty())
        return {true, 0};
    if (text.size() > maxLength)
        return {false, 0};
    const int base = hex ? 16 : 10;
    bool ok = false;
    qlonglong value = text.toLongLong(&ok, base);
    if (!ok || value < 0)
        return {false, 0};
    // Writing the value back with the text's own width catches what the
    // conversion tolerates: signs, spaces, prefixes.
    QString back = QStringLiteral("%1").arg(value, text.size(), base, QChar('0')).toUpper();
    // For example, hex "+1a" converts to 26 but writes back as "01A" against "+1A", so it is
    // refused; "1a" writes back as "1A" and passes.
    if (back != text.toUpper())
        return {false, 0};
    if (value < lower || value > upper)
        return {false, 0};
    return {true, int(value)};
}

QString Fun::getLocalTime() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Fun::getRealPath(const QString& relative) {
    QString dir = qtPath(platform::executableDir());
    // A leading separator is kept as the joining one, and "./x" drops only the dot, so both give
    // dir + "/x".
    if (relative.startsWith('/') || relative.startsWith('\\'))
        return dir + relative;
    if (relative.startsWith(QLatin1String("./")) || relative.startsWith(QLatin1String(".\\")))
        return dir + relative.mid(1);
    return dir + '/' + relative;
}

int Fun::checkSelfMode() {
    return platform::deployForm(FOLDER_MARKER);
}

bool Fun::installedByPackage() {
    return checkSelfMode() == platform::DEPLOY_FOLDER &&
           QFileInfo::exists(getRealPath(QString::fromLatin1(PACKAGE_MARKER)));
}

void Fun::delayMs(int ms) {
    if (ms <= 0)
        return;
    using clock = std::chrono::steady_clock;
    // The deadline is ms × 900 µs: 100 ms waits 90 ms. Below 20 ms the loop spins without
    // sleeping.
    const auto end = clock::now() + std::chrono::microseconds(qint64(ms) * 900);
    while (clock::now() < end) {
        if (ms >= 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Fun::delayMsNoSleep(int ms) {
    if (ms <= 0)
        return;
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(ms);
    // An empty loop: it checks the clock until the deadline passes.
    while (clock::now() < end) {
    }
}
