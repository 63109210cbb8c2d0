// The device functions as a user runs them: clicks on the DFU page's
// read-versions, restart and boot-mode buttons against devices on the
// simulated bus of this process, and the log and enabling afterwards.
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "dfu_face_dlg.h"
#include "gol.h"
#include "language_control.h"
#include "main_dlg.h"
#include "page_fixture.h"
#include "sim_bus.h"

namespace {

// The four device-function buttons. verifyAllFunctionsEnabled checks every one of them, and
// ownButtonTwiceStartsOneWorker expects all but the pressed one to be disabled while its worker
// runs.
const char* const kFunctionButtons[] = {"getVersionBt", "restartDeviceBt", "inBootButton",
                                        "outBootButton"};

// Turns the u8 literals into QString, so the expected log lines compare equal to the text that
// logLines reads back from the view.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The lines of a device that opened and answered the logged check.
QStringList openedAndChecked() {
    // The leading empty string is the blank first line that a log start without a date leaves.
    // Each later entry is written the way logLines renders a line, with the @ suffix kept as part
    // of the expected text.
    return {QString(), u(u8"1.打开 USB 连接 @0000ff"), u(u8": => 成功 (t) @00c800"),
            u(u8"2.检查设备连接 @c800c8"), u(u8": => 成功 (t) @00c800")};
}

QStringList openedOnly() {
    // mid(0, 3) keeps the blank line, the open step and its success line, and drops the connection
    // check. Only the boot-mode rows use this, and they number their own steps from 2.
    return openedAndChecked().mid(0, 3);
}

}  // namespace

// Each test function and each data row gets its own PageFixture from init(), and cleanup()
// releases it before the next one starts.
class DfuFaceFunctionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

    // The expected lines in this file are written in the language of LGM_CN, so every test starts
    // its page through this helper.
    DfuFaceDlg& showPage() {
        DfuFaceDlg& page = fx->startShown(LGM_CN);
        return page;
    }

    // Runs after a worker has finished. The four function buttons, the update button and the load
    // button must all be enabled again, and QVERIFY2 names the function button that is not.
    static void verifyAllFunctionsEnabled(DfuFaceDlg& page) {
        for (const char* name : kFunctionButtons)
            QVERIFY2(pageButton(page, name)->isEnabled(), name);
        QVERIFY(pageButton(page, "startUpdateBt")->isEnabled());
        QVERIFY(pageButton(page, "loadProgramBt")->isEnabled());
    }

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    // frames is only compared when a device was added, and bootMode only when it is 0 or more. In
    // the "no device listed" row both are -1, and the test returns before either is read.
    void function_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("device");  // "-": none on the bus
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("frames");    // requests the device received
        QTest::addColumn<int>("bootMode");  // -1: not looked at
        QTest::addColumn<int>("restarts");

        // With the connection check there are three numbered steps, so closing is step 4. The
        // boot-mode rows close at step 3 instead.
        const QStringList close = {u(u8"4.关闭 USB 连接 @646464")};
        // The device spec "controller=5.6.7+8" shows up as 05-06-0007-00000008, and each part is
        // then logged on its own line: Major 0x05 (2 hex digits), Minor 0x06 (2), Revision 0x0007
        // (4) and Build Num 0x00000008 (8).
        const QStringList versions = {
            u(u8"3.读取设备版本信息 @000000"),
            u(u8": => 读取 Controller @0000ff"),
            u(u8": = => 成功 (t) @00c800"),
            u(u8": = => Controller 固件版本：05-06-0007-00000008 @0000ff"),
            u(u8": = => Major: 0x05"),
            u(u8": = => Minor: 0x06"),
            u(u8": = => Revision: 0x0007"),
            u(u8": = => Build Num: 0x00000008"),
            u(u8": => 读取 App @0000ff"),
            u(u8": = => 成功 (t) @00c800"),
            u(u8": = => App 固件版本：01-02-0003-00000004 @0000ff"),
            u(u8": = => Major: 0x01"),
            u(u8": = => Minor: 0x02"),
            u(u8": = => Revision: 0x0003"),
            u(u8": = => Build Num: 0x00000004"),
        };
        QTest::addRow("read versions") << "getVersionBt"
                                       << "controller=5.6.7+8,app=1.2.3+4"
                                       << openedAndChecked() + versions + close << 4 << -1 << 0;
        // When the controller read fails, the App read never happens. The log goes straight from
        // the failure line to closing, and the device receives 3 requests instead of 4.
        QTest::addRow("read versions, controller silent")
            << "getVersionBt"
            << "drop=00"
            << openedAndChecked() +
                   QStringList{u(u8"3.读取设备版本信息 @000000"),
                               u(u8": => 读取 Controller @0000ff"),
                               u(u8": = => 失败 (t) @c80000")} +
                   close
            << 3 << -1 << 0;
        // With no device on the bus, opening fails and its reason is logged, but no close line
        // follows.
        QTest::addRow("read versions, no device listed")
            << "getVersionBt"
            << "-"
            << QStringList{QString(), u(u8"1.打开 USB 连接 @0000ff"),
                           u(u8": => 打开失败，USB 设备被占用或不存在。 (t) @c80000"),
                           u(u8": = => 列表中没有符合设置的 USB 设备 @646464")}
            << -1 << -1 << 0;
        // This is the only row that expects a restart to be counted on the simulated device.
        QTest::addRow("restart") << "restartDeviceBt"
                                 << ""
                                 << openedAndChecked() +
                                        QStringList{u(u8"3.重启设备 @96cdcd"),
                                                    u(u8": => 成功 (t) @00c800")} +
                                        close
                                 << 3 << -1 << 1;
        // The boot-mode switches log no connection check.
        QTest::addRow("enter boot mode")
            << "inBootButton"
            << ""
            << openedOnly() + QStringList{u(u8"2.进入强制升级模式 @96cdcd"),
                                          u(u8": => 成功 (t) @00c800"),
                                          u(u8"3.关闭 USB 连接 @646464")}
            << 2 << 1 << 0;
        // bootMode 0 is expected after leaving boot mode, while entering it expects 1.
        QTest::addRow("leave boot mode")
            << "outBootButton"
            << ""
            << openedOnly() + QStringList{u(u8"2.退出强制升级模式 @96cdcd"),
                                          u(u8": => 成功 (t) @00c800"),
                                          u(u8"3.关闭 USB 连接 @646464")}
            << 2 << 0 << 0;
        // A device silent to the connection check is not used for a switch.
        QTest::addRow("enter boot mode, device silent")
            << "inBootButton"
            << "kind=plain"
            << QStringList{QString(), u(u8"1.打开 USB 连接 @0000ff"),
                           u(u8": => 打开失败，USB 设备被占用或不存在。 (t) @c80000"),
                           u(u8": = => 没有设备应答连接检查 @646464"),
                           u(u8"2.关闭 USB 连接 @646464")}
            << 2 << 0 << 0;
    }

    // Runs one function end to end: add the device, show the page, click, wait for the worker,
    // then compare the log, the button enabling, the empty result and the device's counters.
    void function() {
        QFETCH(QString, button);
        QFETCH(QString, device);
        QFETCH(QStringList, log);
        QFETCH(int, frames);
        QFETCH(int, bootMode);
        QFETCH(int, restarts);
        // "-" adds no device. Any other value, the empty string included, adds one and returns its
        // bus id.
        const int id = device == "-" ? -1 : PageFixture::addDevice(device);
        DfuFaceDlg& page = showPage();
        // When a device was added, withOpenedInterface merges this line into the expected log
        // before the comparison. Rows without a device use the expected log as it stands.
        const QString opened = id < 0 ? QString() : openedInterfaceLine(page, id);
        clickPageButton(page, qPrintable(button));
        // The click only starts the worker, so it must still be busy at this point. waitForWorker
        // then allows it up to 10000 ms to finish.
        QVERIFY(page.workerBusy());
        QVERIFY(waitForWorker(page, 10000));

        // The whole log must match line for line, including each line's @ suffix as logLines
        // renders it.
        QCOMPARE(logLines(page.logView()), id < 0 ? log : withOpenedInterface(log, opened));
        verifyAllFunctionsEnabled(page);
        // Functions show no overall result.
        QCOMPARE(page.updateStatus(), 0);
        // The result label must stay empty for every row, including the failing ones.
        QCOMPARE(page.updateRetLabel()->text(), QString());
        // With no device there is no bus view to read, so the counter checks are skipped.
        if (id < 0)
            return;
        const SimDeviceView v = simBus().view(id);
        // frames_total counts every request the simulated device received, whether or not it
        // answered.
        QCOMPARE(int(v.frames_total), frames);
        if (bootMode >= 0)
            QCOMPARE(int(v.boot_mode), bootMode);
        // QTRY_COMPARE keeps polling until the value matches or it times out. A row expecting 0
        // restarts passes on the first read.
        QTRY_COMPARE(simBus().view(id).restarts, restarts);  // back after its restart delay
    }

    // Checks the colours of the App version line and its split parts. Revision and Build Num share
    // QColor(0, 0, 200), and a span that covers both the label and the value expects an invalid
    // QColor.
    void versionColours() {
        PageFixture::addDevice(QStringLiteral("controller=5.6.7+8,app=1.2.3+4"));
        DfuFaceDlg& page = showPage();
        clickPageButton(page, "getVersionBt");
        QVERIFY(waitForWorker(page, 10000));
        const QPlainTextEdit* view = page.logView();
        QCOMPARE(logColourOf(view, QStringLiteral("01-02-0003-00000004")), QColor(0, 100, 200));
        QCOMPARE(logColourOf(view, QStringLiteral("0x01")), QColor(255, 0, 100));
        QCOMPARE(logColourOf(view, QStringLiteral("0x02")), QColor(255, 100, 0));
        QCOMPARE(logColourOf(view, QStringLiteral("0x0003")), QColor(0, 0, 200));
        QCOMPARE(logColourOf(view, QStringLiteral("0x00000004")), QColor(0, 0, 200));
        QCOMPARE(logColourOf(view, QStringLiteral("Major: 0x01")), QColor());
    }

    // Each frame count here equals the one from the matching answered row in function_data, so a
    // second worker would show up as extra requests.
    void ownButtonTwiceStartsOneWorker_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("frames");
        QTest::addRow("read versions") << "getVersionBt" << 4;
        QTest::addRow("restart") << "restartDeviceBt" << 3;
        QTest::addRow("enter boot mode") << "inBootButton" << 2;
        QTest::addRow("leave boot mode") << "outBootButton" << 2;
    }

    // Every report takes 100 ms on the link, so the worker still runs at the
    // second press.
    void ownButtonTwiceStartsOneWorker() {
        QFETCH(QString, button);
        QFETCH(int, frames);
        // The returned id is used later to read the frame count from the bus.
        const int id = PageFixture::addDevice(QStringLiteral("link-ms=100"));
        DfuFaceDlg& page = showPage();
        clickPageButton(page, qPrintable(button));
        QVERIFY(page.workerBusy());
        // While its worker runs, the pressed button stays enabled, but the other functions and the
        // update button are disabled. The second click therefore reaches the page rather than
        // being ignored by a disabled button.
        QVERIFY(pageButton(page, qPrintable(button))->isEnabled());
        QVERIFY(!pageButton(page, "startUpdateBt")->isEnabled());
        for (const char* other : kFunctionButtons) {
            if (button != other)
                QVERIFY2(!pageButton(page, other)->isEnabled(), other);
        }
        clickPageButton(page, qPrintable(button));
        QVERIFY(waitForWorker(page, 10000));

        // A second worker would have logged a second open step, so exactly one open line proves
        // the repeated click started nothing.
        QCOMPARE(logLines(page.logView()).filter(u(u8"打开 USB 连接")).size(), 1);
        // The device must have received no more requests than a single run sends.
        QCOMPARE(int(simBus().view(id).frames_total), frames);
        verifyAllFunctionsEnabled(page);
    }

    // The result line belongs to the last update: any action begun after it
    // (a device function, an export, another update, also one the user
    // declines) clears it as it begins, and it stays clear when it ends.
    void newActionClearsTheResult_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("imageGone");  // the image file went: the update asks first
        QTest::addRow("read versions") << "getVersionBt" << false;
        QTest::addRow("restart") << "restartDeviceBt" << false;
        QTest::addRow("enter boot mode") << "inBootButton" << false;
        QTest::addRow("leave boot mode") << "outBootButton" << false;
        QTest::addRow("export") << "outputDfuExeBt" << false;
        QTest::addRow("update declined") << "startUpdateBt" << true;
    }

    // First runs a successful update so that a result is showing, then checks that the chosen
    // action clears it when it starts and that it is still clear after the action ends.
    void newActionClearsTheResult() {
        QFETCH(QString, button);
        QFETCH(bool, imageGone);
        PageFixture::addDevice(QString());
        DfuFaceDlg& page = showPage();
        page.show_in_folder = [](const QString&) {};  // no file manager from a test
        // A 1000-byte image is written, loaded and then flashed by the update at 235.
        const QString image = fx->writeImage("fw.bin", 1000);
        QVERIFY(page.loadProgramFile(image, false));
        clickPageButton(page, "startUpdateBt");
        QVERIFY(waitForWorker(page, 20000));
        // The successful update leaves its result text in the label, and that text is what the
        // next action must clear.
        QCOMPARE(page.updateRetLabel()->text(), u(u8"升级成功"));
        if (imageGone) {
            // No to the question whether the image in memory is used.
            QVERIFY(QFile::remove(image));
            // The answer is queued before the click, so the question box raised by startUpdateBt
            // receives No and the update is declined.
            answerNextBox(QMessageBox::No);
        }

        clickPageButton(page, qPrintable(button));
        // This is checked straight after the click and before waiting, so it sees the label as the
        // action begins.
        QCOMPARE(page.updateRetLabel()->text(), QString());
        QVERIFY(waitForWorker(page, 20000));
        // After the action ends, both the label and updateStatus must still show no result.
        QCOMPARE(page.updateRetLabel()->text(), QString());
        QCOMPARE(page.updateStatus(), 0);
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(DfuFaceFunctionsTest)
#include "dfu_face_functions_test.moc"
