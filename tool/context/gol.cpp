#include "gol.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "config_keys.h"
#include "qt_translations.h"

Gol gol;

void Gol::init(QApplication* app) {
    main_app = app;
    main_dlg = nullptr;
    version = std::make_unique<Version>();
    icon = std::make_unique<Icon>();
    face_cfg = std::make_unique<FaceConfig>();
    takeOverOldSettings();
    face_cfg->loadConfig(autoConfigPath());  // a missing file leaves the defaults
    language = std::make_unique<LanguageControl>(face_cfg->getIntCfg(cfg::LANGUAGE).value_or(0));
    applyLanguage();
    fun = std::make_unique<Fun>();
    font = std::make_unique<Font>();
}

void Gol::applyLanguage() {
    useQtTranslations(language->getModel());
    // Widgets retranslate Qt's captions when told of the new translations;
    // the style sheet renames the standard buttons after that, not before.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    if (main_app)
        main_app->setStyleSheet(language->getLanguageMegBoxType());
}

QString Gol::autoConfigFileName() const {
    return (version ? version->name : QStringLiteral("KELTODFUTool")) + cfg::AUTO_FILE_SUFFIX;
}

QString settingsPathFor(bool packageForm, const QString& configHome, const QString& fileName) {
    // The package's copy is shared by every user of the machine: each keeps
    // the settings in the user's configuration folder. The program-folder
    // and portable forms keep them where the tool is started (relative on
    // purpose: the file belongs to that folder).
    if (!packageForm || configHome.isEmpty())
        return fileName;
    return configHome + QStringLiteral("/keltodfu/") + fileName;
}

bool takeOverSettings(const QString& before, const QString& now) {
    if (now == before || QFileInfo::exists(now) || !QFileInfo::exists(before))
        return false;
    // Copied, not moved: the old file is left as it was.
    QDir().mkpath(QFileInfo(now).absolutePath());
    return QFile::copy(before, now);
}

QString Gol::autoConfigPath() const {
    const QString path = settingsPathFor(
        Fun::installedByPackage(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        autoConfigFileName());
    if (path != autoConfigFileName())
        QDir().mkpath(QFileInfo(path).absolutePath());  // so that the first save finds it
    return path;
}

void Gol::takeOverOldSettings() const {
    // Earlier versions kept it in the working folder.
    takeOverSettings(autoConfigFileName(), autoConfigPath());
}
