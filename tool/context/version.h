// The tool's identity: name, numeric version, window title, build time,
// update address and the names of its resource files.
#pragma once

#include <QString>

class Version {
public:
    Version();

    QString name = QStringLiteral("KELTODFUTool");
    int version = 0;  // set by the build (the version resource shows the same)
    QString tool_name;  // name, "_V" and the version string
    QString tool_build_time = QStringLiteral("2024-03-01 08:46:05");
    QString update_http_url;
    // Public key (64 hexadecimal digits) that update packages must be signed
    // with; from the build setting KELTODFU_UPDATE_KEY, empty when not given.
    QString update_key;
    QString res_file_path = QStringLiteral("res/file");
    QString help_cn_file_name = QString::fromUtf8(u8"KELTO DFU 工用户指南.pdf");
    QString help_en_file_name = QStringLiteral("Kelto DFU Tool user's guide.pdf");
    QString dfu_exe_file;  // the updater template, with the platform's executable suffix

    // D.M.BBB, plus .PPP when PPP is not 0; a negative number means the own version.
    QString calcVersionStr(int number = -1) const;
    QString getName(int number = -1, const QString& ending = QString()) const;
};
