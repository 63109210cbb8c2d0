// Current display language and text lookup by identifier; also the style sheet
// that labels the standard message-box buttons in that language.
#pragma once

#include <QString>

#include <atomic>

enum LanguageCode : int { LGM_CN = 0, LGM_EN = 1 };

class LanguageControl {
public:
    explicit LanguageControl(int code = LGM_CN) : language_model(code) {}

    // True when the code differed from the current one.
    bool setModel(int code);
    int getModel() const { return language_model.load(); }

    // Code 1 gives English, any other code Chinese; below 0 means the current language.
    QString getStr(const QString& id, int code = -1) const;
    static QString getChineseStr(const QString& id);
    static QString getEnglishStr(const QString& id);

    bool isChineseModel() const { return getModel() == LGM_CN; }
    bool isEnglishModel() const { return getModel() == LGM_EN; }

    QString getLanguageMegBoxType() const;
    // Label of a standard message-box button in the current language, by the
    // toolkit's generic caption ("OK", "&Yes", ...); empty for an unknown caption.
    QString getButtonLabel(const QString& caption) const;

private:
    // Read by worker threads for their log lines while the View menu may change it.
    std::atomic<int> language_model;
};
