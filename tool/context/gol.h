// The process-wide context of the tool: application, main window, identity,
// icons, settings store, language, small services and rich-text snippets.
#pragma once

#include <QString>

#include <memory>

#include "face_config.h"
#include "font.h"
#include "fun.h"
#include "icon.h"
#include "language_control.h"
#include "version.h"

class QApplication;
class MainDlg;

class Gol {
public:
    QApplication* main_app = nullptr;
    MainDlg* main_dlg = nullptr;  // set once by the main window, before any worker starts
    std::unique_ptr<Version> version;
    std::unique_ptr<Icon> icon;
    std::unique_ptr<FaceConfig> face_cfg;
    std::unique_ptr<LanguageControl> language;
    std::unique_ptr<Fun> fun;
    std::unique_ptr<Font> font;

    // Builds the members in their start-up order: identity and icons, the
    // settings store with the automatic settings file, the language with its
    // message-box style, then the services.
    void init(QApplication* app);

    // The automatic settings file: the tool's name plus ".temp", in the
    // working folder; for the package's copy in $XDG_CONFIG_HOME/keltodfu/.
    QString autoConfigPath() const;
    // The language's message-box style and Qt's own texts in that language.
    void applyLanguage();

    QString autoConfigFileName() const;
    // The package's copy takes over a settings file from the working folder once.
    void takeOverOldSettings() const;

    // Shorthand for a text in the current language.
    QString str(const QString& id) const { return language->getStr(id); }
};

extern Gol gol;

// Where the automatic settings file lives: `fileName` in the working folder,
// or for the package form in `configHome`/keltodfu/.
QString settingsPathFor(bool packageForm, const QString& configHome, const QString& fileName);
// Copies `before` to `now` when only the former exists; true when it did.
bool takeOverSettings(const QString& before, const QString& now);
