#include "menu_ctrl.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QStyle>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "face_config.h"
#include "font.h"
#include "gol.h"
#include "main_dlg.h"
#include "text_ids.h"
#include "update_check_strip.h"
#include "version_update.h"

namespace {

// Qt's numbers of the standard icons that the menus show.
constexpr int kIconDialogOpen = 42;
constexpr int kIconDialogSave = 43;
constexpr int kIconBrowserReload = 59;
constexpr int kIconInformation = 9;

const QStringList kIniPattern{QStringLiteral("*.ini")};

// A guide is opened only when it really is a PDF document.
bool isPdfDocument(const QString& path) {
    QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
}

}  // namespace

MenuCtrl::MenuCtrl(MainDlg* main, QMenuBar* bar) : QObject(main), main_dlg(main), menu_bar(bar) {
    choose_open_file = [this](const QString& title) {
        return Fun::getOpenFileName(title, kIniPattern, QString(), main_dlg);
    };
    choose_save_file = [this](const QString& title) {
        // The question about an existing file is asked below, about the name
        // really written (".ini" may be added).
        return Fun::getSaveFileName(title, kIniPattern, QString(),
                                    QStringLiteral("DFU_Face_Config.ini"), main_dlg, false);
    };
    open_document = [](const QString& path) { return Fun::openDocument(path); };
    show_in_explorer = [](const QString& path) { Fun::explorerViewFile(path); };
    buildMenus();
    // F10 opens the menu bar, as in other desktop programs.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), main);
    connect(f10, &QShortcut::activated, this, [this] {
        if (file_menu && menu_bar->isVisible())
            menu_bar->setActiveAction(file_menu->menuAction());
    });
}

namespace {

// A menu title with its Alt key: the letter marked in an English title that
// holds it, else "(&K)" after the title, as Chinese programs write it.
QString withMnemonic(const QString& title, QChar key) {
    const int at = title.indexOf(key, 0, Qt::CaseInsensitive);
    if (gol.language->isEnglishModel() && at >= 0)
        return QString(title).insert(at, '&');
    return title + QStringLiteral("(&") + key + ')';
}

}  // namespace

void MenuCtrl::buildMenus() {
    file_items.clear();
    view_items.clear();
    help_items.clear();

    file_menu = menu_bar->addMenu(withMnemonic(gol.str(txt::FILE_STR), 'F'));
    file_menu->setFont(Font::windowFont(10));  // popups do not take the bar's font
    file_menu->setObjectName(QStringLiteral("fileMenu"));
    file_items << file_menu->addAction(Fun::getStyleIcon(kIconDialogOpen),
                                       gol.str(txt::DFU_OPEN_CONFIG_STR));
    file_items << file_menu->addAction(Fun::getStyleIcon(kIconDialogSave),
                                       gol.str(txt::DFU_SAVE_CONFIG_STR));
    connect(file_menu, &QMenu::triggered, this, &MenuCtrl::fileMenuTriggered);

    view_menu = menu_bar->addMenu(withMnemonic(gol.str(txt::VIEW_FUN_STR), 'V'));
    view_menu->setFont(Font::windowFont(10));  // popups do not take the bar's font
    view_menu->setObjectName(QStringLiteral("viewMenu"));
    const QIcon select = gol.icon->getIcon(ICON_SELECT_PNG_ID);
    const int current = gol.language->getModel();
    view_items << view_menu->addAction(current == LGM_CN ? select : QIcon(),
                                       QString::fromUtf8(u8"简体中文"));
    view_items << view_menu->addAction(current == LGM_EN ? select : QIcon(),
                                       QStringLiteral("English"));
    connect(view_menu, &QMenu::triggered, this, &MenuCtrl::viewMenuTriggered);

    help_menu = menu_bar->addMenu(withMnemonic(gol.str(txt::HELP_FUN_STR), 'H'));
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

int MenuCtrl::selfMode() const {
    return self_mode >= 0 ? self_mode : Fun::checkSelfMode();
}

bool MenuCtrl::installedByPackage() const {
    return package_installed >= 0 ? package_installed != 0 : Fun::installedByPackage();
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
    // A file that sets nothing (any text file) changes nothing and says so.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && FaceConfig::settingsInData(file.readAll()) == 0) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Warning, path,
                                 gol.str(txt::OPEN_NO_SETTINGS_STR));
        return;
    }
    file.close();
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
    // Enter and Escape keep the file: a replaced configuration is gone.
    if (QFileInfo::exists(path) &&
        !main_dlg->viewMessageBox(title, MSG_MODE_YES_NO_DEFAULT_NO, QMessageBox::Question, path,
                                  gol.str(txt::REPLACE_FILE_ASK_STR)))
        return;
    const bool ok = main_dlg->dfuFace()->saveToConfigFile(path);
    main_dlg->viewMessageBox(title, MSG_MODE_OK, ok ? QMessageBox::NoIcon : QMessageBox::Critical,
                             path, gol.str(ok ? txt::SAVE_SUCCESS_STR : txt::SAVE_FAIL_STR));
}

void MenuCtrl::switchLanguage(int code) {
    if (code == gol.language->getModel())
        return;
    gol.language->setModel(code);
    gol.applyLanguage();
    gol.face_cfg->setIntCfg(cfg::LANGUAGE, code);
    reflashView();
}

QString MenuCtrl::findHelpFile(const QString& relative) const {
    // The guide shipped beside the program comes first; the working folder
    // counts only for a development run, where the build may lack one.
    QStringList places{Fun::getRealPath(relative)};
    if (selfMode() == 0)
        places << QDir::current().absoluteFilePath(relative);
    for (const QString& p : places)
        if (isPdfDocument(p))
            return p;
    return QString();
}

void MenuCtrl::openHelpFile(const QString& title) {
    const QString name = gol.language->isEnglishModel() ? gol.version->help_en_file_name
                                                        : gol.version->help_cn_file_name;
    const QString relative = gol.version->res_file_path + '/' + name;
    const QString found = findHelpFile(relative);
    if (found.isEmpty()) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Warning,
                                 gol.str(txt::HELP_FILE_MISSING_STR) + relative);
        return;
    }
    // Windows says so when no program is associated with PDF files.
    if (!open_document(found)) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Warning,
                                 gol.str(txt::NO_PDF_PROGRAM_STR) + QDir::toNativeSeparators(found));
    }
}

void MenuCtrl::checkUpdate() {
    // One check at a time: the strip of the running one is still up.
    if (!main_dlg->updateCheckStrip()->isHidden())
        return;
    const QString title = gol.str(txt::CHECK_UPDATE_STR);
    auto query = std::make_shared<VersionUpdate>();
    if (!query_url.isEmpty())
        query->query_url = query_url;
    query->query_timeout_ms = query_timeout_ms;
    // A silent server holds the query up to its limit; the strip in the
    // status line says so, the window stays usable, and the user may give up.
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    MainDlg* main = main_dlg;
    main_dlg->showUpdateCheck(gol.str(txt::CHECKING_UPDATE_STR), [givenUp, main] {
        givenUp->store(true);
        main->closeUpdateCheck();
    });
    QPointer<MenuCtrl> self(this);
    const int timeoutMs = query_timeout_ms;
    std::thread([self, main, query, givenUp, title, timeoutMs] {
        const VersionUpdate::ServerVersion server = query->getServerVersion();
        QMetaObject::invokeMethod(
            qApp,
            [self, main, server, givenUp, title, timeoutMs] {
                if (!self || givenUp->load())
                    return;
                main->closeUpdateCheck();
                self->showCheckResult(title, server, timeoutMs);
            },
            Qt::QueuedConnection);
    }).detach();
}

namespace {

// Why the server could not be asked, in the window's language.
QString checkFailureText(const VersionUpdate::ServerVersion& server, int timeoutMs) {
    using F = VersionUpdate::QueryFailure;
    switch (server.failure) {
        case F::NoServer:
            return gol.str(txt::CHECK_FAIL_NO_SERVER_STR);
        case F::Timeout:
            return gol.str(txt::CHECK_FAIL_TIMEOUT_STR).arg(QString::number(timeoutMs / 1000.0));
        case F::Unreachable:
            return gol.str(txt::CHECK_FAIL_UNREACHABLE_STR).arg(server.error);
        case F::Other:
        case F::None:
            break;
    }
    return gol.str(txt::CHECK_FAIL_OTHER_STR).arg(server.error);
}

}  // namespace

void MenuCtrl::showCheckResult(const QString& title, const VersionUpdate::ServerVersion& server,
                               int timeoutMs) {
    const int serverVersion = server.version;
    if (!server.ok || serverVersion < 0 || server.file_url.isEmpty()) {
        // Which failure it was: no server in this build, none in time, none
        // to be reached, or the reason of any other.
        QString why;
        if (!server.ok)
            why = checkFailureText(server, timeoutMs);
        else
            why = gol.str(serverVersion < 0 ? txt::SERVER_NO_VERSION_STR : txt::SERVER_NO_FILE_STR);
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                 gol.str(txt::CHECK_UPDATE_FAIL_STR), why);
        return;
    }
    version = serverVersion;
    update_url = server.file_url;
    const QString text = gol.str(txt::CURRENT_VERSION_STR) + QStringLiteral(" V") +
                         gol.version->calcVersionStr() + '\n' + gol.str(txt::SEVER_VERSION_STR) +
                         QStringLiteral(" V") + gol.version->calcVersionStr(version);
    // A copy of the package manager is updated through it: no download.
    if (installedByPackage()) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Information, text,
                                 gol.str(txt::UPDATE_BY_PACKAGE_STR));
        return;
    }
    // The versions are not compared: any version the server offers may be fetched.
    if (main_dlg->viewMessageBox(title, MSG_MODE_YES_NO, QMessageBox::Question, text,
                                 gol.str(txt::ASK_DOWNLOAD_STR)))
        startDownload();
}

void MenuCtrl::startDownload() {
    if (installedByPackage() || update_url.isEmpty())
        return;
    auto loader = std::make_shared<VersionUpdate>();
    loader->limits.idle_ms = download_idle_ms;
    loader->limits.total_ms = download_total_ms;
    loader->limits.max_bytes = download_max_bytes;
    main_dlg->viewUpdateDlg(gol.str(txt::DOWNLOAD_STR), gol.str(txt::DLD_UPDATE_STR),
                            [loader] { loader->cancel(); });
    const QString url = update_url;
    MainDlg* main = main_dlg;
    QPointer<MenuCtrl> self(this);
    std::thread([self, main, loader, url] {
        std::shared_ptr<QTemporaryDir> dir(VersionUpdate::makePrivateFolder());
        bool ok = false;
        QString path;
        if (dir) {
            std::tie(ok, path) = loader->downloadUpdateFile(
                url,
                [main](qint64 total, qint64 done) { main->versionUpdateProgressView(total, done); },
                dir->path());
        }
        const bool cancelled = !ok && loader->cancelled();
        // The file is put in place on the window thread, which may ask the user.
        QMetaObject::invokeMethod(
            qApp,
            [self, main, ok, cancelled, path, dir] {
                if (!self)
                    return;
                main->setUpdateDlgClose();
                if (cancelled)
                    emit self->download_finished(false, QString());
                else
                    self->placeDownload(ok, path, dir);
            },
            Qt::QueuedConnection);
    }).detach();
}

void MenuCtrl::placeDownload(bool ok, const QString& privatePath,
                             const std::shared_ptr<QTemporaryDir>& folder) {
    (void)folder;  // kept alive until here; the private copy goes with it
    const QString title = gol.str(txt::DOWNLOAD_STR);
    if (!ok) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                 gol.str(txt::V_UPDATE_FAIL_STR));
        emit download_finished(false, QString());
        return;
    }
    const QString place =
        download_folder.isEmpty() ? VersionUpdate::updateFolder(selfMode()) : download_folder;
    const QString target = QDir(place).absoluteFilePath(QFileInfo(privatePath).fileName());
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        if (!main_dlg->viewMessageBox(title, MSG_MODE_YES_NO_DEFAULT_NO, QMessageBox::Question,
                                      target, gol.str(txt::REPLACE_FILE_ASK_STR))) {
            emit download_finished(false, QString());
            return;
        }
        QFile::remove(target);  // a failure shows in the move
    }
    // QFile::rename copies across file systems and never replaces a file.
    if (!QFile::rename(privatePath, target)) {
        main_dlg->viewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                 gol.str(txt::V_UPDATE_FAIL_STR), target);
        emit download_finished(false, QString());
        return;
    }
    if (show_in_explorer)
        show_in_explorer(target);
    emit download_finished(true, target);
}
