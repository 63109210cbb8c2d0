// The main window's menus on the offscreen platform: their items, the
// configuration files behind File, the language switch behind View, and
// Help's user's guide, update check and download against a loopback server.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <mutex>

#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "gol.h"
#include "main_dlg.h"
#include "menu_ctrl.h"
#include "page_fixture.h"
#include "text_ids.h"
#include "update_fixture.h"
#include "update_progress_dlg.h"

namespace {

QString en(const char* id) {
    return LanguageControl::getEnglishStr(QString::fromLatin1(id));
}
QString cn(const char* id) {
    return LanguageControl::getChineseStr(QString::fromLatin1(id));
}
QString in(int code, const char* id) {
    return code == LGM_EN ? en(id) : cn(id);
}

QStringList texts(const QList<QAction*>& items) {
    QStringList out;
    for (QAction* a : items)
        out << a->text();
    return out;
}

}  // namespace

class MenuCtrlTest : public QObject {
    Q_OBJECT

    LoopbackServer server;
    QTemporaryDir served;

private slots:
    void initTestCase() { QVERIFY(server.start(served.path())); }

    void menusAndItems_data() {
        QTest::addColumn<int>("language");
        QTest::addRow("Chinese") << int(LGM_CN);
        QTest::addRow("English") << int(LGM_EN);
    }

    void menusAndItems() {
        QFETCH(int, language);
        PageFixture fx;
        gol.language->setModel(language);
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        QStringList titles;
        for (QAction* a : fx.window().menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{in(language, txt::FILE_STR), in(language, txt::VIEW_FUN_STR),
                                      in(language, txt::HELP_FUN_STR)}));
        QCOMPARE(texts(menus->file_items), (QStringList{in(language, txt::DFU_OPEN_CONFIG_STR),
                                                        in(language, txt::DFU_SAVE_CONFIG_STR)}));
        QCOMPARE(texts(menus->view_items),
                 (QStringList{QString::fromUtf8(u8"简体中文"), QStringLiteral("English")}));
        QCOMPARE(texts(menus->help_items), (QStringList{in(language, txt::SEE_HELP_FILE_STR),
                                                        in(language, txt::CHECK_UPDATE_STR),
                                                        in(language, txt::SEE_ABORT_STR)}));
        // Separators between the Help items.
        QCOMPARE(menus->helpMenu()->actions().size(), 5);
        for (QAction* a : menus->file_items + menus->help_items)
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
        // Only the current language carries the select mark.
        QCOMPARE(!menus->view_items[0]->icon().isNull(), language == LGM_CN);
        QCOMPARE(!menus->view_items[1]->icon().isNull(), language == LGM_EN);
    }

    void openConfiguration_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::addRow("refused while an update runs") << true << "a.ini"
                                                      << "BUSY";
        QTest::addRow("opened") << false << "a.ini"
                                << "OPEN_SUCCESS";
        QTest::addRow("missing file") << false << "missing.ini"
                                      << "OPEN_FAIL";
    }

    void openConfiguration() {
        QFETCH(bool, busy);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        PageFixture fx;
        DfuFaceDlg& page = fx.start();
        QVERIFY(writeFile(fx.path("a.ini"), "USB_VID=1234\n"));
        MenuCtrl* menus = fx.window().menuCtrl();
        bool asked = false;
        menus->choose_open_file = [&](const QString&) {
            asked = true;
            return fx.path(file);
        };
        page.showRunState(busy ? FaceRunState::Updating : FaceRunState::Idle, 0);
        QString text;
        answerNextBox(QMessageBox::Ok, nullptr, &text);
        menus->file_items[0]->trigger();
        page.showRunState(FaceRunState::Idle, 0);
        QCOMPARE(asked, !busy);
        if (expected == "BUSY") {
            QCOMPARE(text, cn(txt::BUSY_NO_ALLOW_STR) + '|');
        } else if (expected == "OPEN_SUCCESS") {
            QCOMPARE(text, fx.path(file) + '|' + cn(txt::OPEN_SUCCESS_STR));
            QCOMPARE(page.settings().usb_vid, 1234);  // the store keeps decimal text
        } else {
            QCOMPARE(text, fx.path(file) + '|' + cn(txt::OPEN_FAIL_STR));
        }
    }

    void saveConfiguration_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addRow("no extension gets .ini") << "cfg"
                                                << "cfg.ini";
        QTest::addRow("other extension kept") << "cfg.txt"
                                              << "cfg.txt";
        QTest::addRow(".ini kept") << "cfg.ini"
                                   << "cfg.ini";
    }

    void saveConfiguration() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        PageFixture fx;
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->choose_save_file = [&](const QString&) { return fx.path(typed); };
        QString text;
        answerNextBox(QMessageBox::Ok, nullptr, &text);
        menus->file_items[1]->trigger();
        QCOMPARE(text, fx.path(written) + '|' + cn(txt::SAVE_SUCCESS_STR));
        QFile f(fx.path(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("USB_VID="));
        if (written != typed)
            QVERIFY(!QFile::exists(fx.path(typed)));
    }

    void languageSwitch_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addRow("Chinese to English") << int(LGM_CN) << int(LGM_EN);
        QTest::addRow("English to Chinese") << int(LGM_EN) << int(LGM_CN);
        QTest::addRow("Chinese again") << int(LGM_CN) << int(LGM_CN);
        QTest::addRow("English again") << int(LGM_EN) << int(LGM_EN);
    }

    void languageSwitch() {
        QFETCH(int, from);
        QFETCH(int, to);
        PageFixture fx;
        gol.language->setModel(from);
        qApp->setStyleSheet(gol.language->getLanguageMegBoxType());
        DfuFaceDlg& page = fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        QMenu* oldFile = menus->fileMenu();
        gol.face_cfg->setIntCfg(cfg::LANGUAGE, from);

        menus->view_items[to]->trigger();

        QCOMPARE(gol.language->getModel(), to);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::LANGUAGE).value_or(-1), to);
        // The same language leaves even the menu objects alone.
        QCOMPARE(menus->fileMenu() == oldFile, from == to);
        QCOMPARE(fx.window().menuBar()->actions().size(), 3);
        QCOMPARE(fx.window().menuBar()->actions()[0]->text(), in(to, txt::FILE_STR));
        QCOMPARE(texts(menus->help_items)[1], in(to, txt::CHECK_UPDATE_STR));
        QCOMPARE(!menus->view_items[to]->icon().isNull(), true);
        QCOMPARE(!menus->view_items[1 - to]->icon().isNull(), false);
        QCOMPARE(page.startUpdateBt()->text(), in(to, txt::DFU_START_STR));
        // The next box speaks the new language, in the style sheet as well.
        QStringList captions;
        answerNextBox(QMessageBox::Yes, &captions);
        fx.window().viewMessageBox("t", MSG_MODE_YES_NO, QMessageBox::Question, "q");
        QCOMPARE(captions, to == LGM_EN ? (QStringList{"Yes", "No"})
                                        : (QStringList{QString::fromUtf8(u8"是(Y)"),
                                                       QString::fromUtf8(u8"否(N)")}));
        QCOMPARE(qApp->styleSheet(), gol.language->getLanguageMegBoxType());
        qApp->setStyleSheet(QString());
    }

    void userGuide_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("inWorkingFolder");
        QTest::addRow("Chinese guide in the working folder") << int(LGM_CN) << true;
        QTest::addRow("English guide in the working folder") << int(LGM_EN) << true;
        QTest::addRow("guide missing") << int(LGM_EN) << false;
    }

    // The guide beside the program is the build's own; the working folder's
    // copy is found first.
    void userGuide() {
        QFETCH(int, language);
        QFETCH(bool, inWorkingFolder);
        PageFixture fx;
        gol.language->setModel(language);
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        const QString name =
            language == LGM_EN ? gol.version->help_en_file_name : gol.version->help_cn_file_name;
        QStringList opened;
        menus->open_document = [&](const QString& p) { opened << p; };
        QString text;
        if (inWorkingFolder) {
            QVERIFY(QDir().mkpath(fx.path("res/file")));
            QVERIFY(writeFile(fx.path("res/file/" + name), "%PDF"));
        } else {
            gol.version->res_file_path = QStringLiteral("res/nowhere");
            answerNextBox(QMessageBox::Ok, nullptr, &text);
        }
        menus->help_items[0]->trigger();
        gol.version->res_file_path = QStringLiteral("res/file");
        if (inWorkingFolder) {
            QCOMPARE(opened, QStringList{"res/file/" + name});
        } else {
            QCOMPARE(opened, QStringList{});
            QVERIFY2(text.startsWith(en(txt::HELP_FILE_MISSING_STR)), qPrintable(text));
        }
    }

    // The guides are built beside the program; a missing working copy falls
    // back to them and leaves a copy in the working folder.
    void userGuideBesideProgram() {
        PageFixture fx;
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        QStringList opened;
        menus->open_document = [&](const QString& p) { opened << p; };
        menus->help_items[0]->trigger();
        QCOMPARE(opened.size(), 1);
        QVERIFY2(QFileInfo(opened[0]).size() > 1000, qPrintable(opened[0]));
        QVERIFY(QFile::exists(fx.path(gol.version->help_cn_file_name)));
    }

    void checkUpdate_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        const QByteArray file("fileurl=http://127.0.0.1/p.zip\n");
        QTest::addRow("older version still offered")
            << ""
            << "version=12000\n" + file
            << QString::fromUtf8(u8"当前版本： V0.0.013\n服务器版本： V0.0.012|是否要下载？");
        QTest::addRow("no version")
            << "" << file << cn(txt::CHECK_UPDATE_FAIL_STR) + '|' + cn(txt::SERVER_NO_VERSION_STR);
        QTest::addRow("no address")
            << "" << QByteArray("version=14000\n")
            << cn(txt::CHECK_UPDATE_FAIL_STR) + '|' + cn(txt::SERVER_NO_FILE_STR);
        QTest::addRow("failed status")
            << "/status/503" << QByteArray() << cn(txt::CHECK_UPDATE_FAIL_STR) + '|';
        QTest::addRow("server stops answering") << "/stall"
                                                << "version=14000\n" + file + QByteArray(4096, ' ')
                                                << cn(txt::CHECK_UPDATE_FAIL_STR) + '|';
    }

    void checkUpdate() {
        QFETCH(QString, prefix);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QVERIFY(writeFile(served.filePath("version.txt"), reply));
        PageFixture fx;
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->query_url = server.base() + prefix + "/software/version.php?api=1";
        menus->query_timeout_ms = 1000;
        QString seen;
        const bool question = reply.startsWith("version=12000");
        answerNextBox(question ? QMessageBox::No : QMessageBox::Ok, nullptr, &seen);
        menus->help_items[1]->trigger();
        QCOMPARE(seen, text);
    }

    void downloadFromMenu_data() {
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("ok");
        QTest::addRow("program renamed to the versioned name") << "KELTODFUTool"
                                                               << "KELTODFUTool_V0.0.014" << true;
        QTest::addRow("other file keeps its name") << "notes.txt"
                                                   << "notes.txt" << true;
        QTest::addRow("failed download") << "missing.txt"
                                         << "" << false;
    }

    void downloadFromMenu() {
        QFETCH(QString, served);
        QFETCH(QString, kept);
        QFETCH(bool, ok);
        QFile::remove(this->served.filePath("missing.txt"));
        if (served != "missing.txt")
            QVERIFY(writeFile(this->served.filePath(served), QByteArray(5000, 'p')));
        PageFixture fx;
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->version = 14000;
        menus->update_url = server.base() + '/' + served;
        std::mutex m;
        QStringList shown;
        menus->show_in_explorer = [&](const QString& p) {
            std::lock_guard<std::mutex> lock(m);
            shown << p;
        };
        QSignalSpy finished(menus, &MenuCtrl::download_finished);
        QString text;
        if (!ok)
            answerNextBox(QMessageBox::Ok, nullptr, &text);
        menus->startDownload();
        QVERIFY(fx.window().updateFace());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(finished[0][0].toBool(), ok);
        if (ok) {
            const QString path = QDir(fx.path(".")).filePath(kept);
            QCOMPARE(QFileInfo(finished[0][1].toString()).absoluteFilePath(),
                     QFileInfo(path).absoluteFilePath());
            QVERIFY(QFile::exists(path));
            QCOMPARE(shown.size(), 1);
        } else {
            QTRY_COMPARE(text, cn(txt::V_UPDATE_FAIL_STR) + '|');
            QCOMPARE(shown, QStringList{});
        }
        QTRY_VERIFY(!fx.window().updateFace() || !fx.window().updateFace()->isVisible());
    }
};

QTEST_MAIN(MenuCtrlTest)
#include "menu_ctrl_test.moc"
