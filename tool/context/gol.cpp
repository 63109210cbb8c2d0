#include "gol.h"

#include <QApplication>

#include "config_keys.h"

Gol gol;

void Gol::init(QApplication* app) {
    main_app = app;
    main_dlg = nullptr;
    version = std::make_unique<Version>();
    icon = std::make_unique<Icon>();
    face_cfg = std::make_unique<FaceConfig>();
    face_cfg->loadConfig(autoConfigPath());  // a missing file leaves the defaults
    language = std::make_unique<LanguageControl>(face_cfg->getIntCfg(cfg::LANGUAGE).value_or(0));
    if (main_app)
        main_app->setStyleSheet(language->getLanguageMegBoxType());
    fun = std::make_unique<Fun>();
    font = std::make_unique<Font>();
}

QString Gol::autoConfigPath() const {
    // Relative on purpose: the file belongs to the folder the tool was started in.
    return (version ? version->name : QStringLiteral("KELTODFUTool")) + cfg::AUTO_FILE_SUFFIX;
}
