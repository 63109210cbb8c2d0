// The main window's menus: File (open and save a configuration file), View
// (the language) and Help (the user's guide, the update check with its
// download, About). Rebuilt with new items after every language switch.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "version_update.h"

class MainDlg;
class QAction;
class QMenu;
class QMenuBar;
class QTemporaryDir;

class MenuCtrl : public QObject {
    Q_OBJECT
public:
    MenuCtrl(MainDlg* main, QMenuBar* bar);

    // Clears the bar, builds the three menus again and refreshes the page.
    void reflashView();

    // Handlers, called with the triggered item; the item's position in its
    // list decides.
    void fileMenuTriggered(QAction* item);
    void viewMenuTriggered(QAction* item);
    void helpMenuTriggered(QAction* item);

    void openConfig(const QString& title);
    void saveConfig(const QString& title);
    // Does nothing for the current language.
    void switchLanguage(int code);
    void openHelpFile(const QString& title);
    // Asks the server on a thread of its own while a strip in the window's
    // status line says so and offers to cancel; the window stays usable and
    // the answer is shown on the window thread. Nothing while a check runs.
    void checkUpdate();
    // Window thread: what the server answered (or why it could not be asked,
    // `timeoutMs` being the query's limit), and the download offer.
    void showCheckResult(const QString& title, const VersionUpdate::ServerVersion& server,
                         int timeoutMs);
    // Downloads the remembered address on a thread of its own into a private
    // folder; the finished file is then put in place on the window thread.
    void startDownload();
    // Window thread: moves a finished download from its private folder to the
    // update folder under its kept name, asking before it replaces a file.
    void placeDownload(bool ok, const QString& privatePath,
                       const std::shared_ptr<QTemporaryDir>& folder);

    QMenu* fileMenu() const { return file_menu; }
    QMenu* viewMenu() const { return view_menu; }
    QMenu* helpMenu() const { return help_menu; }

    QList<QAction*> file_items;
    QList<QAction*> view_items;
    QList<QAction*> help_items;
    int version = -1;    // server version of the last successful check
    QString update_url;  // file address of the last successful check

    // The dialogs and desktop calls behind the items; tests replace them.
    std::function<QString(const QString& title)> choose_open_file;
    std::function<QString(const QString& title)> choose_save_file;
    // False when no program could be started for the document.
    std::function<bool(const QString& path)> open_document;
    std::function<void(const QString& path)> show_in_explorer;
    // Query address and limits of the checks; empty: the tool's own.
    QString query_url;
    int query_timeout_ms = 10000;
    int download_idle_ms = 20000;
    int download_total_ms = 10 * 60 * 1000;
    qint64 download_max_bytes = 512LL * 1024 * 1024;
    // Deployment form, package installation and download folder; -1 or
    // empty: as found for the running program.
    int self_mode = -1;
    int package_installed = -1;
    QString download_folder;

signals:
    // The menu's download ended and its file was put in place (or not): success
    // and the file's final path.
    void download_finished(bool ok, const QString& path);

private:
    void buildMenus();
    int selfMode() const;
    bool installedByPackage() const;
    // The user's guide for the current language, as a PDF document; empty when none.
    QString findHelpFile(const QString& name) const;

    MainDlg* main_dlg;
    QMenuBar* menu_bar;
    QMenu* file_menu = nullptr;
    QMenu* view_menu = nullptr;
    QMenu* help_menu = nullptr;
};
