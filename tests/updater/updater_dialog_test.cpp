// The updater's window on the offscreen platform, driving devices on the
// simulated bus of this process. The updater file comes from the real
// command line's export of the real template.
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "dfu_usb_com.h"
#include "hid_device_list.h"
#include "image_writer.h"
#include "keltodfu_dlg.h"
#include "log_lines.h"
#include "sim_bus.h"
#include "sim_description.h"
#include "startup.h"
#include "qt_text.h"
#include "version_text.h"

namespace {

// Drives the updater dialog (CCKeltoDfuDlg) against devices that each test adds to the simulated
// bus from a text description, then checks the dialog's buttons, log text and progress, and the
// device's recorded view. initTestCase builds a 6000-byte image once and exports two payloads from
// it: zh_ with a 512-byte buffer and en_ with English texts. init and cleanup reset the bus around
// every test, so device ids, frame counts and locks from one test never reach the next. framesOf
// and transferFrames count requests by command byte, so a test can wait until a run has reached a
// chosen step. addDevice stops the whole run with qFatal on an unparsable description.
int addDevice(const QString& text) {
    SimDeviceDescription desc;
    std::string error;
    if (!parseDeviceDescription(text.toStdString(), desc, error))
        qFatal("bad device text: %s", error.c_str());
    // The returned id is the handle that view, plug and unplug take later.
    return simBus().addDevice(desc);
}

// Counts the frames the device recorded whose command byte equals command, e.g. {0, r, c} is read
// at index 2 and {5, c} at index 1.
int framesOf(int id, uint8_t command) {
    int n = 0;
    for (const Bytes& f : simBus().view(id).frames) {
        // Behind hidapi's 0 on an interface without report identifiers.
        const size_t at = !f.empty() && f[0] == 0 ? 2 : 1;
        // The size check skips empty or short frames, e.g. a two-byte frame starting with 0 has no
        // byte at index 2.
        if (f.size() > at && f[at] == command)
            ++n;
    }
    return n;
}

// Used as a sign that the download is under way before a test acts mid-run.
int transferFrames(int id) {
    return framesOf(id, DfuUsbCom::DFU_TRAN_CMD);
}

}  // namespace

class UpdaterDialogTest : public QObject {
    Q_OBJECT

private:
    // Holds fw.img, both exported updaters and the interface locks; everything goes when the test
    // object is destroyed.
    QTemporaryDir tmp_;
    // Loaded once in initTestCase and shared by every test; tests that need other settings copy
    // them.
    updater_file::Loaded zh_, en_;
    // The exact bytes the exporter received, compared against the device's image after each
    // successful update.
    Bytes image_;

    // Exports with the command line, as a user would, and loads the result as
    // the updater does at start.
    void exportUpdater(const QString& name, const QStringList& extra, updater_file::Loaded& out) {
        const QString file = tmp_.filePath(name);
        QProcess cli;
        cli.setWorkingDirectory(tmp_.path());  // no res/ here: the template beside the program
        // Runs "export create <image> <output>" followed by the per-payload options, e.g. --title
        // and --buffer.
        cli.start(QStringLiteral(KELTODFU_CLI),
                  QStringList{"export", "create", tmp_.filePath("fw.img"), file} + extra);
        // On a timeout or failure the QVERIFY returns from this helper only, so the test is marked
        // failed but initTestCase goes on.
        QVERIFY(cli.waitForFinished(30000));
        // The command line's stderr becomes the failure message.
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        QVERIFY(loadUpdaterPayload(file.toStdString(), out));
    }

    // Polls until neither an update nor a version read is running; the timeout fails the calling
    // test.
    void waitIdle(CCKeltoDfuDlg& dlg, int ms = 30000) {
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.updateRunning() && !dlg.versionReadBusy(), ms);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // Interface locks in a folder of this test's own.
        qputenv("XDG_RUNTIME_DIR", tmp_.path().toLocal8Bit());
        // Each byte is (i*11+5) truncated to 8 bits, e.g. i=0 gives 5 and i=24 gives 269-256=13,
        // so the body is not uniform.
        Bytes body(6000);
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = uint8_t(i * 11 + 5);
        // These four fields later read back as the version text 01-02-0003-00000004.
        ImageLayout s;
        s.major = 1;
        s.minor = 2;
        s.revision = 3;
        s.build = 4;
        image_ = buildImage(body, s);
        // The temporary stream is flushed and closed at the end of the statement, before the
        // command line reads the file.
        std::ofstream(tmp_.filePath("fw.img").toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()), std::streamsize(image_.size()));
        exportUpdater("zh_updater", {"--title", "固件升级", "--buffer", "512"}, zh_);
        exportUpdater("en_updater", {"--language", "en", "--title", "Board updater"}, en_);
        // After the English payload is loaded last, the language reads 1; every test still sets
        // its own language.
        QCOMPARE(int(language()), 1);
    }

    // Starts every test with an empty bus and language 0.
    void init() {
        simBus().reset();
        setLanguage(0);
    }
    // Resetting again afterwards leaves no simulated device alive between tests.
    void cleanup() { simBus().reset(); }

    // Checks that the English payload's title and button texts reach the window, with minimum
    // widths so the texts fit.
    void startUpShowsThePayload() {
        setLanguage(1);
        CCKeltoDfuDlg dlg(en_);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Board updater"));
        QCOMPARE(dlg.startButton()->text(), QStringLiteral("Start Upgrade"));
        QCOMPARE(dlg.versionButton()->text(), QStringLiteral("Get Device Fw Version"));
        QVERIFY(dlg.versionButton()->width() >= 160);
        QVERIFY(dlg.startButton()->width() >= 120);
        // These two checks read the Chinese payload's settings, which come from the --buffer and
        // --title options.
        QCOMPARE(zh_.settings.device_buff_size, 512);
        QCOMPARE(zh_.title, std::string("固件升级"));
    }

    void deviceListFollowsTheFilterRule_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("listed");
        // Interfaces 1 and 2; the default filter is "&MI_02".
        QTest::newRow("payload_filter") << QStringLiteral("&MI_01") << 1;
        QTest::newRow("empty_filter_lists_all") << QString() << 2;
        // A 64-character filter is not used: the default applies, so only interface 2 is listed.
        QTest::newRow("64_bytes_keeps_default") << QString(64, QLatin1Char('X')) << 1;
    }
    void deviceListFollowsTheFilterRule() {
        QFETCH(QString, filter);
        QFETCH(int, listed);
        addDevice("interface=1");
        addDevice("interface=2");
        updater_file::Loaded u;
        u.settings = zh_.settings;
        // 0x1046D keeps 0x046D in its low 16 bits, so the devices must still match.
        u.settings.usb_vid = 0x1046D;  // the list takes the low 16 bits
        u.settings.usb_filter = filter.toStdString();
        // Gives the hand-built payload an image, as the loaded ones have.
        u.image.setAndCheckProgramDatas(image_);
        CCKeltoDfuDlg dlg(u);
        QCOMPARE(dlg.deviceList()->count(), listed);
    }

    // Opening the popup lists the devices again and keeps a choice only while that device is still
    // present.
    void deviceListIsRefreshedWhenOpened() {
        addDevice("serial=A");
        addDevice("serial=B");
        const int third = addDevice("serial=C");
        CCKeltoDfuDlg dlg(zh_);
        dlg.show();
        QCOMPARE(dlg.deviceList()->count(), 3);
        dlg.deviceList()->setCurrentIndex(2);
        // Emitting activated marks index 2 as the user's choice, not just a programmatic index
        // change.
        Q_EMIT dlg.deviceList()->activated(2);  // the user's choice
        simBus().unplug(third);
        dlg.deviceList()->showPopup();
        QCOMPARE(dlg.deviceList()->count(), 2);
        QCOMPARE(dlg.deviceList()->currentIndex(), 0);  // the choice no longer exists
        dlg.deviceList()->hidePopup();
        // Bringing C back and adding D gives four entries on the next open.
        simBus().plug(third);
        addDevice("serial=D");
        dlg.deviceList()->showPopup();
        QCOMPARE(dlg.deviceList()->count(), 4);
        dlg.deviceList()->hidePopup();
    }

    // One click runs the whole update on a single listed device with a matching 512-byte buffer.
    void oneButtonPressUpdatesTheDevice() {
        setLanguage(0);
        const int id = addDevice("buffer=512");
        CCKeltoDfuDlg dlg(zh_);
        dlg.show();
        QCOMPARE(dlg.deviceList()->count(), 1);
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        // While running, the start button becomes the stop button and the version button is
        // locked.
        QCOMPARE(dlg.startButton()->text(), QStringLiteral("停止升级"));
        QVERIFY(!dlg.versionButton()->isEnabled());
        waitIdle(dlg);
        const QString log = dlg.logView()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("升级成功")), qPrintable(log));
        // A level-1 step line is followed by its result line carrying the elapsed time in
        // parentheses.
        QVERIFY(log.contains(QStringLiteral("1.打开 USB 设备\n: => 成功 (")));
        QVERIFY(log.contains(QStringLiteral("关闭 USB 设备")));
        QCOMPARE(dlg.progressPercent(), 100);
        const SimDeviceView v = simBus().view(id);
        // The device now holds exactly the exported image and reports the version built into it.
        QVERIFY(v.image == image_);
        QCOMPARE(QString::fromStdString(versionHexText(v.app_version)),
                 QStringLiteral("01-02-0003-00000004"));
        QCOMPARE(v.protocol_errors, 0);
        // The window returns to idle: start text restored, version button and device list enabled
        // again.
        QCOMPARE(dlg.startButton()->text(), QStringLiteral("开始升级"));
        QVERIFY(dlg.versionButton()->isEnabled() && dlg.deviceList()->isEnabled());
    }

    void versionReadWritesItsBlock() {
        setLanguage(1);
        addDevice("app=1.2.3+4");
        CCKeltoDfuDlg dlg(en_);
        dlg.show();
        QTest::mouseClick(dlg.versionButton(), Qt::LeftButton);
        // A version read locks the start button until it ends.
        QVERIFY(!dlg.startButton()->isEnabled());
        QTest::mouseClick(dlg.versionButton(), Qt::LeftButton);  // a second press starts nothing
        waitIdle(dlg);
        const QString log = dlg.logView()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("App Firmware Version: 01-02-0003-00000004")),
                 qPrintable(log));
        for (const char* line :
             {"Major: 0x01", "Minor: 0x02", "Revision: 0x0003", "Build Num: 0x00000004",
              ": => Read Controller", "Close USB Device"}) {
            QVERIFY2(log.contains(QLatin1String(line)), line);
        }
        // A version read writes its own block only: no upgrade step or result appears.
        QVERIFY(!log.contains(QStringLiteral("Upgrade")));
        QVERIFY(dlg.startButton()->isEnabled());
    }

    void stopSilencesTheRunAndAllowsANewStart_data() {
        QTest::addColumn<QString>("device");
        // Compared against framesOf with this value as the command byte.
        QTest::addColumn<int>("command");  // stop once the device received this request
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("settleMs");  // before the new start: a late reply passes
        // Slow link: the download of 6 KB takes a few hundred reports.
        QTest::newRow("mid_download")
            << QStringLiteral("link-ms=3") << int(DfuUsbCom::DFU_TRAN_CMD) << 10 << 0;
        // The worker waits up to 3 s for the start result: the stop must not.
        QTest::newRow("waiting_for_start_result")
            << QStringLiteral("start-delay=1500") << int(DfuUsbCom::DFU_START_CMD) << 1 << 1500;
    }
    void stopSilencesTheRunAndAllowsANewStart() {
        QFETCH(QString, device);
        QFETCH(int, command);
        QFETCH(int, count);
        QFETCH(int, settleMs);
        setLanguage(1);
        const int id = addDevice(device);
        CCKeltoDfuDlg dlg(en_);
        dlg.show();
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        // Waits until the run has reached the chosen request, e.g. the tenth transfer frame on the
        // slow link.
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(id, uint8_t(command)) >= count, 20000);
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);  // the stop, from the window thread
        // Idle at once.
        QVERIFY(!dlg.updateRunning());
        QCOMPARE(dlg.startButton()->text(), QStringLiteral("Start Upgrade"));
        QVERIFY(dlg.deviceList()->isEnabled() && dlg.versionButton()->isEnabled());
        // The frame count at the stop moment, the baseline for the check that nothing more is
        // sent.
        const uint64_t sent = simBus().view(id).frames_total;
        const QString logAtStop = dlg.logView()->toPlainText();
        // The log must end with the stop and close steps, optionally followed by the progress
        // line.
        QVERIFY2(logAtStop.contains(
                     QRegularExpression("\\d+\\.Stop Upgrade\\n\\d+\\.Close USB Device\\n"
                                        "(Progress stopped at \\d+%\\n)?$")),
                 qPrintable(logAtStop));
        // Nothing more reaches the device or the window.
        QTest::qWait(400);
        // After 400 ms the device got no more frames, the log is unchanged and the device was
        // never restarted.
        QCOMPARE(simBus().view(id).frames_total, sent);
        QCOMPARE(dlg.logView()->toPlainText(), logAtStop);
        QCOMPARE(simBus().view(id).restarts, 0);

        // A new start works and completes.
        QTest::qWait(settleMs);
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        QVERIFY(dlg.updateRunning());
        // The new run downloads the whole image again, on a slow link, hence the longer wait.
        waitIdle(dlg, 60000);
        const QString log = dlg.logView()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("Upgrade Success")), qPrintable(log));
        QVERIFY(simBus().view(id).image == image_);
    }

    // The bar counts the restart wait from zero again: a stop there says it
    // came in the wait, not a percent of the update.
    void stopInTheRestartWaitSaysSo() {
        setLanguage(1);
        // A device that never comes back keeps the run in its restart wait.
        addDevice("restart=never");
        CCKeltoDfuDlg dlg(en_);
        dlg.show();
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            dlg.logView()->toPlainText().contains(QStringLiteral("Wait for device initialization")),
            20000);
        // Stops 300 ms into that wait, well before it could end.
        QTest::qWait(300);
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        QVERIFY(!dlg.updateRunning());
        const QString log = dlg.logView()->toPlainText();
        QVERIFY2(log.endsWith(QStringLiteral("Progress stopped while waiting for the device\n")),
                 qPrintable(log));
    }

    // The lambda runs in the message box's own event loop, reads its title and text and accepts it
    // so the load call can return.
    void bareTemplateShowsTheLoadCheck() {
        setLanguage(1);  // the message is Chinese whatever language comes before
        QString title, text;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        updater_file::Loaded u;
        // The unexported template must fail the load check.
        QVERIFY(!loadUpdaterPayload(KELTODFU_TEMPLATE, u));
        QCOMPARE(title, QStringLiteral("载入验证"));
        QCOMPARE(text, QStringLiteral("验证失败！"));
    }

    void twoUpdatersNeverHoldOneDevice() {
        setLanguage(1);
        const int id = addDevice("link-ms=2");
        CCKeltoDfuDlg first(en_), second(en_);
        first.show();
        second.show();
        QTest::mouseClick(first.startButton(), Qt::LeftButton);
        // The first updater holds the device and is already sending data.
        QTRY_VERIFY_WITH_TIMEOUT(transferFrames(id) >= 5, 20000);
        QTest::mouseClick(second.startButton(), Qt::LeftButton);
        // The second ends at once, failing to open the held device.
        waitIdle(second);
        const QString log2 = second.logView()->toPlainText();
        QVERIFY2(log2.contains(QStringLiteral("The USB device is occupied or does not exist.")),
                 qPrintable(log2));
        QVERIFY(log2.contains(QStringLiteral("Upgrade Fail")));
        QVERIFY(!log2.contains(QStringLiteral("udev")));  // busy is no permission matter
        waitIdle(first, 60000);
        QVERIFY(first.logView()->toPlainText().contains(QStringLiteral("Upgrade Success")));
        // No protocol errors shows the second updater never put frames between the first one's.
        QCOMPARE(simBus().view(id).protocol_errors, 0);
    }

    // The system refuses the interface: the failure line stays, and the next
    // line names the node and the udev rule that gives the user access.
    void permissionRefusalNamesNodeAndRule_data() {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("failure");
        QTest::addRow("zh") << 0 << QStringLiteral("打开失败，USB 设备被占用或不存在。");
        QTest::addRow("en") << 1 << QStringLiteral("The USB device is occupied or does not exist.");
    }
    void permissionRefusalNamesNodeAndRule() {
        QFETCH(int, lang);
        QFETCH(QString, failure);
        setLanguage(lang);
        // A device whose open is refused, with a fixed node path for the hint to name.
        addDevice("open=denied,path=/dev/hidraw7");
        CCKeltoDfuDlg dlg(lang == 0 ? zh_ : en_);
        dlg.show();
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        waitIdle(dlg);
        const QStringList lines = dlg.logView()->toPlainText().split('\n');
        // Keeps the last line that holds the failure text; the hint must follow it.
        int at = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(failure))
                at = i;
        }
        // Fails with the whole log when there is no failure line or nothing after it.
        QVERIFY2(at >= 0 && at + 1 < lines.size(), qPrintable(lines.join('\n')));
        const QString hint = lines[at + 1];
        QVERIFY2(hint.contains(QStringLiteral("/dev/hidraw7")) &&
                     hint.contains(QStringLiteral("/usr/lib/udev/rules.d/70-keltodfu.rules")) &&
                     hint.contains(qtText(TXT_OPEN_PERMISSION_HINT).left(4)),
                 qPrintable(hint));
    }

    // A HID layer that cannot start is not an empty bus: the window says so
    // once when it lists, and an update's open names the reason.
    void aHidLayerThatCannotStartIsTold() {
        setLanguage(1);
        // An empty description adds a device with default settings, which must still not be
        // listed.
        addDevice("");
        // Makes the simulated HID layer fail to start with the given reason.
        qputenv("KELTODFU_SIM_HID_INIT_FAILS", "no HID service");
        CCKeltoDfuDlg dlg(en_);
        dlg.show();
        const QString told = QStringLiteral(
            "The system's HID layer cannot start, so no device can be listed: no HID service");
        // Constructing and showing the window writes the message exactly once.
        QCOMPARE(dlg.logView()->toPlainText().count(told), 1);
        QCOMPARE(dlg.deviceList()->count(), 0);
        // The run's log starts afresh: its open says why again.
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        waitIdle(dlg);
        // Cleared before the checks below, so a failing check cannot leave it set for later tests.
        qunsetenv("KELTODFU_SIM_HID_INIT_FAILS");
        const QString log = dlg.logView()->toPlainText();
        QVERIFY2(log.count(told) == 1, qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Upgrade Fail")), qPrintable(log));
    }

    // An update that ends while the closing question is open takes the
    // question away; the window stays with the run's result.
    void theClosingQuestionGoesWhenTheUpdateEnds() {
        setLanguage(1);
        // A fast link, so the update ends while the question is still open.
        addDevice("link-ms=1");
        CCKeltoDfuDlg dlg(en_);
        dlg.show();
        QTest::mouseClick(dlg.startButton(), Qt::LeftButton);
        QVERIFY(dlg.updateRunning());
        bool asked = false;
        // Runs inside the close question's event loop and leaves it unanswered.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            asked = true;  // left unanswered: the update ends under it
        });
        dlg.close();  // returns once the question is gone
        QVERIFY(asked);
        QVERIFY(!dlg.updateRunning());
        // The window stayed open: the question was removed rather than answered with yes.
        QVERIFY(dlg.isVisible());
        QVERIFY(!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        QVERIFY(dlg.logView()->toPlainText().contains(QStringLiteral("Upgrade Success")));
    }

    void closingTheWindowDuringARunIsSafe() {
        setLanguage(1);
        const int id = addDevice("link-ms=3");
        // Held by pointer so the dialog can be destroyed mid-test with reset.
        auto dlg = std::make_unique<CCKeltoDfuDlg>(en_);
        dlg->show();
        QTest::mouseClick(dlg->startButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(transferFrames(id) >= 5, 20000);
        // Escape and the close box ask first: "no" keeps the update, "yes"
        // stops it and closes.
        for (bool escape : {true, false}) {
            QString question;
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                question = box->text();
                // Answers "no" by clicking whichever button has NoRole.
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QMessageBox::NoRole)
                        b->click();
            });
            // Escape goes through the same question as the close box.
            if (escape)
                QTest::keyClick(dlg.get(), Qt::Key_Escape);
            else
                dlg->close();
            QCOMPARE(question, QStringLiteral("An update is running: stop it and close?"));
            QVERIFY(dlg->isVisible());
            QVERIFY(dlg->updateRunning());
        }
        // This time answers "yes", which stops the run and closes the window.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::YesRole)
                    b->click();
        });
        dlg->close();
        QVERIFY(!dlg->isVisible());
        QVERIFY(!dlg->updateRunning());
        dlg.reset();  // joins the worker
        // After destruction the device receives no more frames.
        const uint64_t sent = simBus().view(id).frames_total;
        QTest::qWait(200);
        QCOMPARE(simBus().view(id).frames_total, sent);
    }

    // Shows how entries join: clearFirst empties the view, a level-1 entry starts a numbered line
    // even when empty, level 4 starts a result line with its arrow prefix, and level 0 continues
    // the current line. Here "Two" gets number 2, "a" opens ": = = => a", and "b" with 1500 ms
    // gives "ab (1.5s)".
    void logEntriesNumberAndContinue() {
        setLanguage(1);
        CCKeltoDfuDlg dlg(en_);
        DfuLogRecord clear;
        clear.clearFirst = true;
        dlg.appendLog(clear);
        DfuLogRecord step;
        step.level = 1;
        dlg.appendLog(step);  // an empty level-1 entry still writes its number
        step.text = "Two";
        dlg.appendLog(step);
        DfuLogRecord part;
        part.text = "a";
        part.level = 4;
        dlg.appendLog(part);
        part.level = 0;
        part.text = "b";
        part.withElapsed = true;
        part.elapsedMs = 1500;
        dlg.appendLog(part);
        QCOMPARE(dlg.logView()->toPlainText(), QStringLiteral("1.\n2.Two\n: = = => ab (1.5s)"));
    }

    void textsAndNumbers() {
        setLanguage(0);
        QCOMPARE(qtText(TXT_LOAD_CHECK), QStringLiteral("载入验证"));
        // An unknown language number gives the English texts.
        setLanguage(255);
        QCOMPARE(qtText(TXT_START_DFU), QStringLiteral("Start device firmware upgrade "));
        // Ids outside the table, TXT_COUNT or -1, give empty text.
        QVERIFY(getText(TXT_COUNT).empty() && getText(-1).empty());
        // Sizes are shown in KB with at most three decimals: 1000/1024 = 0.9765625 shows as 0.977,
        // and 1536 bytes as 1.5KB or (0x600) in hex.
        QCOMPARE(QString::fromStdString(imageSizeText(1024, false)), QStringLiteral("1KB"));
        QCOMPARE(QString::fromStdString(imageSizeText(1000, false)), QStringLiteral("0.977KB"));
        QCOMPARE(QString::fromStdString(imageSizeText(1536, false)), QStringLiteral("1.5KB"));
        QCOMPARE(QString::fromStdString(imageSizeText(1536, true)), QStringLiteral("(0x600)"));
        // A failed download names the image size and the failure position.
        EngineEvent e;
        e.kind = EngineEventKind::StepResult;
        e.step = EngineStep::Download;
        e.outcome = StepOutcome::Fail;
        e.fileSize = 1000;
        e.position = 558;
        QStringList texts;
        for (const DfuLogRecord& r : logLinesOf(e))
            texts << QString::fromStdString(r.text);
        QCOMPARE(texts, (QStringList{"Fail", "Program file size: ", "0x000003E8",
                                     "Download failure Location: ", "0x0000022E"}));
        // Trailing zeros are dropped, so 2.0 prints as 2.
        QCOMPARE(QString::fromStdString(trimmedDecimal(2.0)), QStringLiteral("2"));
        QCOMPARE(QString::fromStdString(trimmedDecimal(0.01)), QStringLiteral("0.01"));
    }
};

// Creates the application object the dialogs need and runs each private slot, with init and
// cleanup around each test.
QTEST_MAIN(UpdaterDialogTest)
#include "updater_dialog_test.moc"
