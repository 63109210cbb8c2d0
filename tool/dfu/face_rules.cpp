#include "face_rules.h"

#include <algorithm>

#include "fun.h"

std::optional<int> numberFieldValue(const QString& text, const NumberFieldRule& rule) {
    auto [ok, value] = Fun::getStrData(text, rule.lower, rule.upper, rule.max_length, rule.hex);
    if (!ok)
        return std::nullopt;
    return value;
}

NumberFieldTyped numberFieldTyped(const QString& text, const NumberFieldRule& rule) {
    QString t = text;
    for (;;) {
        if (auto value = numberFieldValue(t, rule))
            return {t, *value};
        t.chop(1);  // ends at the empty text, which is always acceptable
    }
}

QString numberFieldText(int value, const NumberFieldRule& rule) {
    if (!rule.hex)
        return QString::number(value);
    // A negative value (a settings file may hold one) keeps its sign, as the
    // log names it: never the 64-bit two's complement Qt would give.
    const QString digits = QStringLiteral("%1").arg(qAbs(qint64(value)), 4, 16, QChar('0'));
    return (value < 0 ? QStringLiteral("-") : QString()) + digits.toUpper();
}

uint16_t usbIdForTransport(int value) {
    return uint16_t(std::clamp(value, 0, 0xFFFF));
}

QStringList buffSizeEntries() {
    QStringList entries;
    for (int i = 0; i < BUFF_SIZE_ENTRIES; ++i)
        entries << QString::number(buffSizeOfIndex(i));
    return entries;
}

int buffSizeOfIndex(int index) {
    return BUFF_SIZE_STEP * (index + 1);
}

int buffSizeIndexFor(int size) {
    for (int i = 0; i < BUFF_SIZE_ENTRIES; ++i) {
        if (buffSizeOfIndex(i) >= size)
            return i;
    }
    return 0;
}

int usableBuffSize(int size) {
    return size > 0 ? size : buffSizeOfIndex(buffSizeIndexFor(size));
}

namespace {

bool isWideHan(uint code) {
    return code >= 0x4E00 && code <= 0x9FA5;
}

bool isForbiddenInTitle(uint code) {
    return code < 0x80 && QByteArrayLiteral("\\/:*?\"<>|").contains(char(code));
}

}  // namespace

int titleWeight(const QString& title) {
    int weight = 0;
    for (uint code : title.toUcs4())
        weight += isWideHan(code) ? 2 : 1;
    return weight;
}

QString cleanTitle(const QString& typed) {
    // Whole code points, so that a character outside the BMP is never split.
    QVector<uint> kept;
    int weight = 0;
    for (uint code : typed.toUcs4()) {
        if (isForbiddenInTitle(code))
            continue;
        const int w = isWideHan(code) ? 2 : 1;
        if (weight + w > OUT_EXE_TITLE_MAX_LEN)
            break;
        weight += w;
        kept << code;
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}

bool titleIsFileName(const QString& title) {
    return !title.isEmpty() && title != QLatin1String(".") && title != QLatin1String("..") &&
           cleanTitle(title) == title;
}
