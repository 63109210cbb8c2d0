// Start-up of the context and the main window: language from the automatic
// settings file, layout, message boxes, queued notifications from other
// threads, progress-dialog hooks, About dialog and saving on close.
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include "about_dlg.h"
#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "gol.h"
#include "main_dlg.h"
#include "menu_ctrl.h"
#include "production_page.h"
#include "text_ids.h"
#include "update_check_strip.h"
#include "update_progress_dlg.h"
#include "version_update.h"

namespace {

// What to do with the next modal box: press one of its buttons, or close it
// without pressing any.
struct BoxAction {
    // A button the helper presses; the default NoButton closes the box without pressing anything.
    QMessageBox::StandardButton button = QMessageBox::NoButton;  // NoButton: close it
};

// Acts on the first modal message box that appears, from inside its event loop.
void actOnNextBox(BoxAction action, QStringList* seenButtons = nullptr) {
    // The timer is started before the caller enters the blocking box call, so its 5 ms timeouts
    // run inside the box's own event loop. It keeps polling until a QMessageBox is the active
    // modal widget, then acts once. It has no parent and deletes itself through deleteLater.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action, seenButtons] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        // The button texts are read before acting, because the box closes right after.
        if (seenButtons)
            for (QAbstractButton* b : box->buttons())
                *seenButtons << b->text();
        // Closing without a button tests what each mode answers when the box is dismissed.
        if (action.button == QMessageBox::NoButton)
            box->close();
        else
            box->button(action.button)->click();
    });
    timer->start(5);
}

// A file that cannot be opened reads as an empty array, so a missing file fails content checks
// instead of erroring.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns true only when the open succeeds and every byte is written.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

}  // namespace

// Each test function gets a fresh context through init, with no automatic settings file unless a
// test writes one.
class MainDlgTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    // The working folder before the tests, restored by cleanupTestCase.
    QString oldCwd;

    // The automatic settings file in the temporary folder, which initTestCase makes the working
    // folder.
    QString autoFile() const { return work.filePath(QStringLiteral("KELTODFUTool.temp")); }

    // Start-up as the program does it, in the test's working folder.
    void startContext() {
        // Defaults are reset first, so gol.init sees only what the settings file in the working
        // folder holds, not values left by an earlier test.
        FaceConfig::resetDefaults();
        gol.init(qApp);
    }

private slots:
    // Everything the context reads or writes in the working folder lands in the temporary folder.
    void initTestCase() {
        oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
    }

    void cleanupTestCase() { QDir::setCurrent(oldCwd); }

    // The file is removed before the context starts, so each test begins as on a first run.
    void init() {
        QFile::remove(autoFile());
        startContext();
    }

    // Without a settings file the language is Chinese and the USB ids keep their defaults.
    void startsInChineseWithoutSettingsFile() {
        QVERIFY(gol.language->isChineseModel());
        QCOMPARE(gol.face_cfg->getIntCfg(cfg::USB_PID), std::optional<int>(49271));
        MainDlg window;
        QStringList labels;
        // The helper is set up first because viewMessageBox does not return until the box is
        // answered.
        actOnNextBox({QMessageBox::Yes}, &labels);
        window.viewMessageBox(QStringLiteral("t"), MSG_MODE_YES_NO, QMessageBox::Question,
                              QStringLiteral("q"));
        QCOMPARE(labels, (QStringList{QString::fromUtf8(u8"是(Y)"), QString::fromUtf8(u8"否(N)")}));
    }

    // init already started a context without the file; starting it again after writing LANGUAGE=1
    // re-reads the file.
    void startsInEnglishFromSettingsFile() {
        QVERIFY(writeFile(autoFile(), "LANGUAGE=1\n"));
        startContext();
        QVERIFY(gol.language->isEnglishModel());
        // Keys missing from the file keep their defaults.
        QCOMPARE(gol.face_cfg->getStrCfg(cfg::USB_FILTER), std::optional<QString>("&MI_02"));
        MainDlg window;
        QStringList labels;
        actOnNextBox({QMessageBox::No}, &labels);
        window.viewMessageBox(QStringLiteral("t"), MSG_MODE_YES_NO, QMessageBox::Question,
                              QStringLiteral("q"));
        QCOMPARE(labels, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    }

    void layout() {
        MainDlg window;
        QCOMPARE(gol.main_dlg, &window);
        QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("KELTODFUTool_V0.0.013"));
        // At least 700 wide; no taller than an 800 x 600 screen leaves with a frame.
        QCOMPARE(window.minimumWidth(), 700);
        QVERIFY(window.minimumHeight() > 300);
        // The minimum height plus the frame allowance must fit the small screen's height, so the
        // window can be shown whole there.
        QVERIFY(window.minimumHeight() + MainDlg::FRAME_ALLOWANCE_HEIGHT <=
                MainDlg::SMALL_SCREEN_HEIGHT);
        QCOMPARE(window.baseSize(), QSize(800, 651));
        QCOMPARE(window.iconSize(), QSize(40, 40));
        QCOMPARE(window.contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(window.font().family(), QStringLiteral("Times New Roman"));
        auto* central = window.findChild<QWidget*>(QStringLiteral("centralwidget"));
        QVERIFY(central);
        auto* status = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
        QVERIFY(status);
        QCOMPARE(status->minimumHeight(), 30);
        QCOMPARE(status->maximumHeight(), 30);
        // The page's status line: nothing runs yet.
        QCOMPARE(status->text(),
                 Font::formatHtml(gol.str(QStringLiteral("STATUS_IDLE_STR")), 4, Qt::white, true));
        // The update check's strip shares the line and hides until a check runs.
        QVERIFY(window.updateCheckStrip()->isHidden());
        // The strip sits in the same parent as the status label, sharing its line.
        QCOMPARE(window.updateCheckStrip()->parentWidget(), status->parentWidget());
        QVERIFY(window.findChild<QLayout*>(QStringLiteral("faceLayout")));
        QCOMPARE(window.menuBarWidget()->objectName(), QStringLiteral("menubar"));
        // The two pages share the window's body; the DFU page shows first.
        QCOMPARE(window.dfuFace()->parentWidget()->parentWidget(), central);
        QCOMPARE(window.productionPage()->parentWidget(), window.dfuFace()->parentWidget());
        QCOMPARE(window.pageTabs()->currentIndex(), int(MainDlg::DFU_PAGE));
        // isVisibleTo works against the window even though the window is not shown.
        QVERIFY(window.dfuFace()->isVisibleTo(&window) && !window.productionPage()->isVisibleTo(&window));
    }

    // Construction alone leaves the DFU page uninitialised; showing starts the timer that finishes
    // set-up, and QTRY_VERIFY spins the event loop until it has.
    void startTimerFinishesSetUp() {
        MainDlg window;
        window.show();
        QVERIFY(!window.dfuFace()->isInitialised());
        QTRY_VERIFY(window.isStarted());
        QVERIFY(window.dfuFace()->isInitialised());
    }

    // The expected size is half the screen in each direction but never below the minimum, centred
    // on the screen. For example, a 1920-wide screen at x 0 with a 700 minimum gives width 960 and
    // x (1920 - 960) / 2 = 480.
    void centresOnScreen() {
        auto screen = Fun::getCurrentScreenRect();
        if (!screen)
            QSKIP("no screen under the cursor");
        MainDlg window;
        const QSize expected(std::max(screen->width() / 2, window.minimumWidth()),
                             std::max(screen->height() / 2, window.minimumHeight()));
        QCOMPARE(window.size(), expected);
        QCOMPARE(window.x(), screen->left() + (screen->width() - expected.width()) / 2);
        QCOMPARE(window.y(), screen->top() + (screen->height() - expected.height()) / 2);
        window.resize(expected.width() + 40, expected.height() + 20);
        // With false, the window is only centred and keeps its size; true resizes it back to the
        // computed size.
        window.setCenterView(false);  // keeps the larger size
        QCOMPARE(window.size(), QSize(expected.width() + 40, expected.height() + 20));
        window.setCenterView(true);
        QCOMPARE(window.size(), expected);
    }

    // A language whose captions need a wider window (English at 144 DPI)
    // widens it to the right, past the screen's edge where it stood there:
    // after the switch it is back on the screen.
    void languageSwitchKeepsTheWindowOnScreen() {
        // The window starts Chinese so that the trigger below really changes the language.
        gol.language->setModel(LGM_CN);
        MainDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect free = window.screen()->availableGeometry();
        window.resize(window.minimumWidth(), window.minimumHeight());
        // Where the widening left it: 120 pixels past the right edge.
        window.move(free.right() + 121 - window.frameGeometry().width(), free.top() + 10);
        window.menuCtrl()->view_items[1]->trigger();  // English
        // The move back happens through events after the switch, so the check polls.
        QTRY_VERIFY(window.frameGeometry().right() <= free.right());
        QVERIFY(window.frameGeometry().left() >= free.left());
        QCOMPARE(window.frameGeometry().top(), free.top() + 10);  // only as far as needed
    }

    // Mode 0 is OK only, 1 Yes/No and 2 OK/Cancel. A closed OK box counts as true, while a closed
    // box of the other modes counts as false.
    void messageBoxAnswers_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("button");  // NoButton: closed without a button
        QTest::addColumn<bool>("answer");
        QTest::addRow("OK box, OK") << 0 << int(QMessageBox::Ok) << true;
        QTest::addRow("OK box, closed") << 0 << int(QMessageBox::NoButton) << true;
        QTest::addRow("Yes/No, Yes") << 1 << int(QMessageBox::Yes) << true;
        QTest::addRow("Yes/No, No") << 1 << int(QMessageBox::No) << false;
        QTest::addRow("Yes/No, closed") << 1 << int(QMessageBox::NoButton) << false;
        QTest::addRow("OK/Cancel, OK") << 2 << int(QMessageBox::Ok) << true;
        QTest::addRow("OK/Cancel, Cancel") << 2 << int(QMessageBox::Cancel) << false;
        QTest::addRow("OK/Cancel, closed") << 2 << int(QMessageBox::NoButton) << false;
    }

    // The callback must receive the same answer that viewMessageBox returns.
    void messageBoxAnswers() {
        QFETCH(int, mode);
        QFETCH(int, button);
        QFETCH(bool, answer);
        MainDlg window;
        std::optional<bool> called;
        actOnNextBox({QMessageBox::StandardButton(button)});
        bool result = window.viewMessageBox(QStringLiteral("title"), mode, QMessageBox::Warning,
                                            QStringLiteral("text"), QStringLiteral("more"),
                                            {[&called](bool a) { called = a; }});
        QCOMPARE(result, answer);
        QCOMPARE(called, std::optional<bool>(answer));
    }

    // The lambda captures the locals by reference. It runs while viewMessageBox is blocked, so
    // they still exist when it fills them.
    void messageBoxContents() {
        MainDlg window;
        QString title, text, informative;
        int icon = -1;
        bool hasLogo = false;
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, [&, timer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer->stop();
            title = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            hasLogo = !box->windowIcon().isNull();
            box->button(QMessageBox::Ok)->click();
        });
        timer->start(5);
        window.viewMessageBox(QStringLiteral("T"), MSG_MODE_OK, QMessageBox::Critical,
                              QStringLiteral("main"), QString());
        QCOMPARE(title, QStringLiteral("T"));
        QCOMPARE(text, QStringLiteral("main"));
        QVERIFY(informative.isEmpty());
        QCOMPARE(icon, int(QMessageBox::Critical));
        QVERIFY(hasLogo);
    }

    // An exception thrown by the callback does not escape viewMessageBox, and the answer is still
    // returned.
    void failingCallbackIsIgnored() {
        MainDlg window;
        actOnNextBox({QMessageBox::Ok});
        bool result = window.viewMessageBox(QStringLiteral("t"), MSG_MODE_OK, QMessageBox::NoIcon,
                                            QStringLiteral("x"), QString(),
                                            {[](bool) { throw std::runtime_error("boom"); }});
        QVERIFY(result);
    }

    // A worker thread asks; the box appears on the window thread and the
    // answer comes back through the callback.
    void queuedMessageBoxFromWorker() {
        // setViewMessageBox is called from a plain std::thread and returns without waiting for the
        // answer.
        MainDlg window;
        std::optional<bool> answer;
        QThread* calledOn = nullptr;
        actOnNextBox({QMessageBox::Yes});
        std::thread worker([&] {
            window.setViewMessageBox(QStringLiteral("t"), MSG_MODE_YES_NO, QMessageBox::Question,
                                     QStringLiteral("go?"), QString(), [&](bool a) {
                                         answer = a;
                                         calledOn = QThread::currentThread();
                                     });
        });
        // The join ends before any box exists, which shows the worker is not blocked by the
        // request.
        worker.join();
        // Polling runs the event loop, which delivers the queued request; the box then opens and
        // the helper answers it.
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, true);
        // The callback runs on the window's thread, not on the worker's.
        QCOMPARE(calledOn, window.thread());
    }

    void statusFromWorker() {
        MainDlg window;
        // The status is set from another thread, so the label changes only once the queued call is
        // delivered.
        std::thread worker([&] { window.setStatus(QStringLiteral("ready"), QColor(0, 200, 0)); });
        worker.join();
        // QColor(0, 200, 0) is written as #00c800, in bold at font size 4.
        QTRY_COMPARE(window.statusLabel()->text(),
                     QStringLiteral("<b><font color=#00c800 size=4>ready</font></b>"));
    }

    void progressDialogHooks() {
        MainDlg window;
        window.show();
        QTRY_VERIFY(window.isStarted());  // the handlers are connected by the start timer
        // The dialog may appear only after queued events, hence the polling below.
        window.setUpdateDlgView(QStringLiteral("download"), QStringLiteral("starting"));
        QTRY_VERIFY(window.updateFace());
        UpdateProgressDlg* dlg = window.updateFace();
        QCOMPARE(dlg->titleText(), QStringLiteral("download"));
        QTRY_COMPARE(dlg->messageText(), QStringLiteral("starting"));
        // 800 x 50, or narrower, inside the window it belongs to.
        QCOMPARE(dlg->height(), 50);
        // The width is 800 or the window's frame width less 16, whichever is smaller, but at least
        // 320. For example, a 700-wide frame gives 684, and a 300-wide one gives 320.
        QCOMPARE(dlg->width(), std::max(std::min(800, window.frameGeometry().width() - 16), 320));
        // The containment check is waived when the frame is narrower than 336 (320 + 16), because
        // then the minimum width sticks out.
        QVERIFY(window.frameGeometry().contains(dlg->frameGeometry()) ||
                window.frameGeometry().width() < 336);
        QVERIFY(dlg->isModal());

        // 2 MiB total and 1 MiB done, reported from a worker thread, give 50 percent; the message
        // shows both sizes in MB with three decimals.
        std::thread worker([&] { window.versionUpdateProgressView(2 * 1024 * 1024, 1024 * 1024); });
        worker.join();
        QTRY_COMPARE(dlg->progressValue(), 50);
        QCOMPARE(dlg->messageText(), QString::fromUtf8(u8"2.000 MB 已下载:1.000 MB "));

        // The first argument is success and the second whether a result message follows: failure
        // sends (false, 1), and the cancel test below expects 0.
        QSignalSpy over(&window, &MainDlg::update_progress_over);
        // The failed hand-over's box is read and closed.
        QString failure;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                failure = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        // This timer keeps polling every 10 ms while the failure box is up, and it stops when the
        // test returns.
        answer.start(10);
        window.versionUpdateResult(-1);  // archive could not be unpacked: a failure
        QCOMPARE(over.count(), 1);
        QCOMPARE(over.at(0).at(0).toBool(), false);
        QCOMPARE(over.at(0).at(1).toInt(), 1);
        // The dialog is closed and deleted, so updateFace no longer returns it.
        QTRY_VERIFY(!window.updateFace());  // closed and gone
        QTRY_COMPARE(failure, gol.str(QStringLiteral("V_UPDATE_FAIL_STR")));
        window.setUpdateDlgProgressView(10, 5);  // without a dialog: nothing happens
        QApplication::processEvents();
    }

    // A refused update says why: the network, the signature, the version,
    // the package or putting it in place, with the library's own words.
    void refusedUpdateSaysWhy_data() {
        // Each failure kind maps to its own text identifier.
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("text");
        using F = VersionUpdate::Failure;
        QTest::addRow("network") << int(F::Network) << QStringLiteral("V_UPDATE_NETWORK_STR");
        QTest::addRow("signature") << int(F::Signature) << QStringLiteral("V_UPDATE_SIGNATURE_STR");
        QTest::addRow("version") << int(F::Version) << QStringLiteral("V_UPDATE_VERSION_STR");
        QTest::addRow("package") << int(F::Package) << QStringLiteral("V_UPDATE_PACKAGE_STR");
        QTest::addRow("install") << int(F::Install) << QStringLiteral("V_UPDATE_INSTALL_STR");
    }

    void refusedUpdateSaysWhy() {
        QFETCH(int, failure);
        QFETCH(QString, text);
        MainDlg window;
        window.show();
        QTRY_VERIFY(window.isStarted());
        // failure and last_error are set directly; the refusal box shows the text for the failure,
        // with last_error as its informative text.
        window.versionUpdate()->failure = VersionUpdate::Failure(failure);
        window.versionUpdate()->last_error = QStringLiteral("the library's words");
        QString seen;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen = box->text() + '|' + box->informativeText();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(10);
        window.versionUpdateResult(VersionUpdate::PACKAGE_REFUSED);
        QTRY_COMPARE(seen, gol.str(text) + QStringLiteral("|the library's words"));
        // Each specific text must differ from the generic failure text.
        QVERIFY(gol.str(text) != gol.str(QStringLiteral("V_UPDATE_FAIL_STR")));
    }

    // The dialog's button and Escape ask to cancel; a cancelled update
    // closes the dialog without a result message.
    void cancelledUpdate() {
        // Every cancel request calls the given callback. The button is disabled after its first
        // click, but Escape still asks, and the dialog stays open until a result comes.
        MainDlg window;
        window.show();
        QTRY_VERIFY(window.isStarted());
        int asked = 0;
        window.viewUpdateDlg(QStringLiteral("download"), QString(), [&] { ++asked; });
        UpdateProgressDlg* dlg = window.updateFace();
        QVERIFY(dlg);
        QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QVERIFY(!dlg->cancelButton()->isEnabled());
        QTest::keyClick(dlg, Qt::Key_Escape);
        QCOMPARE(asked, 2);
        QVERIFY(dlg->isVisible());  // up until the download has ended

        QSignalSpy over(&window, &MainDlg::update_progress_over);
        // A cancelled result emits the signal with 0: no result message.
        window.versionUpdateResult(VersionUpdate::UPDATE_CANCELLED);
        QCOMPARE(over.count(), 1);
        QCOMPARE(over.at(0).at(1).toInt(), 0);  // no result message
        QTRY_VERIFY(!window.updateFace());
        QApplication::processEvents();
        // No box is left open after a cancel.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A copy of the package manager names the new version and where it
    // comes from; nothing is asked and nothing is downloaded.
    void startUpCheckOfInstalledCopy() {
        // A package-installed copy with an update URL set: the check must only inform.
        MainDlg window;
        window.show();
        QTRY_VERIFY(window.isStarted());
        window.versionUpdate()->package_installed = 1;
        window.versionUpdate()->update_url = QStringLiteral("http://127.0.0.1:1/p.zip");
        QString text;
        int buttons = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text() + '|' + box->informativeText();
                buttons = box->buttons().size();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(10);
        // The box text is the new-version question filled with the name, the informative text is
        // the package hint, and there is just one button.
        window.versionUpdateAskView(QStringLiteral("KELTODFUTool_V0.0.014"));
        QCOMPARE(text, QString::fromUtf8(u8"发现新版本 \"KELTODFUTool_V0.0.014\"|") +
                           gol.str(QStringLiteral("UPDATE_BY_PACKAGE_STR")));
        QCOMPARE(buttons, 1);
        // No progress dialog exists, so no download was started.
        QVERIFY(!window.updateFace());
    }

    // The title and OK label come from the language set before the dialog is built.
    void aboutDialog_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ok");
        QTest::addRow("Chinese") << 0 << QString::fromUtf8(u8"关于 KELTODFUTool_V0.0.013")
                                 << QString::fromUtf8(u8"确定");
        QTest::addRow("English") << 1 << "About KELTODFUTool_V0.0.013"
                                 << "OK";
    }

    void aboutDialog() {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, ok);
        // The global language is set before AboutDlg is constructed; the test reads its texts
        // right after construction.
        gol.language->setModel(language);
        AboutDlg about;
        QCOMPARE(about.objectName(), QStringLiteral("about"));
        QCOMPARE(about.windowTitle(), title);
        QCOMPARE(about.okButton->text(), ok);
        QCOMPARE(about.imageLabel->text(),
                 QStringLiteral("<b><font color=#0000ff size=5>KELTODFUTool_V0.0.013</font></b>"
                                "<br><br>2024-03-01 08:46:05"));
        QVERIFY(!about.logoLabel->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!about.windowIcon().isNull());
        QCOMPARE(about.windowModality(), Qt::ApplicationModal);
    }

    // setViewAbout returns before the dialog opens; the timer finds the modal AboutDlg and closes
    // it.
    void aboutFromQueuedRequest() {
        MainDlg window;
        bool seen = false;
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, [&, timer] {
            auto* about = qobject_cast<AboutDlg*>(QApplication::activeModalWidget());
            if (!about)
                return;
            timer->stop();
            seen = true;
            about->okButton->click();
        });
        timer->start(5);
        window.setViewAbout();
        QTRY_VERIFY(seen);
    }

    // The settings file is written only when the window closes, not while it is open.
    void closingSavesSettings() {
        {
            MainDlg window;
            window.show();
            QVERIFY(!QFile::exists(autoFile()));
            window.close();
        }
        QByteArray saved = readFile(autoFile());
        // Twelve newlines mean twelve lines, each ending in a newline.
        QVERIFY(saved.startsWith("LANGUAGE=0\nUSB_VID=1133\n"));
        QCOMPARE(saved.count('\n'), 12);

        // A value changed in the global store before the second window's close must be in the
        // saved file. The newlines on both sides match the whole line, not a prefix.
        gol.face_cfg->setIntCfg(cfg::DFU_TRANS_WAIT, 5);
        {
            MainDlg window;
            window.show();
            window.close();
        }
        QVERIFY(readFile(autoFile()).contains("\nDFU_TRANS_WAIT=5\n"));
    }
};

// A full application object is created, since these tests build widgets and message boxes.
QTEST_MAIN(MainDlgTest)
#include "main_dlg_test.moc"
