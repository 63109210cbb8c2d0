// The tool's settings store: two process-wide ordered tables (integer and text
// settings) and the plain "KEY=value" file format they are saved in and loaded from.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QByteArray;
class QIODevice;

class FaceConfig {
public:
    using IntTable = std::vector<std::pair<QString, int>>;
    using StrTable = std::vector<std::pair<QString, QString>>;

    std::optional<int> getIntCfg(const QString& key) const;
    void setIntCfg(const QString& key, int value);
    // Decimal text with optional sign; false (and nothing changes) when it is not one.
    bool setIntStrCfg(const QString& key, const QString& text);
    std::optional<QString> getStrCfg(const QString& key) const;
    void setStrCfg(const QString& key, const QString& value);

    // False when the file cannot be created or a line could not be written.
    bool saveConfig(const QString& path) const;
    // Merges the file's settings over the current ones. False, with nothing
    // changed, when the file is missing, unreadable or not UTF-8.
    bool loadConfig(const QString& path);
    // The same merge over the bytes of a settings file.
    static bool loadConfigData(const QByteArray& data);
    // How many settings the bytes of a settings file would set (known keys
    // with usable values); -1 when they are not UTF-8. Changes nothing.
    static int settingsInData(const QByteArray& data);
    // (key, value) of a setting line; nothing for a line that holds no setting.
    static std::optional<std::pair<QString, QString>> filterCfg(const QString& line);

    static bool saveIntCfgToFile(QIODevice& file, const IntTable& table);
    static bool saveStrCfgToFile(QIODevice& file, const StrTable& table);

    // Puts every setting back to its default.
    static void resetDefaults();

    static const IntTable& intTable();
    static const StrTable& strTable();
};
