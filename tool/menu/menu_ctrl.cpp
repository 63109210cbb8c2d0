#include "menu_ctrl.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>

#include <memory>
#include <thread>

#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "font.h"
#include "gol.h"
#include "main_dlg.h"
#include "text_ids.h"
#include "version_update.h"

namespace {

// Qt's numbers of the standard icons that the menus show.
constexpr int kIconDialogOpen = 42;
constexpr int kIconDialogSave = 43;
constexpr int kIconBrowserReload = 59;
constexpr int kIconInformation = 9;

const QStringList kIniPattern{QStringLiteral("*.ini")};

}  // namespace

MenuCtrl::MenuCtrl(MainDlg* main, QMenuBar* bar) : QObject(main), main_dlg(main), menu_bar(bar) {
    choose_open_file = [this](const QString& title) {
        return Fun::getOpenFileName(title, kIniPattern, QString(), main_dlg);
    };
    choose_save_file = [this](const QString& title) {
        return Fun::getSaveFileName(title, kIniPattern, QString(),
                                    QStringLiteral("DFU_Face_Config.ini"), main_dlg);
    };
    open_document = [](const QString& path) { Fun::openRun(path); };
    show_in_explorer = [](const QString& path) { Fun::explorerViewFile(path); };
    buildMenus();
}

void MenuCtrl::buildMenus() {
    file_items.clear();
    view_items.clear();
    help_items.clear();

    file_menu = menu_bar->addMenu(gol.str(txt::FILE_STR));
    file_menu->setFont(Font::windowFont(10));  // popups do not take the bar's font
    file_menu->setObjectName(QStringLiteral("fileMenu"));
    file_items << file_menu->addAction(Fun::getStyleIcon(kIconDialogOpen),
                                       gol.str(txt::DFU_OPEN_CONFIG_STR));
    file_items << file_menu->addAction(Fun::getStyleIcon(kIconDialogSave),
                                       gol.str(txt::DFU_SAVE_CONFIG_STR));
    connect(file_menu, &QMenu::triggered, this, &MenuCtrl::fileMenuTriggered);

    view_menu = menu_bar->addMenu(gol.str(txt::VIEW_FUN_STR));
    view_menu->setFont(Font::windowFont(10));  // popups do not take the bar's font
    view_menu->setObjectName(QStringLiteral("viewMenu"));
    const QIcon select = gol.icon->getIcon(ICON_SELECT_PNG_ID);
    const int current = gol.language->getModel();
    view_items << view_menu->addAction(current == LGM_CN ? select : QIcon(),
                                       QString::fromUtf8(u8"简体中文"));
    view_items << view_menu->addAction(current == LGM_EN ? select : QIcon(),
                                       QStringLiteral("English"));
    connect(view_menu, &QMenu::triggered, this, &MenuCtrl::viewMenuTriggered);

    help_menu = menu_bar->addMenu(gol.str(txt::HELP_FUN_STR));
    help_menu->setFont(Font::windowFont(10));  // popups do not take the bar's font
    help_menu->setObjectName(QStringLiteral("helpMenu"));
    help_items << help_menu->addAction(gol.icon->getIcon(ICON_HELP_FILE_ICO_ID),
                                       gol.str(txt::SEE_HELP_FILE_STR));
    help_menu->addSeparator();
    help_items << help_menu->addAction(Fun::getStyleIcon(kIconBrowserReload),
                                       gol.str(txt::CHECK_UPDATE_STR));
    help_menu->addSeparator();
    help_items << help_menu->addAction(Fun::getStyleIcon(kIconInformation),
                                       gol.str(txt::SEE_ABORT_STR));
    connect(help_menu, &QMenu::triggered, this, &MenuCtrl::helpMenuTriggered);
}

void MenuCtrl::reflashView() {
    menu_bar->clear();
    // The switch runs inside a handler of the old View menu: it goes later.
    for (QMenu* m : {file_menu, view_menu, help_menu})
        if (m)
            m->deleteLater();
    buildMenus();
    main_dlg->reflashView();
}

void MenuCtrl::fileMenuTriggered(QAction* item) {
    switch (file_items.indexOf(item)) {
        case 0:
            openConfig(item->text());
            break;
        case 1:
            saveConfig(item->text());
            break;
        default:
            break;
    }
}

void MenuCtrl::viewMenuTriggered(QAction* item) {
    const int code = view_items.indexOf(item);
    if (code >= 0)
        switchLanguage(code);
}

void MenuCtrl::helpMenuTriggered(QAction* item) {
    switch (help_items.indexOf(item)) {
        case 0:
            openHelpFile(item->text());
            break;
        case 1:
            checkUpdate();
            break;
        case 2:
            main_dlg->setViewAbout();
            break;
        default:
            break;
    }
}

void MenuCtrl::openConfig(const QString& title) {
    DfuFaceDlg* page = main_dlg->dfuFace();
    if (!page->checkAllowOpen()) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Warning,
                                 gol.str(txt::BUSY_NO_ALLOW_STR));
        return;
    }
    const QString path = choose_open_file(title);
    if (path.isEmpty())
        return;
    const bool ok = page->openFromConfigFile(path) == 1;
    main_dlg->viewMessageBox(title, MSG_MODE_OK, ok ? QMessageBox::NoIcon : QMessageBox::Critical,
                             path, gol.str(ok ? txt::OPEN_SUCCESS_STR : txt::OPEN_FAIL_STR));
}

void MenuCtrl::saveConfig(const QString& title) {
    QString path = choose_save_file(title);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ini");
    const bool ok = main_dlg->dfuFace()->saveToConfigFile(path);
    main_dlg->viewMessageBox(title, MSG_MODE_OK, ok ? QMessageBox::NoIcon : QMessageBox::Critical,
                             path, gol.str(ok ? txt::SAVE_SUCCESS_STR : txt::SAVE_FAIL_STR));
}

void MenuCtrl::switchLanguage(int code) {
    if (code == gol.language->getModel())
        return;
    gol.language->setModel(code);
    if (gol.main_app)
        gol.main_app->setStyleSheet(gol.language->getLanguageMegBoxType());
    gol.face_cfg->setIntCfg(cfg::LANGUAGE, code);
    reflashView();
}

void MenuCtrl::openHelpFile(const QString& title) {
    const QString name = gol.language->isEnglishModel() ? gol.version->help_en_file_name
                                                        : gol.version->help_cn_file_name;
    const QString relative = gol.version->res_file_path + '/' + name;
    if (QFileInfo::exists(relative)) {
        open_document(relative);
        return;
    }
    const QString beside = Fun::getRealPath(relative);
    if (!QFileInfo::exists(beside)) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Warning,
                                 gol.str(txt::HELP_FILE_MISSING_STR) + relative);
        return;
    }
    // A copy in the working folder, where the user finds it again.
    QFile::remove(name);
    QFile::copy(beside, name);
    open_document(beside);
}

void MenuCtrl::checkUpdate() {
    const QString title = gol.str(txt::CHECK_UPDATE_STR);
    VersionUpdate query;
    if (!query_url.isEmpty())
        query.query_url = query_url;
    query.query_timeout_ms = query_timeout_ms;
    const VersionUpdate::ServerVersion server = query.getServerVersion();
    if (!server.ok || server.version < 0 || server.file_url.isEmpty()) {
        QString why;
        if (server.ok)
            why =
                gol.str(server.version < 0 ? txt::SERVER_NO_VERSION_STR : txt::SERVER_NO_FILE_STR);
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                 gol.str(txt::CHECK_UPDATE_FAIL_STR), why);
        return;
    }
    version = server.version;
    update_url = server.file_url;
    const QString text = gol.str(txt::CURRENT_VERSION_STR) + QStringLiteral(" V") +
                         gol.version->calcVersionStr() + '\n' + gol.str(txt::SEVER_VERSION_STR) +
                         QStringLiteral(" V") + gol.version->calcVersionStr(version);
    // The versions are not compared: any version the server offers may be fetched.
    if (main_dlg->viewMessageBox(title, MSG_MODE_YES_NO, QMessageBox::Question, text,
                                 gol.str(txt::ASK_DOWNLOAD_STR)))
        startDownload();
}

void MenuCtrl::startDownload() {
    main_dlg->viewUpdateDlg(gol.str(txt::DOWNLOAD_STR), gol.str(txt::DLD_UPDATE_STR));
    auto loader = std::make_shared<VersionUpdate>();
    loader->download_idle_ms = download_idle_ms;
    const QString folder =
        QDir(Fun::checkSelfMode() == 2 ? QStringLiteral("..") : QStringLiteral(".")).absolutePath();
    const QString url = update_url;
    const int serverVersion = version;
    const QString failTitle = gol.str(txt::DOWNLOAD_STR);
    const QString failText = gol.str(txt::V_UPDATE_FAIL_STR);
    MainDlg* main = main_dlg;
    auto explorer = show_in_explorer;
    std::thread([this, main, loader, folder, url, serverVersion, failTitle, failText, explorer] {
        auto [ok, path] = loader->downloadUpdateFile(
            url,
            [main](qint64 total, qint64 done) { main->versionUpdateProgressView(total, done); },
            folder);
        main->setUpdateDlgClose();
        if (ok) {
            const QString renamed = versionedProgramName(path, serverVersion);
            if (!renamed.isEmpty()) {
                const QString target = QDir(folder).filePath(renamed);
                QFile::remove(target);  // a failure shows in the rename
                if (QFile::rename(path, target))
                    path = target;
            }
            if (explorer)
                explorer(path);
        } else {
            main->setViewMessageBox(failTitle, MSG_MODE_OK, QMessageBox::Critical, failText);
        }
        emit download_finished(ok, path);
    }).detach();
}
