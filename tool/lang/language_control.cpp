/*
 * Looks up the tool's texts by identifier and names the standard dialog buttons in the current
 * language. texts() copies textTable() once into a Chinese and an English hash keyed by
 * identifier. getStr picks one of them by language code, and the two static getters read them
 * directly. kButtonLabels feeds both getLanguageMegBoxType, which turns it into a style sheet that
 * relabels buttons by their English caption, and getButtonLabel, which answers one caption at a
 * time. The language code is read atomically on each call, so a change made by setModel shows in
 * the next lookup.
 */
#include "language_control.h"

#include <QHash>

#include "text_table.h"

namespace {

struct Texts {
    QHash<QString, QString> chinese;
    QHash<QString, QString> english;
};

// Built once, then only read (from any thread).
const Texts& texts() {
    static const Texts t = [] {
        Texts r;
        for (const auto& e : textTable()) {
            r.chinese.insert(QString::fromLatin1(e.id), QString::fromUtf8(e.chinese));
            r.english.insert(QString::fromLatin1(e.id), QString::fromUtf8(e.english));
        }
        return r;
    }();
    return t;
}

struct ButtonLabel {
    const char* caption;  // Qt's built-in caption, '&' marks the mnemonic
    const char* chinese;
    const char* english;
};

const ButtonLabel kButtonLabels[] = {
    {"OK", u8"确定", "OK"},
    {"Open", u8"打开", "Open"},
    {"Save", u8"保存", "Save"},
    {"Cancel", u8"取消", "Cancel"},
    {"Close", u8"关闭", "Close"},
    {"Discard", u8"不保存", "Discard"},
    {"Don't Save", u8"不保存", "Don't Save"},
    {"Apply", u8"应用", "Apply"},
    {"Reset", u8"重置", "Reset"},
    {"Restore Defaults", u8"恢复默认", "Restore Defaults"},
    {"Help", u8"帮助", "Help"},
    {"Save All", u8"保存全部", "Save All"},
    {"&Yes", u8"是(Y)", "Yes"},
    {"Yes to &All", u8"全部都是", "Yes to All"},
    {"&No", u8"否(N)", "No"},
    {"N&o to All", u8"全部都不", "No to All"},
    {"Abort", u8"终止", "Abort"},
    {"Retry", u8"重试", "Retry"},
    {"Ignore", u8"忽略", "Ignore"},
};

}  // namespace

bool LanguageControl::setModel(int code) {
    // exchange stores the new code and returns the old one in a single atomic step, so two threads
    // setting the same code get true only once.
    return language_model.exchange(code) != code;
}

QString LanguageControl::getStr(const QString& id, int code) const {
    if (code < 0)
        code = getModel();
    return code == LGM_EN ? getEnglishStr(id) : getChineseStr(id);
}

QString LanguageControl::getChineseStr(const QString& id) {
    return texts().chinese.value(id);
}

QString LanguageControl::getEnglishStr(const QString& id) {
    return texts().english.value(id);
}

QString LanguageControl::getLanguageMegBoxType() const {
    const bool english = isEnglishModel();
    QString sheet;
    for (const auto& b : kButtonLabels) {
        sheet +=
            // Every standard button (message boxes, file dialogs) carries Qt's
            // English caption, which Qt's translations leave alone.
            QStringLiteral("QMessageBox QPushButton[text=\"%1\"], QDialogButtonBox "
                           "QPushButton[text=\"%1\"] { qproperty-text: \"%2\"; }\n")
                .arg(QString::fromUtf8(b.caption),
                     QString::fromUtf8(english ? b.english : b.chinese));
    }
    return sheet;
}

QString LanguageControl::getButtonLabel(const QString& caption) const {
    const bool english = isEnglishModel();
    // Matching is exact and case-sensitive on Qt's caption: "&Yes" is found, but "Yes" gives an
    // empty string.
    for (const auto& b : kButtonLabels) {
        if (caption == QLatin1String(b.caption))
            return QString::fromUtf8(english ? b.english : b.chinese);
    }
    return QString();
}
