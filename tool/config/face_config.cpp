#include "face_config.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>

#include "config_keys.h"

namespace {

FaceConfig::IntTable defaultInts() {
    return {{cfg::LANGUAGE, 0},        {cfg::USB_VID, 0x046D},   {cfg::USB_PID, 0xC077},
            {cfg::DFU_BUUF_SIZE, 256}, {cfg::DFU_TRANS_WAIT, 0}, {cfg::DFU_COMPLETES_MODE, 0},
            {cfg::DFU_EXE_OUT_MODE, 0}};
}

FaceConfig::StrTable defaultStrs() {
    return {{cfg::USB_FILTER, "&MI_02"},
            {cfg::USB_DEV, ""},
            {cfg::DFU_FILE_PATH, ""},
            {cfg::DFU_OUT_EXE_TITLE, "KELTODfu"},
#ifdef _WIN32
            {cfg::DFU_OUT_EXE_TARGET, "windows"}};
#else
            {cfg::DFU_OUT_EXE_TARGET, "linux"}};
#endif
}

// Only the window thread reads or writes the store, so no lock is taken.
FaceConfig::IntTable& ints() {
    static FaceConfig::IntTable table = defaultInts();
    return table;
}

FaceConfig::StrTable& strs() {
    static FaceConfig::StrTable table = defaultStrs();
    return table;
}

template <class Table>
auto findKey(Table& table, const QString& key) {
    return std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == key; });
}

std::optional<int> parseDecimal(const QString& text) {
    bool ok = false;
    int v = text.toInt(&ok, 10);  // allows a sign and surrounding white space
    if (!ok)
        return std::nullopt;
    return v;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        lines << text.mid(start, i - start);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QString trimSpaces(const QString& s) {
    int b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return s.mid(b, e - b);
}

bool writeLine(QIODevice& file, const QString& key, const QString& value) {
    // A line break inside a value would start a new line and could plant a
    // setting of its own, so it is written as a space.
    QString flat = value;
    for (QChar& c : flat)
        if (isLineBreak(c))
            c = ' ';
    QByteArray line = (key + '=' + flat).toUtf8() + '\n';
    return file.write(line) == line.size();
}

}  // namespace

std::optional<int> FaceConfig::getIntCfg(const QString& key) const {
    auto it = findKey(ints(), key);
    if (it == ints().end())
        return std::nullopt;
    return it->second;
}

void FaceConfig::setIntCfg(const QString& key, int value) {
    auto it = findKey(ints(), key);
    if (it == ints().end())
        ints().emplace_back(key, value);
    else
        it->second = value;
}

bool FaceConfig::setIntStrCfg(const QString& key, const QString& text) {
    auto v = parseDecimal(text);
    if (!v)
        return false;
    setIntCfg(key, *v);
    return true;
}

std::optional<QString> FaceConfig::getStrCfg(const QString& key) const {
    auto it = findKey(strs(), key);
    if (it == strs().end())
        return std::nullopt;
    return it->second;
}

void FaceConfig::setStrCfg(const QString& key, const QString& value) {
    auto it = findKey(strs(), key);
    if (it == strs().end())
        strs().emplace_back(key, value);
    else
        it->second = value;
}

bool FaceConfig::saveIntCfgToFile(QIODevice& file, const IntTable& table) {
    bool ok = true;
    for (const auto& [key, value] : table)
        ok = writeLine(file, key, QString::number(value)) && ok;
    return ok;
}

bool FaceConfig::saveStrCfgToFile(QIODevice& file, const StrTable& table) {
    bool ok = true;
    for (const auto& [key, value] : table)
        ok = writeLine(file, key, value) && ok;
    return ok;
}

bool FaceConfig::saveConfig(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = saveIntCfgToFile(file, ints());
    ok = saveStrCfgToFile(file, strs()) && ok;
    // A full disk shows up only when the buffer is flushed; the caller must not
    // report such a file as saved.
    ok = file.flush() && ok;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

std::optional<std::pair<QString, QString>> FaceConfig::filterCfg(const QString& line) {
    QString t = line.trimmed();
    int eq = t.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    QString key = trimSpaces(t.left(eq));
    QString value = trimSpaces(t.mid(eq + 1));
    if (key.isEmpty())
        return std::nullopt;
    return std::make_pair(key, value);
}

bool FaceConfig::loadConfig(const QString& path) {
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return loadConfigData(data);
}

namespace {

// Walks the settings a file's bytes hold, in order; `apply` gets each known
// key with a usable value. False when the bytes are not UTF-8.
template <class Apply>
bool forEachSetting(const QByteArray& data, Apply apply) {
    // Strict decode; IgnoreHeader keeps a byte-order mark as a character, so it
    // stays part of the first key as written.
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = utf8->toUnicode(data.constData(), data.size(), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return false;

    for (const QString& line : splitLines(text)) {
        auto kv = FaceConfig::filterCfg(line);
        if (!kv)
            continue;
        auto it = findKey(ints(), kv->first);
        if (it != ints().end()) {
            if (auto v = parseDecimal(kv->second))
                apply([&it, value = *v] { it->second = value; });
            continue;
        }
        auto st = findKey(strs(), kv->first);
        if (st != strs().end())
            apply([&st, value = kv->second] { st->second = value; });
    }
    return true;
}

}  // namespace

bool FaceConfig::loadConfigData(const QByteArray& data) {
    return forEachSetting(data, [](const auto& set) { set(); });
}

int FaceConfig::settingsInData(const QByteArray& data) {
    int count = 0;
    if (!forEachSetting(data, [&count](const auto&) { ++count; }))
        return -1;
    return count;
}

void FaceConfig::resetDefaults() {
    ints() = defaultInts();
    strs() = defaultStrs();
}

const FaceConfig::IntTable& FaceConfig::intTable() {
    return ints();
}
const FaceConfig::StrTable& FaceConfig::strTable() {
    return strs();
}
