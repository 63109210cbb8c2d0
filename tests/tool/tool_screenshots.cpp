// Renders the main window, its three menus opened, the About dialog, a
// question box and the update's progress dialog into PNG files, once in
// Chinese and once in English, without a display. The main window's DFU page
// shows a firmware image (made by the project's image writer) and a device on
// the simulated bus, at the page's own size, at its smallest, at the size an
// 800 x 600 screen leaves it, with the update check's strip and at a larger
// size, and again after an update of that device with its log; then a run
// refused for its settings, an update running (its status line), a stop
// during the download, a stop while the page waits for a restarted device,
// and an export; last the production page with eight devices in mixed states
// at the opening size. The pages that show a result are also rendered at the size
// the window opened with ("_open"), where the result has the least room.
// Usage: tool_screenshots OUT_DIR   (run with QT_QPA_PLATFORM=offscreen on Linux; on
// Windows on its own platform, see tests/windows/tool_windows_test.sh)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "about_dlg.h"
#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "gol.h"
#include "image_writer.h"
#include "main_dlg.h"
#include "menu_ctrl.h"
#include "production_page.h"
#include "sim_bus.h"
#include "sim_description.h"
#include "startup.h"
#include "update_progress_dlg.h"

namespace {

bool save(QWidget& w, const QString& path) {
    w.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// A 40 KB image with a version and load address worth showing.
bool writeImage(const QString& path) {
    ImageLayout layout;
    layout.load_addr = 0x08010000;
    layout.major = 1;
    layout.minor = 2;
    layout.revision = 3;
    layout.build = 0x2024;
    Bytes body(40 * 1024 - 72);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 31);
    const Bytes image = buildImage(body, layout);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(image.data()),
                                                   qint64(image.size())) == qint64(image.size());
}

// Serves the window's events until `done` holds or 30 s have passed.
template <typename Done>
bool serveUntil(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    return done();
}

// A click on the page's start (or stop) button as a user makes it.
void clickStart(DfuFaceDlg& page) {
    // A mouse click gives the button the focus; click() alone would leave it
    // on a field that the update disables, and Qt would move it elsewhere.
    page.startUpdateBt()->setFocus(Qt::MouseFocusReason);
    page.startUpdateBt()->click();
}

// Clicks the page's start button and lets the update run to its end; true
// when it ends with the status `expected` (1 success, -1 failure).
bool runUpdate(DfuFaceDlg& page, int expected = 1) {
    QElapsedTimer t;
    t.start();
    clickStart(page);
    serveUntil([&] { return !page.workerBusy(); });
    const bool ok = page.updateStatus() == expected;
    std::printf("%s update in %.1f s\n", ok ? "finished" : "FAILED", t.elapsed() / 1000.0);
    return ok;
}

// Starts an update of a device that never comes back and stops it while the
// page waits for the device.
bool stopInRestartWait(DfuFaceDlg& page) {
    clickStart(page);
    const QString wait = gol.str(QStringLiteral("WAIT_DEV_RESTART_STR"));
    if (!serveUntil([&] { return page.logView()->toPlainText().contains(wait); }))
        return false;
    QThread::msleep(300);
    clickStart(page);
    const bool ok = serveUntil([&] { return page.updateStatus() == -2; });
    std::printf("%s stop in the restart wait\n", ok ? "made" : "FAILED");
    return ok;
}

// Starts an update and stops it once the download has passed 44 %; the
// window is saved as `running` while the download goes on.
bool stopInDownload(DfuFaceDlg& page, QWidget& window, const QString& running) {
    clickStart(page);
    if (!serveUntil([&] { return page.progressBar()->value() >= 44; }))
        return false;
    const bool saved = save(window, running);
    clickStart(page);
    const bool ok = serveUntil([&] { return page.updateStatus() == -2; });
    std::printf("%s stop in the download\n", ok ? "made" : "FAILED");
    return ok && saved;
}

// Exports the updater under the default name into the working folder.
bool exportUpdater(DfuFaceDlg& page) {
    page.show_in_folder = [](const QString&) {};  // no file manager for a picture
    // Focused as a mouse click leaves it, like the start button in clickStart.
    auto* button = page.findChild<QPushButton*>(QStringLiteral("outputDfuExeBt"));
    button->setFocus(Qt::MouseFocusReason);
    button->click();
    const bool ok =
        serveUntil([&] { return !page.workerBusy(); }) &&
        // The default target is the system the tool runs on.
        (QFile::exists(QStringLiteral("KELTODfu")) || QFile::exists(QStringLiteral("KELTODfu.exe")));
    std::printf("%s export\n", ok ? "made" : "FAILED");
    return ok;
}

// The main window shown past its start timer, at the page's own size; the
// size it opened with.
QSize showSettled(MainDlg& window) {
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    const QSize opening = window.size();
    window.resize(1067, 612);
    return opening;
}

// The window at the page's own size as NAME_LANG.png and at `opening` as
// NAME_open_LANG.png; it is left at the page's own size.
bool saveBoth(MainDlg& window, const QSize& opening, const QDir& out, const QString& name,
              const QString& lang) {
    bool ok = save(window, out.filePath(QStringLiteral("%1_%2.png").arg(name, lang)));
    window.resize(opening);
    ok = save(window, out.filePath(QStringLiteral("%1_open_%2.png").arg(name, lang))) && ok;
    window.resize(1067, 612);
    return ok;
}

void addDevice(const char* text) {
    SimDeviceDescription desc;
    std::string error;
    if (parseDeviceDescription(text, desc, error))
        simBus().addDevice(desc);
}

// The bus every picture but the restart wait's shows.
void addShownDevices() {
    addDevice("manufacturer=KELTO,product=DFU Receiver");
    addDevice("manufacturer=KELTO,product=DFU Receiver,serial=2");
}

// The window with `menu` opened under its title in the menu bar.
bool saveWithMenu(MainDlg& window, QMenu* menu, const QString& path) {
    QMenuBar* bar = window.menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    menu->popup(bar->mapToGlobal(title.bottomLeft()));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    QPixmap picture = window.grab();
    {
        QPainter painter(&picture);
        painter.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
    }
    menu->hide();
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    prepareToolkit();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_screenshots OUT_DIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;

    gol.init(&app);
    FaceConfig::resetDefaults();  // the pictures never depend on a settings file lying around
    QTemporaryDir files;
    // Exports go there too: the working folder is where a development run writes them.
    QDir::setCurrent(files.path());
    const QString image = files.filePath(QStringLiteral("firmware.bin"));
    bool ok = writeImage(image);
    // The page stores the path relative to the working folder; an absolute one
    // in the store loads the same.
    gol.face_cfg->setStrCfg(cfg::DFU_FILE_PATH, image);
    addShownDevices();
    for (int code : {int(LGM_CN), int(LGM_EN)}) {
        const QString lang = code == LGM_EN ? QStringLiteral("en") : QStringLiteral("cn");
        gol.language->setModel(code);
        app.setStyleSheet(gol.language->getLanguageMegBoxType());
        {
            MainDlg window;
            // Past the start timer, so the picture shows the finished window.
            const QSize opening = showSettled(window);
            ok = saveBoth(window, opening, out, QStringLiteral("main"), lang) && ok;
            window.resize(window.minimumSize());
            ok = save(window, out.filePath(QStringLiteral("main_narrow_%1.png").arg(lang))) && ok;
            // As large as an 800 x 600 screen leaves it beside the window's
            // frame, in the screen's pixels.
            const qreal ratio = window.devicePixelRatioF();
            window.resize(
                qRound((MainDlg::SMALL_SCREEN_WIDTH - MainDlg::FRAME_ALLOWANCE_WIDTH) / ratio),
                qRound((MainDlg::SMALL_SCREEN_HEIGHT - MainDlg::FRAME_ALLOWANCE_HEIGHT) / ratio));
            ok = save(window, out.filePath(QStringLiteral("main_800x600_%1.png").arg(lang))) && ok;
            // The update check's strip in the status line while the server is asked.
            window.showUpdateCheck(gol.str(QStringLiteral("CHECKING_UPDATE_STR")), nullptr);
            ok = save(window, out.filePath(QStringLiteral("main_update_check_%1.png").arg(lang))) &&
                 ok;
            window.closeUpdateCheck();
            window.resize(1440, 900);
            ok = save(window, out.filePath(QStringLiteral("main_large_%1.png").arg(lang))) && ok;

            window.resize(1067, 612);
            ok = runUpdate(*window.dfuFace()) && ok;
            ok = saveBoth(window, opening, out, QStringLiteral("main_updated"), lang) && ok;
            window.resize(1440, 900);
            ok =
                save(window, out.filePath(QStringLiteral("main_updated_large_%1.png").arg(lang))) &&
                ok;

            MenuCtrl* menus = window.menuCtrl();
            window.resize(1067, 612);
            const std::pair<QMenu*, const char*> opened[] = {{menus->fileMenu(), "file"},
                                                             {menus->viewMenu(), "view"},
                                                             {menus->helpMenu(), "help"}};
            for (const auto& [menu, name] : opened)
                ok = saveWithMenu(window, menu,
                                  out.filePath(QStringLiteral("menu_%1_%2.png").arg(name, lang))) &&
                     ok;

            window.viewUpdateDlg(gol.str(QStringLiteral("DLD_UPDATE_STR")), QString());
            window.versionUpdateProgressView(5 * 1024 * 1024 + 300000, 2 * 1024 * 1024 + 123456);
            if (UpdateProgressDlg* progress = window.updateFace())
                ok = save(*progress, out.filePath(QStringLiteral("progress_%1.png").arg(lang))) &&
                     ok;
            window.setUpdateDlgClose();

            AboutDlg about(&window);
            ok = save(about, out.filePath(QStringLiteral("about_%1.png").arg(lang))) && ok;

            QMessageBox box(QMessageBox::Question, gol.str(QStringLiteral("V_UPDATE_STR")),
                            QString(gol.str(QStringLiteral("V_UPDATE_ASK_STR")))
                                .replace(QStringLiteral("%s"), gol.version->getName(14000)),
                            QMessageBox::Yes | QMessageBox::No, &window);
            box.setWindowIcon(gol.icon->getIcon(ICON_LOGO));
            ok = save(box, out.filePath(QStringLiteral("question_%1.png").arg(lang))) && ok;
        }
        {
            // Settings the engine refuses: the reason, the result, the controls back.
            gol.face_cfg->setIntCfg(cfg::DFU_TRANS_WAIT, -5);
            MainDlg window;
            const QSize opening = showSettled(window);
            ok = runUpdate(*window.dfuFace(), -1) && ok;
            ok = saveBoth(window, opening, out, QStringLiteral("main_refused"), lang) && ok;
            gol.face_cfg->setIntCfg(cfg::DFU_TRANS_WAIT, 0);
        }
        {
            // An export: the file named in full and a link to its folder.
            MainDlg window;
            const QSize opening = showSettled(window);
            ok = exportUpdater(*window.dfuFace()) && ok;
            ok = saveBoth(window, opening, out, QStringLiteral("main_exported"), lang) && ok;
        }
        {
            // A stop during the download: where the bar stood, in the result and the log.
            simBus().reset();
            addDevice("manufacturer=KELTO,product=DFU Receiver,ack-delay=20");
            MainDlg window;
            const QSize opening = showSettled(window);
            ok = stopInDownload(*window.dfuFace(), window,
                                out.filePath(QStringLiteral("main_running_%1.png").arg(lang))) &&
                 ok;
            ok = saveBoth(window, opening, out, QStringLiteral("main_stopped_at"), lang) && ok;
        }
        {
            // A stop while the page waits for a device that never comes back.
            simBus().reset();
            addDevice("manufacturer=KELTO,product=DFU Receiver,restart=never");
            MainDlg window;
            const QSize opening = showSettled(window);
            ok = stopInRestartWait(*window.dfuFace()) && ok;
            ok = saveBoth(window, opening, out, QStringLiteral("main_stopped_wait"), lang) && ok;
        }
        {
            // The production page with eight tiles: updated, failed with its
            // reason, already current, two running with their progress and
            // two waiting, at the size the window opened with.
            simBus().reset();
            for (const char* d : {"app=1.0.0+0,serial=A1", "app=1.0.0+0,serial=A2",
                                  "app=1.0.0+0,serial=B1,bad-crc=1", "app=1.2.3+8228,serial=C1",
                                  "app=1.0.0+0,serial=R1,ack-delay=40",
                                  "app=1.0.0+0,serial=R2,ack-delay=60"})
                addDevice(d);
            MainDlg window;
            const QSize opening = showSettled(window);
            window.resize(opening);
            window.pageTabs()->setCurrentIndex(MainDlg::PRODUCTION_PAGE);
            ProductionPage& page = *window.productionPage();
            page.setRecordFile(files.filePath(QStringLiteral("production.jsonl")));
            page.look();
            ok = page.startAll() && ok;
            const bool mixed = serveUntil([&] {
                if (page.updatedCount() + page.failedCount() + page.currentCount() < 4)
                    return false;
                for (ProductionTile* t : page.tiles())
                    if (t->state() == ProductionTile::State::Running &&
                        t->progressBar()->value() < 30)
                        return false;
                return true;
            });
            addDevice("app=1.0.0+0,serial=W1");
            addDevice("app=1.0.0+0,serial=W2");
            page.look();
            ok = mixed && save(window, out.filePath(QStringLiteral("production_open_%1.png").arg(lang))) && ok;
            page.stopAndWaitForRuns(MainDlg::CLOSE_WAIT_MS);
        }
        simBus().reset();
        addShownDevices();
    }
    return ok ? 0 : 1;
}
