// The main window's menus on the offscreen platform: their items, the
// configuration files behind File, the language switch behind View, and
// Help's user's guide, update check and download against a loopback server.
// Help opens documents only, and a download never lets the server name a file.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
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
#include "update_check_strip.h"
#include "update_fixture.h"
#include "update_progress_dlg.h"

namespace {

// Looks the text id up in the English table; ids are plain ASCII names, so the Latin-1 conversion
// keeps them unchanged.
QString en(const char* id) {
    return LanguageControl::getEnglishStr(QString::fromLatin1(id));
}
QString cn(const char* id) {
    return LanguageControl::getChineseStr(QString::fromLatin1(id));
}
// English only for LGM_EN; every other code gets the Chinese text, so a row's expected strings
// follow the language the window was given.
QString in(int code, const char* id) {
    return code == LGM_EN ? en(id) : cn(id);
}

// Keeps the menu's order, so comparing with a QStringList checks both which items there are and
// where they stand.
QStringList texts(const QList<QAction*>& items) {
    QStringList out;
    for (QAction* a : items)
        out << a->text();
    return out;
}

// Answers the next message boxes in turn with the given buttons and keeps
// their texts ("text|informative"); stops with the last one or when it goes.
class BoxAnswers {
public:
    // Every 5 ms it looks at the active modal widget and answers only message boxes, taking
    // buttons from the front of the list, so the list's order is the order of the boxes. When the
    // list runs out the timer stops, and it also stops when the object goes out of scope, because
    // the timer is a member.
    explicit BoxAnswers(QList<QMessageBox::StandardButton> buttons) : buttons_(buttons) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || buttons_.isEmpty())
                return;
            // An empty informative text still leaves the '|', so a one-line box reads "text|".
            texts << box->text() + '|' + box->informativeText();
            box->button(buttons_.takeFirst())->click();
            if (buttons_.isEmpty())
                timer_.stop();
        });
        timer_.start(5);
    }
    // Filled while the boxes run inside the triggered action; the test reads it once the action
    // has returned.
    QStringList texts;

private:
    QList<QMessageBox::StandardButton> buttons_;
    QTimer timer_;
};

}  // namespace

// One loopback server serves the files of one temporary folder to every test function. A test
// writes the reply it wants, such as version.txt, into that folder just before it triggers a menu
// item. The tests steer the server with path prefixes such as /stall, /status/503 and /trickle.
class MenuCtrlTest : public QObject {
    Q_OBJECT

    LoopbackServer server;
    // The server's folder: version.txt is the reply to the update query, downloads are fetched
    // from here, and requests.log is read to count queries.
    QTemporaryDir served;

private slots:
    // Runs once before every test function; every update and download test needs the server
    // listening.
    void initTestCase() { QVERIFY(server.start(served.path())); }

    void menusAndItems_data() {
        QTest::addColumn<int>("language");
        QTest::addRow("Chinese") << int(LGM_CN);
        QTest::addRow("English") << int(LGM_EN);
    }

    // The language is set before fx.start() so that the menus are built in it; a switch afterwards
    // is covered by languageSwitch.
    void menusAndItems() {
        QFETCH(int, language);
        PageFixture fx;
        gol.language->setModel(language);
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        QStringList titles;
        for (QAction* a : fx.window().menuBar()->actions())
            titles << a->text();
        // Each title with its Alt key: marked in English, "(&K)" after a Chinese one.
        const auto keyed = [language](const char* id, QChar key) {
            const QString t = in(language, id);
            const int at = t.indexOf(key, 0, Qt::CaseInsensitive);
            return language == LGM_EN && at >= 0 ? QString(t).insert(at, '&')
                                                 : t + QStringLiteral("(&") + key + ')';
        };
        // Exactly three titles in the order File, View, Help, each with its Alt key.
        QCOMPARE(titles, (QStringList{keyed(txt::FILE_STR, 'F'), keyed(txt::VIEW_FUN_STR, 'V'),
                                      keyed(txt::HELP_FUN_STR, 'H')}));
        // A literal expectation alongside the lambda, so that an error shared by the lambda and
        // the menu code still shows up here.
        QCOMPARE(titles[0], language == LGM_EN ? QStringLiteral("&File")
                                               : cn(txt::FILE_STR) + QStringLiteral("(&F)"));
        QCOMPARE(texts(menus->file_items), (QStringList{in(language, txt::DFU_OPEN_CONFIG_STR),
                                                        in(language, txt::DFU_SAVE_CONFIG_STR)}));
        // Each language is named in its own words, so both rows expect the same two texts.
        QCOMPARE(texts(menus->view_items),
                 (QStringList{QString::fromUtf8(u8"简体中文"), QStringLiteral("English")}));
        QCOMPARE(texts(menus->help_items), (QStringList{in(language, txt::SEE_HELP_FILE_STR),
                                                        in(language, txt::CHECK_UPDATE_STR),
                                                        in(language, txt::SEE_ABORT_STR)}));
        // Separators between the Help items.
        QCOMPARE(menus->helpMenu()->actions().size(), 5);
        // The failure message names the item whose icon is missing.
        for (QAction* a : menus->file_items + menus->help_items)
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
        // Only the current language carries the select mark.
        QCOMPARE(!menus->view_items[0]->icon().isNull(), language == LGM_CN);
        QCOMPARE(!menus->view_items[1]->icon().isNull(), language == LGM_EN);
    }

    // "expected" is a tag that openConfiguration turns into the box text it should see; the busy
    // row sets an update running.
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
        QTest::addRow("text file without settings") << false << "notes.txt"
                                                    << "NO_SETTINGS";
    }

    // The file dialog is replaced by choose_open_file. "asked" shows whether the action got as far
    // as asking for a file, which a busy page must refuse before doing.
    void openConfiguration() {
        QFETCH(bool, busy);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        PageFixture fx;
        DfuFaceDlg& page = fx.start();
        // a.ini holds one valid setting. notes.txt mixes plain lines, a key the store does not use
        // and a USB_VID that is not a number, and the action must reject it as having no settings.
        QVERIFY(writeFile(fx.path("a.ini"), "USB_VID=1234\n"));
        QVERIFY(writeFile(fx.path("notes.txt"), "hello\nsize=3\nUSB_VID=abc\n"));
        MenuCtrl* menus = fx.window().menuCtrl();
        bool asked = false;
        menus->choose_open_file = [&](const QString&) {
            asked = true;
            return fx.path(file);
        };
        // The busy state lasts only while the action runs; it is set back to Idle straight after
        // the trigger.
        page.showRunState(busy ? FaceRunState::Updating : FaceRunState::Idle, 0);
        QString text;
        // One box is expected in every row; its "text|informative" lands in text.
        answerNextBox(QMessageBox::Ok, nullptr, &text);
        menus->file_items[0]->trigger();
        page.showRunState(FaceRunState::Idle, 0);
        QCOMPARE(asked, !busy);
        if (expected == "BUSY") {
            QCOMPARE(text, cn(txt::BUSY_NO_ALLOW_STR) + '|');
        } else if (expected == "NO_SETTINGS") {
            QCOMPARE(text, fx.path(file) + '|' + cn(txt::OPEN_NO_SETTINGS_STR));
            // 0x046D is the page's setting before the open; a rejected file leaves it unchanged.
            QCOMPARE(page.settings().usb_vid, 0x046D);  // nothing changed
        } else if (expected == "OPEN_SUCCESS") {
            QCOMPARE(text, fx.path(file) + '|' + cn(txt::OPEN_SUCCESS_STR));
            // "USB_VID=1234" reads as decimal 1234, not as 0x1234.
            QCOMPARE(page.settings().usb_vid, 1234);  // the store keeps decimal text
        } else {
            QCOMPARE(text, fx.path(file) + '|' + cn(txt::OPEN_FAIL_STR));
        }
    }

    // ".ini" is added only when the typed name has no extension; any other extension is kept as
    // typed.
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

    // choose_save_file returns the typed path without a dialog. The success box must name the path
    // actually written, and in the "cfg" row no file without an extension may appear beside it.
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

    // The question about an existing file names the file really written.
    void saveOverExistingFile_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("replace");
        QTest::addRow("typed without extension, kept") << "myconf" << false;
        QTest::addRow("typed without extension, replaced") << "myconf" << true;
        QTest::addRow("typed with extension, kept") << "myconf.ini" << false;
    }

    // myconf.ini already holds "mine". Typing "myconf" must resolve to myconf.ini before the
    // existence check, so the question comes up in that row as well. Yes is followed by Ok for the
    // success box, while No ends the action with the file untouched.
    void saveOverExistingFile() {
        QFETCH(QString, typed);
        QFETCH(bool, replace);
        PageFixture fx;
        fx.start();
        const QString written = fx.path("myconf.ini");
        QVERIFY(writeFile(written, "mine\n"));
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->choose_save_file = [&](const QString&) { return fx.path(typed); };
        BoxAnswers answers(
            replace ? QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Ok}
                    : QList<QMessageBox::StandardButton>{QMessageBox::No});
        menus->file_items[1]->trigger();
        QStringList expected{written + '|' + cn(txt::REPLACE_FILE_ASK_STR)};
        if (replace)
            expected << written + '|' + cn(txt::SAVE_SUCCESS_STR);
        QCOMPARE(answers.texts, expected);
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Only a save writes USB_VID, so the file's content shows whether it was replaced.
        QCOMPARE(f.readAll().contains("USB_VID="), replace);
        QVERIFY(!QFile::exists(fx.path("myconf")));
    }

    // The question before replacing a file gives No to Enter and Escape:
    // replacing cannot be undone.
    void replaceQuestionDefaultsToNo_data() {
        QTest::addColumn<int>("key");
        QTest::addRow("Enter") << int(Qt::Key_Return);
        QTest::addRow("Escape") << int(Qt::Key_Escape);
    }

    // A polling timer checks that No is the default button and then sends the row's key. If the
    // key closes nothing, Yes is clicked, so the save and its success box make the later checks
    // fail instead of leaving the test hanging.
    void replaceQuestionDefaultsToNo() {
        QFETCH(int, key);
        PageFixture fx;
        fx.start();
        const QString written = fx.path("myconf.ini");
        QVERIFY(writeFile(written, "mine\n"));
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->choose_save_file = [&](const QString&) { return written; };
        QString question;
        int boxes = 0;
        QTimer keys;
        connect(&keys, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++boxes;
            question = box->text() + '|' + box->informativeText();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            QTest::keyClick(box, Qt::Key(key));
            if (box->isVisible())  // a key that answered nothing: not a test of the default
                box->button(QMessageBox::Yes)->click();
        });
        keys.start(5);
        menus->file_items[1]->trigger();
        // Stopped before the checks so that it answers no later box.
        keys.stop();
        QCOMPARE(question, written + '|' + cn(txt::REPLACE_FILE_ASK_STR));
        QCOMPARE(boxes, 1);  // no success box: nothing was saved
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("mine\n"));
    }

    void languageSwitch_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addRow("Chinese to English") << int(LGM_CN) << int(LGM_EN);
        QTest::addRow("English to Chinese") << int(LGM_EN) << int(LGM_CN);
        QTest::addRow("Chinese again") << int(LGM_CN) << int(LGM_CN);
        QTest::addRow("English again") << int(LGM_EN) << int(LGM_EN);
    }

    // The view items are indexed by language code, view_items[0] being Chinese and view_items[1]
    // English, which relies on LGM_CN being 0 and LGM_EN being 1.
    void languageSwitch() {
        QFETCH(int, from);
        QFETCH(int, to);
        PageFixture fx;
        gol.language->setModel(from);
        // The starting language's box style, so the final check shows whether the switch replaced
        // it.
        qApp->setStyleSheet(gol.language->getLanguageMegBoxType());
        DfuFaceDlg& page = fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        // Kept to tell a rebuilt menu from an untouched one.
        QMenu* oldFile = menus->fileMenu();
        // The stored language starts at "from", so the value read after the switch shows that it
        // wrote "to".
        gol.face_cfg->setIntCfg(cfg::LANGUAGE, from);

        menus->view_items[to]->trigger();

        QCOMPARE(gol.language->getModel(), to);
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::LANGUAGE).value_or(-1), to);
        // The same language leaves even the menu objects alone.
        QCOMPARE(menus->fileMenu() == oldFile, from == to);
        // Still three titles after a rebuild: the old menus are not left beside the new ones.
        QCOMPARE(fx.window().menuBar()->actions().size(), 3);
        QVERIFY(fx.window().menuBar()->actions()[0]->text().remove('&').startsWith(
            in(to, txt::FILE_STR)));
        QCOMPARE(texts(menus->help_items)[1], in(to, txt::CHECK_UPDATE_STR));
        QCOMPARE(!menus->view_items[to]->icon().isNull(), true);
        QCOMPARE(!menus->view_items[1 - to]->icon().isNull(), false);
        QCOMPARE(page.startUpdateBt()->text(), in(to, txt::DFU_START_STR));
        // The next box speaks the new language, in the style sheet as well.
        QStringList captions;
        // The captions are read from the box's buttons; the Chinese ones carry their keys in
        // parentheses.
        answerNextBox(QMessageBox::Yes, &captions);
        fx.window().viewMessageBox("t", MSG_MODE_YES_NO, QMessageBox::Question, "q");
        QCOMPARE(captions, to == LGM_EN ? (QStringList{"Yes", "No"})
                                        : (QStringList{QString::fromUtf8(u8"是(Y)"),
                                                       QString::fromUtf8(u8"否(N)")}));
        QCOMPARE(qApp->styleSheet(), gol.language->getLanguageMegBoxType());
        // Cleared so that later test functions start without this test's style sheet.
        qApp->setStyleSheet(QString());
    }

    // The guide beside the program comes first; the working folder's copy
    // counts only in a development run; only a PDF document is opened.
    void userGuide_data() {
        // The rows pair self_mode 0 with a development run and 2 with a run from the program
        // folder. besideProgram is the res_file_path used for both the location beside the program
        // and the copy in the working folder.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("selfMode");
        QTest::addColumn<QString>("besideProgram");  // res_file_path
        QTest::addColumn<QByteArray>("inWorkingFolder");
        // "beside", "working", "" (missing) or "no program" (beside, no opener)
        QTest::addColumn<QString>("opened");
        // A PDF header is what marks a file as a document; the shell-script row carries none.
        const QByteArray pdf("%PDF-1.4\n");
        // A PDF is also placed in the working folder here, and the guide beside the program must
        // still win.
        QTest::addRow("Chinese guide beside the program")
            << int(LGM_CN) << 0 << "res/file" << pdf << "beside";
        QTest::addRow("English guide beside the program")
            << int(LGM_EN) << 2 << "res/file" << QByteArray() << "beside";
        QTest::addRow("working folder in a development run")
            << int(LGM_EN) << 0 << "res/guide_test" << pdf << "working";
        QTest::addRow("working folder ignored in a program folder")
            << int(LGM_EN) << 2 << "res/guide_test" << pdf << "";
        QTest::addRow("a program named like the guide")
            << int(LGM_EN) << 0 << "res/guide_test" << QByteArray("#!/bin/sh\ntouch ran\n") << "";
        QTest::addRow("guide missing") << int(LGM_EN) << 0 << "res/nowhere" << QByteArray() << "";
        QTest::addRow("no program for PDF files")
            << int(LGM_EN) << 2 << "res/file" << QByteArray() << "no program";
    }

    // open_document records each path it is given and reports success except in the "no program"
    // row. The file in the working folder gets run bits to show that they play no part in the
    // choice.
    void userGuide() {
        QFETCH(int, language);
        QFETCH(int, selfMode);
        QFETCH(QString, besideProgram);
        QFETCH(QByteArray, inWorkingFolder);
        QFETCH(QString, opened);
        PageFixture fx;
        gol.language->setModel(language);
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->self_mode = selfMode;
        gol.version->res_file_path = besideProgram;
        const QString name =
            language == LGM_EN ? gol.version->help_en_file_name : gol.version->help_cn_file_name;
        const QString relative = besideProgram + '/' + name;
        if (!inWorkingFolder.isEmpty()) {
            QVERIFY(QDir().mkpath(fx.path(besideProgram)));
            QVERIFY(writeFile(fx.path(relative), inWorkingFolder));
            QFile(fx.path(relative)).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        QStringList seen;
        menus->open_document = [&](const QString& p) {
            seen << p;
            return opened != "no program";
        };
        QString text;
        // A box is expected only when nothing opens or when nothing can open a PDF.
        if (opened.isEmpty() || opened == "no program")
            answerNextBox(QMessageBox::Ok, nullptr, &text);
        menus->help_items[0]->trigger();
        // Restored at once, because gol is shared with the test functions that follow.
        gol.version->res_file_path = QStringLiteral("res/file");
        if (opened == "beside") {
            QCOMPARE(seen, QStringList{Fun::getRealPath(relative)});
            // More than 1000 bytes tells the built guide apart from the 9-byte header this test
            // writes.
            QVERIFY(QFileInfo(seen[0]).size() > 1000);  // the built guide
        } else if (opened == "working") {
            QCOMPARE(seen, QStringList{QFileInfo(fx.path(relative)).absoluteFilePath()});
        } else if (opened == "no program") {
            // The user learns why nothing opened, and where the guide is.
            QCOMPARE(seen, QStringList{Fun::getRealPath(relative)});
            // The reason is followed by the guide's path in native separators, with an empty
            // informative text.
            QCOMPARE(text, en(txt::NO_PDF_PROGRAM_STR) +
                               QDir::toNativeSeparators(Fun::getRealPath(relative)) + '|');
        } else {
            QCOMPARE(seen, QStringList{});
            // A missing guide is reported with the relative path that was looked for.
            QCOMPARE(text, en(txt::HELP_FILE_MISSING_STR) + relative + '|');
        }
        // The script row would leave "ran" behind if the file had been run instead of read.
        QVERIFY(!QFile::exists(fx.path("ran")));
        // Nothing is copied into the working folder.
        QVERIFY(!QFile::exists(fx.path(name)));
    }

    // The desktop's opener gets the guide as a document; a guide file that
    // carries run bits (every file on some mounts does) is never run.
    void userGuideIsOpenedAsDocument() {
        // A script named xdg-open writes its first argument into opened.txt and is put first on
        // PATH, so the guide reaches it as a path argument rather than being run.
        QTemporaryDir bin;
        const QString record = bin.filePath("opened.txt");
        QVERIFY(writeFile(bin.filePath("xdg-open"),
                          "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + "'\n"));
        QFile::setPermissions(bin.filePath("xdg-open"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // Restored only after the record appears, because the opener runs after the trigger
        // returns.
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
        PageFixture fx;
        gol.language->setModel(LGM_EN);
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->self_mode = 0;
        gol.version->res_file_path = QStringLiteral("res/guide_test");
        const QString relative = "res/guide_test/" + gol.version->help_en_file_name;
        QVERIFY(QDir().mkpath(fx.path("res/guide_test")));
        // A PDF header on a shell script: run, it would leave "ran" behind.
        QVERIFY(writeFile(fx.path(relative), "%PDF-1.4\ntouch \"$(dirname \"$0\")/ran\"\n"));
        // The run bits make the guide executable, which must not lead to it being run.
        QFile::setPermissions(fx.path(relative), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        menus->help_items[0]->trigger();
        gol.version->res_file_path = QStringLiteral("res/file");
        // The opener is a separate process; up to 10 s is allowed for it to write.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        qputenv("PATH", oldPath);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // printf '%s' adds no newline, so the record holds exactly the absolute path.
        QCOMPARE(QString::fromUtf8(f.readAll()), QFileInfo(fx.path(relative)).absoluteFilePath());
        QVERIFY(!QFile::exists(fx.path("res/guide_test/ran")));
    }

    // In every row but the first the check fails; the expected text is "caption|informative". The
    // 12000 row is older than the running build, which shows as V0.0.013, and is still offered. In
    // the stall row the 1000 ms limit shows as "1".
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
        QTest::addRow("failed status") << "/status/503" << QByteArray()
                                       << cn(txt::CHECK_UPDATE_FAIL_STR) + '|' +
                                              cn(txt::CHECK_FAIL_OTHER_STR).arg("status 503");
        QTest::addRow("server stops answering")
            << "/stall"
            << "version=14000\n" + file + QByteArray(4096, ' ')
            << cn(txt::CHECK_UPDATE_FAIL_STR) + '|' + cn(txt::CHECK_FAIL_TIMEOUT_STR).arg("1");
    }

    // Only the offer row asks a question, and No keeps it from starting a download; every other
    // row gets one failure box answered with Ok. package_installed 0 lets the download question
    // come up at all.
    void checkUpdate() {
        QFETCH(QString, prefix);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QVERIFY(writeFile(served.filePath("version.txt"), reply));
        PageFixture fx;
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        // The prefix selects the server's behaviour for the row; an empty one serves version.txt
        // as written.
        menus->query_url = server.base() + prefix + "/software/version.php?api=1";
        menus->query_timeout_ms = 1000;
        menus->package_installed = 0;
        QString seen;
        const bool question = reply.startsWith("version=12000");
        answerNextBox(question ? QMessageBox::No : QMessageBox::Ok, nullptr, &seen);
        menus->help_items[1]->trigger();
        // The server is asked off the window thread: the answer comes later.
        QTRY_COMPARE_WITH_TIMEOUT(seen, text, 10000);
    }

    // A silent server: a strip in the status line says that the server is
    // asked; its cancel ends the wait, and no message follows.
    void checkUpdateWhileTheServerIsSilent() {
        // A 3000 ms limit keeps the query pending while the strip is checked and cancelled.
        QVERIFY(writeFile(served.filePath("version.txt"), "version=14000\n"));
        PageFixture fx;
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->query_url = server.base() + "/stall/software/version.php?api=1";
        menus->query_timeout_ms = 3000;
        menus->package_installed = 0;
        // Returns at once; the query runs away from the window thread.
        menus->help_items[1]->trigger();
        // Back on the window thread at once, with the strip up.
        UpdateCheckStrip* strip = fx.window().updateCheckStrip();
        QVERIFY(!strip->isHidden());
        QCOMPARE(strip->messageText(), cn(txt::CHECKING_UPDATE_STR));
        QVERIFY(!fx.window().updateFace());  // no window of its own
        // A zero-time single shot runs only if the window thread's event loop is turning while the
        // query waits.
        bool served = false;
        QTimer::singleShot(0, [&served] { served = true; });
        QTRY_VERIFY(served);
        // A cancel hides the strip at once, before the query's own limit.
        QTest::mouseClick(strip->cancelButton(), Qt::LeftButton);
        QVERIFY(strip->isHidden());
        // The query ends by its own limit; nothing is shown for it.
        QTest::qWait(3500);
        // The check at 3500 ms comes after the 3000 ms limit has passed, and still no box has been
        // shown.
        QVERIFY(!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    }

    // While the server keeps silent the window answers the user's clicks
    // (they go through the window system, which holds back input from
    // windows a modal one blocks), nothing covers the Function group, and a
    // second "Check update" starts no second query.
    void windowAnswersClicksWhileTheServerIsSilent() {
        // A device that reports app=1.2.3+4 is listed, so the version read has an answer to log.
        QVERIFY(writeFile(served.filePath("version.txt"), "version=14000\n"));
        PageFixture fx;
        PageFixture::addDevice(QStringLiteral("app=1.2.3+4"));
        DfuFaceDlg& page = fx.startShown(LGM_EN);
        MainDlg& w = fx.window();
        MenuCtrl* menus = w.menuCtrl();
        menus->query_url = server.base() + "/stall/software/version.php?api=1";
        // A 60 s limit keeps the first query pending through every step below.
        menus->query_timeout_ms = 60000;
        menus->package_installed = 0;
        // The server appends each request to this log; removing it first lets the count start from
        // zero.
        const QString log = served.filePath("requests.log");
        QFile::remove(log);
        menus->help_items[1]->trigger();
        UpdateCheckStrip* strip = w.updateCheckStrip();
        QVERIFY(strip->isVisible());
        // No modal widget is up, so the window system passes mouse input on to the main window.
        QVERIFY(!QApplication::activeModalWidget());
        // Maps a child's rectangle into main window coordinates, so the overlap checks compare
        // like with like.
        auto inWindow = [&w](QWidget* c) { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
        auto* functions = page.findChild<QGroupBox*>(QStringLiteral("funGroupBox"));
        QVERIFY(!inWindow(strip).intersects(inWindow(functions)));
        QVERIFY(!inWindow(strip).intersects(inWindow(&page)));
        QVERIFY(w.rect().contains(inWindow(strip)));

        // A click on the page's export mode and on its version read.
        auto* mode = page.findChild<QCheckBox*>(QStringLiteral("selOutCheckBox"));
        // The click goes through the window handle, 8 px into the check box, so a blocked window
        // would lose it just as a real click would be lost.
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          mode->mapTo(&w, QPoint(8, mode->height() / 2)));
        QTRY_VERIFY(mode->isChecked());
        QCOMPARE(page.settings().out_exe_mode, 1);
        QPushButton* versions = pageButton(page, "getVersionBt");
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          versions->mapTo(&w, versions->rect().center()));
        // The version read runs on a worker; its log line shows that 1.2.3+4 is read as
        // 01-02-0003-00000004.
        QVERIFY(waitForWorker(page, 20000));
        QVERIFY2(page.logView()->toPlainText().contains(QStringLiteral("01-02-0003-00000004")),
                 qPrintable(page.logView()->toPlainText()));

        // A second trigger while the first query waits.
        menus->help_items[1]->trigger();  // the first check still runs
        QVERIFY(strip->isVisible());
        QTest::qWait(300);  // a second query, had one started, has reached the server
        QFile requests(log);
        QVERIFY(requests.open(QIODevice::ReadOnly));
        // Exactly one query reached the server.
        QCOMPARE(requests.readAll().count("version.php"), 1);
        QTest::mouseClick(strip->cancelButton(), Qt::LeftButton);
        QVERIFY(!strip->isVisible());
    }

    // A failed check says which failure it was, in the window's language:
    // no answer in time, no server to be reached, no server in this build,
    // or any other with its reason.
    void checkFailureSaysWhy_data() {
        // Every failure kind is listed once per language; "reason" holds a text id, which the test
        // looks up in the row's language.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("address");  // SERVER: the loopback server's base
        QTest::addColumn<QString>("reason");   // the informative text up to its first "%1"
        QTest::addColumn<QString>("filled");   // what fills the "%1", when it is known
        // Every address ends in the same query; the no-server row is this path alone, with no
        // scheme or host.
        const QString fixed =
            QStringLiteral("/software/version.php?api=1&name=KELTODFUToolP&ini=1");
        for (int language : {int(LGM_CN), int(LGM_EN)}) {
            const char* lang = language == LGM_EN ? "English" : "Chinese";
            // The 1000 ms limit set in checkFailureSaysWhy shows as "1".
            QTest::addRow("no answer in time, %s", lang)
                << language << "SERVER/stall" + fixed << QString(txt::CHECK_FAIL_TIMEOUT_STR)
                << "1";
            // Nothing listens at port 1 of the loopback: the connection is refused.
            QTest::addRow("connection refused, %s", lang)
                << language << "http://127.0.0.1:1" + fixed
                << QString(txt::CHECK_FAIL_UNREACHABLE_STR) << QString();
            // A build without KELTODFU_UPDATE_SERVER asks the fixed path alone.
            QTest::addRow("no server in this build, %s", lang)
                << language << fixed << QString(txt::CHECK_FAIL_NO_SERVER_STR) << QString();
            QTest::addRow("other, with its reason, %s", lang)
                << language << "SERVER/status/404" + fixed << QString(txt::CHECK_FAIL_OTHER_STR)
                << "status 404";
        }
    }

    // Replacing SERVER changes only the fetched copy of the row's address.
    void checkFailureSaysWhy() {
        QFETCH(int, language);
        QFETCH(QString, address);
        QFETCH(QString, reason);
        QFETCH(QString, filled);
        QVERIFY(writeFile(served.filePath("version.txt"), "version=14000\n"));
        PageFixture fx;
        gol.language->setModel(language);
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->query_url = address.replace(QStringLiteral("SERVER"), server.base());
        menus->query_timeout_ms = 1000;
        menus->package_installed = 0;
        QString seen;
        answerNextBox(QMessageBox::Ok, nullptr, &seen);
        menus->help_items[1]->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        const QString why = in(language, qPrintable(reason));
        // Only the part before "%1" is compared here, because what fills it can come from the
        // system.
        QVERIFY2(seen.startsWith(in(language, txt::CHECK_UPDATE_FAIL_STR) + '|' +
                                 why.section(QStringLiteral("%1"), 0, 0)),
                 qPrintable(seen));
        // A known fill is compared exactly; an unknown one is only required to add text; a reason
        // with no "%1" must match in full.
        if (!filled.isEmpty())
            QCOMPARE(seen.section('|', 1), QString(why).arg(filled));
        else if (why.contains(QStringLiteral("%1")))  // the system's own words follow
            QVERIFY2(seen.size() > in(language, txt::CHECK_UPDATE_FAIL_STR).size() + why.size(),
                     qPrintable(seen));
        else
            QCOMPARE(seen.section('|', 1), why);
        // A failure also takes the strip down.
        QVERIFY(fx.window().updateCheckStrip()->isHidden());
    }

    // Each title carries its Alt key (Qt's menu bar opens the menu by it);
    // F10 opens the menu bar.
    void keyboardOpensTheMenus() {
        // The titles are set in English so that the Alt letters are F, V and H.
        PageFixture fx;
        gol.language->setModel(LGM_EN);
        fx.start();
        MainDlg& w = fx.window();
        MenuCtrl* menus = w.menuCtrl();
        // QKeySequence::mnemonic takes the letter after '&' in the title, which is the key Qt's
        // menu bar opens that menu by.
        QCOMPARE(QKeySequence::mnemonic(menus->fileMenu()->menuAction()->text()),
                 QKeySequence(Qt::ALT | Qt::Key_F));
        QCOMPARE(QKeySequence::mnemonic(menus->viewMenu()->menuAction()->text()),
                 QKeySequence(Qt::ALT | Qt::Key_V));
        QCOMPARE(QKeySequence::mnemonic(menus->helpMenu()->menuAction()->text()),
                 QKeySequence(Qt::ALT | Qt::Key_H));
        // Searches every shortcut of the window; if several hold F10, the last one found is used.
        QShortcut* f10 = nullptr;
        for (QShortcut* s : w.findChildren<QShortcut*>())
            if (s->key() == QKeySequence(Qt::Key_F10))
                f10 = s;
        QVERIFY(f10);
        QCOMPARE(f10->context(), Qt::WindowShortcut);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The shortcut's signal is emitted directly, testing what its handler does rather than how
        // the key reaches it.
        emit f10->activated();
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(menus->fileMenu()));
        // Closed so that the popup does not outlive the test.
        QApplication::activePopupWidget()->close();
    }

    // Qt's own dialogs speak the tool's language.
    void qtDialogsInTheToolsLanguage() {
        // The model is set to English so that the switch to Chinese is a real change and its
        // translation is loaded.
        PageFixture fx;
        fx.start();
        gol.language->setModel(LGM_EN);
        fx.window().menuCtrl()->switchLanguage(LGM_CN);
        // A string of Qt's file dialog, translated through the translation that switchLanguage
        // installed.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"),
                 QString::fromUtf8(u8"查找范围："));
        fx.window().menuCtrl()->switchLanguage(LGM_EN);
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    }

    // The package manager's copy names the new version and where it comes
    // from, and offers no download.
    void checkUpdateOfInstalledCopy() {
        // The server offers version 14000 with a download address on the loopback server.
        QVERIFY(writeFile(served.filePath("version.txt"),
                          "version=14000\nfileurl=" + server.base().toUtf8() + "/p.zip\n"));
        PageFixture fx;
        fx.start();
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->query_url = server.base() + "/software/version.php?api=1";
        // 1 marks this copy as installed by a package manager.
        menus->package_installed = 1;
        QStringList captions;
        QString seen;
        answerNextBox(QMessageBox::Ok, &captions, &seen);
        menus->help_items[1]->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(seen,
                                  QString::fromUtf8(u8"当前版本： V0.0.013\n服务器版本： V0.0.014|") +
                                      cn(txt::UPDATE_BY_PACKAGE_STR),
                                  10000);
        // Only one box comes up: the notice about the package manager, with no download question
        // after it.
        QCOMPARE(captions.size(), 1);
        // Called directly, outside the menu; no progress window appears.
        menus->startDownload();  // refused as well
        QVERIFY(!fx.window().updateFace());
    }

    // The download lands in the download folder under a release name or a
    // fixed one, never under a name of the server's choosing.
    void downloadFromMenu_data() {
        // "path" is what the server is asked for, and "kept" is the only name expected in the
        // download folder. The %2F row and the missing file both end in failure, with no file
        // kept.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("ok");
        QTest::addRow("release name kept") << "/KELTODFUTool_V0.0.014.zip"
                                           << "KELTODFUTool_V0.0.014.zip" << true;
        QTest::addRow("other name replaced") << "/notes.txt"
                                             << "KELTODFUTool_update.zip" << true;
        QTest::addRow("hidden file of the home folder") << "/.bashrc"
                                                        << "KELTODFUTool_update.zip" << true;
        QTest::addRow("name with a slash") << "/a%2F.bashrc"
                                           << "" << false;
        QTest::addRow("failed download") << "/missing.txt"
                                         << "" << false;
    }

    // Each served file is 5000 bytes. The working folder holds its own .bashrc, "mine", which no
    // download name may reach.
    void downloadFromMenu() {
        QFETCH(QString, path);
        QFETCH(QString, kept);
        QFETCH(bool, ok);
        for (const char* name : {"KELTODFUTool_V0.0.014.zip", "notes.txt", ".bashrc"})
            QVERIFY(writeFile(served.filePath(name), QByteArray(5000, 'p')));
        PageFixture fx;
        fx.start();
        QTemporaryDir downloads;
        QVERIFY(writeFile(fx.path(".bashrc"), "mine"));
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->package_installed = 0;
        // A temporary download folder keeps every row's result separate.
        menus->download_folder = downloads.path();
        // 14000 is the version named in the first row's release file.
        menus->version = 14000;
        menus->update_url = server.base() + path;
        QStringList shown;
        // Records the path instead of opening a file manager.
        menus->show_in_explorer = [&](const QString& p) { shown << p; };
        // download_finished carries success first and the saved path second.
        QSignalSpy finished(menus, &MenuCtrl::download_finished);
        QString text;
        // Only a failed row shows a box.
        if (!ok)
            answerNextBox(QMessageBox::Ok, nullptr, &text);
        menus->startDownload();
        // The progress window exists as soon as the download starts.
        QVERIFY(fx.window().updateFace());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(finished[0][0].toBool(), ok);
        if (ok) {
            const QString target = QDir(downloads.path()).filePath(kept);
            QCOMPARE(finished[0][1].toString(), target);
            // Hidden files are listed too, so a stray .bashrc or partial file would show up here.
            QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{kept});
            QCOMPARE(shown, QStringList{target});
        } else {
            QTRY_COMPARE(text, cn(txt::V_UPDATE_FAIL_STR) + '|');
            QCOMPARE(shown, QStringList{});
            QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        }
        // The working folder's .bashrc still holds "mine" in every row.
        QFile mine(fx.path(".bashrc"));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("mine"));
        // At the end the progress window is either gone or hidden.
        QTRY_VERIFY(!fx.window().updateFace() || !fx.window().updateFace()->isVisible());
    }

    // A file of the download's name is replaced only on the user's yes.
    void downloadOverExistingFile_data() {
        QTest::addColumn<bool>("replace");
        QTest::addRow("kept") << false;
        QTest::addRow("replaced") << true;
    }

    // The target already holds "old". The question names the full target path, Yes replaces it
    // with the served "new", and No finishes the download as unsuccessful.
    void downloadOverExistingFile() {
        QFETCH(bool, replace);
        QVERIFY(writeFile(served.filePath("KELTODFUTool_V0.0.014.zip"), "new"));
        PageFixture fx;
        fx.start();
        QTemporaryDir downloads;
        const QString target = downloads.filePath("KELTODFUTool_V0.0.014.zip");
        QVERIFY(writeFile(target, "old"));
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->package_installed = 0;
        menus->download_folder = downloads.path();
        menus->update_url = server.base() + "/KELTODFUTool_V0.0.014.zip";
        // Cleared: this test has no use for the folder being shown.
        menus->show_in_explorer = nullptr;
        QSignalSpy finished(menus, &MenuCtrl::download_finished);
        QString question;
        answerNextBox(replace ? QMessageBox::Yes : QMessageBox::No, nullptr, &question);
        menus->startDownload();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(question, target + '|' + cn(txt::REPLACE_FILE_ASK_STR));
        QCOMPARE(finished[0][0].toBool(), replace);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), replace ? QByteArray("new") : QByteArray("old"));
        // One file either way: nothing partial is left beside the target.
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"KELTODFUTool_V0.0.014.zip"});
    }

    // A server that trickles a byte every 0.5 s holds nothing: the dialog's
    // button stops the download, no message follows and nothing is kept.
    void cancelFromProgressDialog() {
        // 5000 bytes at one byte every 0.5 s would take about 2500 s, so only the cancel ends this
        // download.
        QVERIFY(writeFile(served.filePath("slow.zip"), QByteArray(5000, 's')));
        PageFixture fx;
        fx.start();
        QTemporaryDir downloads;
        MenuCtrl* menus = fx.window().menuCtrl();
        menus->package_installed = 0;
        menus->download_folder = downloads.path();
        // A 60 s idle limit keeps the idle check from ending the download before the cancel.
        menus->download_idle_ms = 60000;
        menus->update_url = server.base() + "/trickle/slow.zip";
        QSignalSpy finished(menus, &MenuCtrl::download_finished);
        menus->startDownload();
        UpdateProgressDlg* dlg = fx.window().updateFace();
        QVERIFY(dlg);
        // Either a progress value or a message shows that the download has begun before the
        // cancel.
        QTRY_VERIFY_WITH_TIMEOUT(dlg->progressValue() > 0 || !dlg->messageText().isEmpty(), 10000);
        QVERIFY(dlg->cancelButton()->isVisible());
        QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
        // Generous bound: the download polls its cancel flag every 50 ms.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        // A cancel counts as unsuccessful.
        QCOMPARE(finished[0][0].toBool(), false);
        // The cancel shows no failure box.
        QVERIFY(!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        // Nothing received before the cancel is left in the folder.
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QTRY_VERIFY(!fx.window().updateFace() || !fx.window().updateFace()->isVisible());
    }
};

// QTEST_MAIN builds a QApplication, which the widgets of every test function need.
QTEST_MAIN(MenuCtrlTest)
#include "menu_ctrl_test.moc"
