// The update as a user runs it: clicks on the DFU page's start button, a
// device on the simulated bus of this process, and the page's log, result,
// progress and device list afterwards.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "config_keys.h"
#include "dfu_face_dlg.h"
#include "face_config.h"
#include "font.h"
#include "gol.h"
#include "language_control.h"
#include "main_dlg.h"
#include "menu_ctrl.h"
#include "page_fixture.h"
#include "sim_bus.h"
#include "text_ids.h"
#include "updater_export.h"

namespace {

const char* const kStart = "startUpdateBt";

// The image every update sends: its version is what the restarted device must report.
ImageLayout imageLayout() {
    ImageLayout layout;
    layout.load_addr = 0x08004000;
    layout.major = 2;
    layout.minor = 7;
    layout.revision = 0x0102;
    layout.build = 0x00A0B0C0;
    return layout;
}

const Bytes kImageVersion = {2, 7, 0x02, 0x01, 0xC0, 0xB0, 0xA0, 0x00};

QStringList lines(const char* const* texts) {
    QStringList l;
    for (; *texts; ++texts)
        l << QString::fromUtf8(*texts);
    return l;
}

// The log of an update up to the download's end, in Chinese.
const char* const kCnUntilDownload[] = {
    "DATE",
    "1.打开 USB 连接 @0000ff",
    ": => 成功 (t) @00c800",
    "2.检查设备连接 @c800c8",
    ": => 成功 (t) @00c800",
    "3.进入固件升级模式 @00a0c8",
    ": => 成功 (t) @00c800",
    "4.确认升级固件信息 @b22222",
    ": => 成功 (t) @00c800",
    ": => 固件信息: App",
    "5.开始升级固件程序 @0064ff",
    ": => 发送成功 (t) @00c800",
    ": => 执行成功 (t) @00c800",
    "6.下载固件程序 @8a2be2",
    nullptr,
};

// The same in English.
const char* const kEnUntilDownload[] = {
    "DATE",
    "1.Open USB @0000ff",
    ": => Success (t) @00c800",
    "2.Checking Device Connections @c800c8",
    ": => Success (t) @00c800",
    "3.Enter DFU mode @00a0c8",
    ": => Success (t) @00c800",
    "4.Confirm the firmware upgrade information @b22222",
    ": => Success (t) @00c800",
    ": => Firmware Information: App",
    "5.Start device firmware upgrade @0064ff",
    ": => Send successfully (t) @00c800",
    ": => Executed successfully (t) @00c800",
    "6.Download Firmware program @8a2be2",
    nullptr,
};

}  // namespace

class DfuFaceUpdateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

    // The main window shown in `language`, its page set up with `imageSize`
    // bytes of image loaded (0: none).
    DfuFaceDlg& showPage(int language, int imageSize) {
        DfuFaceDlg& page = fx->startShown(language);
        if (imageSize > 0 &&
            !page.loadProgramFile(fx->writeImage("fw.bin", imageSize, imageLayout()), false))
            qFatal("image not loaded");
        return page;
    }

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    void success_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("leaveDfu");
        QTest::addColumn<QStringList>("log");

        QStringList cn = lines(kCnUntilDownload);
        cn << QString::fromUtf8(u8": => 成功 (t) @00c800");
        cn << QString::fromUtf8(u8"7.下载完成，校验结果 @ee9a00")
           << QString::fromUtf8(u8": => 发送成功 (t) @00c800")
           << QString::fromUtf8(u8": => 执行成功 (t) @00c800");
        QStringList restart = cn;
        restart << QString::fromUtf8(u8"8.重启设备 @96cdcd")
                << QString::fromUtf8(u8": => 成功 (t) @00c800")
                << QString::fromUtf8(u8"9.等待设备初始化 ... @ff6400")
                << QString::fromUtf8(u8": => 成功 (t) @00c800")
                << QString::fromUtf8(u8"10.升级成功 @00c800")
                << QString::fromUtf8(u8"11.关闭 USB 连接 @646464");
        QTest::addRow("restart, Chinese") << int(LGM_CN) << QString() << false << restart;

        QStringList unknown = restart;
        unknown[4] = QString::fromUtf8(u8": => 未知设备 (t) @c80000");
        QTest::addRow("device answering the check with another report")
            << int(LGM_CN) << QStringLiteral("connect-reply=0a56") << false << unknown;

        QStringList en = lines(kEnUntilDownload);
        en << QStringList{
            ": => Success (t) @00c800",
            "7.Download completed, verify the result @ee9a00",
            ": => Send successfully (t) @00c800",
            ": => Executed successfully (t) @00c800",
            "8.Exit DFU mode @fa6400",
            ": => Success (t) @00c800",
            "9.Upgrade Success @00c800",
            "10.Close USB @646464",
        };
        QTest::addRow("leave DFU mode, English") << int(LGM_EN) << QString() << true << en;
    }

    // A 3000-byte image over 256-byte sectors: twelve sectors, the last one short.
    void success() {
        QFETCH(int, language);
        QFETCH(QString, device);
        QFETCH(bool, leaveDfu);
        QFETCH(QStringList, log);
        const int id = PageFixture::addDevice(device);
        DfuFaceDlg& page = showPage(language, 3000);
        if (leaveDfu)
            QTest::mouseClick(page.findChild<QRadioButton*>("exitDldRadioButton"), Qt::LeftButton);
        QCOMPARE(page.settings().dld_completed_mode, leaveDfu ? 1 : 0);

        const QString opened = openedInterfaceLine(page, id);
        QSignalSpy progress(page.progressBar(), &QProgressBar::valueChanged);
        clickPageButton(page, kStart);
        QVERIFY(page.runState() == FaceRunState::Updating);
        QVERIFY(page.workerBusy());
        QCOMPARE(pageButton(page, kStart)->text(),
                 language == LGM_CN ? QString::fromUtf8(u8"停止升级") : QString("Stop Upgrade"));
        QVERIFY(!pageButton(page, "getVersionBt")->isEnabled());
        QVERIFY(pageButton(page, kStart)->isEnabled());
        QVERIFY(waitForWorker(page, 20000));

        QCOMPARE(logLines(page.logView()), withOpenedInterface(log, opened));
        QCOMPARE(logColourOf(page.logView(), QStringLiteral(": App")), QColor());
        QCOMPARE(logColourOf(page.logView(), QStringLiteral("App")), QColor(255, 100, 0));
        QCOMPARE(page.progressBar()->value(), 100);
        // 1 open and checked, 2 DFU mode, 3 image accepted, 8 started, up to
        // 98 downloaded, 99 verified; then 100 out of DFU mode, or from 0
        // again over the restart wait.
        QList<int> values;
        for (const QList<QVariant>& args : progress)
            values << args.at(0).toInt();
        QVERIFY2(values.size() > 6, qPrintable(QString::number(values.size())));
        QCOMPARE(values.mid(0, 4), (QList<int>{1, 2, 3, 8}));
        const int verified = values.indexOf(99);
        QVERIFY(verified > 4);
        QCOMPARE(values[verified - 1], 98);
        for (int i = 1; i <= verified; ++i)
            QVERIFY(values[i] > values[i - 1]);
        QCOMPARE(values.last(), 100);
        if (leaveDfu)
            QCOMPARE(values.size(), verified + 2);
        else
            QCOMPARE(values[verified + 1], 0);
        QCOMPARE(page.updateStatus(), 1);
        QCOMPARE(page.updateRetLabel()->text(),
                 language == LGM_CN ? QString::fromUtf8(u8"升级成功") : QString("Upgrade Success"));
        QCOMPARE(page.updateRetLabel()->palette().color(QPalette::WindowText), QColor(0, 200, 0));
        QVERIFY(page.runState() != FaceRunState::Updating);
        QCOMPARE(pageButton(page, kStart)->text(),
                 language == LGM_CN ? QString::fromUtf8(u8"开始升级") : QString("Start Upgrade"));
        QVERIFY(pageButton(page, "getVersionBt")->isEnabled());

        const SimDeviceView v = simBus().view(id);
        QCOMPARE(v.restarts, leaveDfu ? 0 : 1);
        // The restarted device installed the image; without a restart it holds it received.
        if (!leaveDfu)
            QCOMPARE(v.app_version, kImageVersion);
        QCOMPARE(v.protocol_errors, 0);
    }

    // The window's status line follows the run from the same events as the
    // log: the device (the selected name until the open names the interface
    // used, cut when long), its port and the step, the download with its
    // percent; then that the page is ready, in the window's language.
    void statusLineFollowsTheRun_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("device");
        QTest::addRow("Chinese") << int(LGM_CN) << QStringLiteral("ack-delay=5");
        QTest::addRow("English") << int(LGM_EN) << QStringLiteral("ack-delay=5");
        QTest::addRow("long device name")
            << int(LGM_EN) << QStringLiteral("ack-delay=5,product=") + QString(60, 'P');
    }

    void statusLineFollowsTheRun() {
        QFETCH(int, language);
        QFETCH(QString, device);
        const int id = PageFixture::addDevice(device);
        DfuFaceDlg& page = showPage(language, 3000);
        MainDlg& window = fx->window();
        const QString idle = gol.str(txt::STATUS_IDLE_STR);
        auto shown = [](const QString& text) {
            return Font::formatHtml(text.toHtmlEscaped(), 4, Qt::white, true);
        };
        QCOMPARE(window.statusLabel()->text(), shown(idle));
        QSignalSpy told(&page, &DfuFaceDlg::status_changed);
        QStringList labels;  // what the status line showed each time it changed
        connect(&page, &DfuFaceDlg::status_changed, &told,
                [&] { labels << window.statusLabel()->text(); });

        QString name = page.settings().usb_device;
        if (name.size() > FaceStatus::MAX_DEVICE_CHARS)
            name = name.left(FaceStatus::MAX_DEVICE_CHARS - 1) + QChar(0x2026);
        const QString port = QString::fromStdString(simBus().view(id).port);
        clickPageButton(page, kStart);
        QVERIFY(waitForWorker(page, 20000));
        QCOMPARE(page.updateStatus(), 1);

        QStringList texts;
        for (const QList<QVariant>& args : told)
            texts << args.at(0).toString();
        auto step = [](const char* id) { return gol.str(id); };
        QVERIFY(texts.size() > 6);
        QCOMPARE(texts.first(),
                 gol.str(txt::STATUS_RUN_NO_PORT_STR).arg(name, step(txt::USB_OPEN_STR)));
        const QString run = gol.str(txt::STATUS_RUN_STR);
        QVERIFY2(texts.contains(run.arg(name, port, step(txt::CHECK_DEVICE_STR))),
                 qPrintable(texts.join('\n')));
        QVERIFY2(texts.contains(run.arg(name, port, step(txt::WAIT_DEV_RESTART_STR))),
                 qPrintable(texts.join('\n')));
        const QRegularExpression download(
            QRegularExpression::escape(run.arg(name, port, step(txt::DFU_TRANS_STR))) +
            QStringLiteral(" ([1-9][0-9]?)%$"));
        QVERIFY2(!texts.filter(download).isEmpty(), qPrintable(texts.join('\n')));
        QCOMPARE(texts.last(), idle);
        // Each text reached the label as it was told, made safe for the markup.
        QCOMPARE(labels.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(labels[i], shown(texts[i]));

        // A language switch speaks the new language at once.
        window.menuCtrl()->switchLanguage(language == LGM_EN ? LGM_CN : LGM_EN);
        QCOMPARE(window.statusLabel()->text(), shown(gol.str(txt::STATUS_IDLE_STR)));
        QVERIFY(gol.str(txt::STATUS_IDLE_STR) != idle);
    }

    // An export shows the file it writes, then that the page is ready.
    void statusLineDuringAnExport() {
        DfuFaceDlg& page = showPage(LGM_EN, 3000);
        page.show_in_folder = [](const QString&) {};  // no file manager from a test
        QSignalSpy told(&page, &DfuFaceDlg::status_changed);
        clickPageButton(page, "outputDfuExeBt");
        QVERIFY(waitForWorker(page, 20000));
        QStringList texts;
        for (const QList<QVariant>& args : told)
            texts << args.at(0).toString();
        const QString written =
            QFileInfo(
                fx->path(QString::fromStdString(updater_export::withExecutableSuffix("KELTODfu"))))
                .absoluteFilePath();
        QCOMPARE(texts, (QStringList{QStringLiteral("Writing the updater: ") + written, "Ready"}));
    }

    void failure_data() {
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<QString>("device");  // "-": none on the bus
        // Lines from the first that differs from a successful Chinese update.
        QTest::addColumn<int>("sameUntil");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<bool>("workerRan");

        QTest::addRow("no image") << 0 << QString() << 0
                                  << QStringList{QString::fromUtf8(
                                         u8"未加载程序文件，请先加载程序文件！")}
                                  << false;
        QTest::addRow("no device") << 3000 << QStringLiteral("-") << 0
                                   << QStringList{QString::fromUtf8(
                                          u8"未选择 USB 设备，请先连接 USB 设备并选择 USB 设备！")}
                                   << false;
        QTest::addRow("device that never answers")
            << 3000 << QStringLiteral("kind=plain") << 2
            << QStringList{QString::fromUtf8(
                               u8": => 打开失败，USB 设备被占用或不存在。 (t) @c80000"),
                           QString::fromUtf8(u8": = => 没有设备应答连接检查 @646464"),
                           QString::fromUtf8(u8"2.关闭 USB 连接 @646464"),
                           QString::fromUtf8(u8"3.升级失败 @c80000")}
            << true;
        QTest::addRow("start not answered")
            << 3000 << QStringLiteral("drop=02") << 11
            << QStringList{QString::fromUtf8(u8": => 发送失败 (t) @c80000"),
                           QString::fromUtf8(u8"6.退出固件升级模式 @fa6400"),
                           QString::fromUtf8(u8": => 成功 (t) @00c800"),
                           QString::fromUtf8(u8"7.升级失败 @c80000"),
                           QString::fromUtf8(u8"8.关闭 USB 连接 @646464")}
            << true;
        QTest::addRow("wrong sector acknowledged")
            << 3000 << QStringLiteral("bad-sector=1") << 14
            << QStringList{QString::fromUtf8(u8": => 失败 (t) @c80000"),
                           QString::fromUtf8(
                               u8": => 固件总大小：0x00000BB8 下载失败位置: 0x0000022E"),
                           QString::fromUtf8(u8"7.退出固件升级模式 @fa6400"),
                           QString::fromUtf8(u8": => 成功 (t) @00c800"),
                           QString::fromUtf8(u8"8.升级失败 @c80000"),
                           QString::fromUtf8(u8"9.关闭 USB 连接 @646464")}
            << true;
        // The device's answer to the verification names another CRC-32.
        QTest::addRow("wrong CRC")
            << 3000 << QStringLiteral("bad-crc=1") << 14
            << QStringList{QString::fromUtf8(u8": => 成功 (t) @00c800"),
                           QString::fromUtf8(u8"7.下载完成，校验结果 @ee9a00"),
                           QString::fromUtf8(u8": => 发送成功 (t) @00c800"),
                           QString::fromUtf8(u8": => 设备的 CRC-32 与固件的不一致 (t) @c80000"),
                           QString::fromUtf8(u8"8.退出固件升级模式 @fa6400"),
                           QString::fromUtf8(u8": => 成功 (t) @00c800"),
                           QString::fromUtf8(u8"9.升级失败 @c80000"),
                           QString::fromUtf8(u8"10.关闭 USB 连接 @646464")}
            << true;
        // Back at its port with its old firmware: the wait ends at once and says so.
        QTest::addRow("restarted device keeps the old version")
            << 3000 << QStringLiteral("restart=old-version") << 14
            << QStringList{QString::fromUtf8(u8": => 成功 (t) @00c800"),
                           QString::fromUtf8(u8"7.下载完成，校验结果 @ee9a00"),
                           QString::fromUtf8(u8": => 发送成功 (t) @00c800"),
                           QString::fromUtf8(u8": => 执行成功 (t) @00c800"),
                           QString::fromUtf8(u8"8.重启设备 @96cdcd"),
                           QString::fromUtf8(u8": => 成功 (t) @00c800"),
                           QString::fromUtf8(u8"9.等待设备初始化 ... @ff6400"),
                           QString::fromUtf8(u8": => 设备已重启，但固件仍为 1.0.0+0 (t) @c80000"),
                           QString::fromUtf8(u8"10.升级失败 @c80000"),
                           QString::fromUtf8(u8"11.关闭 USB 连接 @646464")}
            << true;
    }

    void failure() {
        QFETCH(int, imageSize);
        QFETCH(QString, device);
        QFETCH(int, sameUntil);
        QFETCH(QStringList, tail);
        QFETCH(bool, workerRan);
        const int id = device == "-" ? -1 : PageFixture::addDevice(device);
        DfuFaceDlg& page = showPage(LGM_CN, imageSize);
        const QString opened = id < 0 ? QString() : openedInterfaceLine(page, id);

        clickPageButton(page, kStart);
        QCOMPARE(page.workerBusy(), workerRan);
        QVERIFY(waitForWorker(page, 25000));

        QStringList log = lines(kCnUntilDownload).mid(0, sameUntil);
        log << tail;
        if (id >= 0)
            log = withOpenedInterface(log, opened);
        QCOMPARE(logLines(page.logView()), log);
        QVERIFY(page.runState() != FaceRunState::Updating);
        QCOMPARE(pageButton(page, kStart)->text(), QString::fromUtf8(u8"开始升级"));
        QVERIFY(pageButton(page, "getVersionBt")->isEnabled());
        if (!workerRan) {
            QCOMPARE(page.updateStatus(), 0);
            QCOMPARE(page.updateRetLabel()->text(), QString());
            if (id >= 0)
                QCOMPARE(simBus().view(id).frames_total, uint64_t(0));
            return;
        }
        QCOMPARE(page.updateStatus(), -1);
        QCOMPARE(page.updateRetLabel()->text(), QString::fromUtf8(u8"升级失败"));
        QCOMPARE(page.updateRetLabel()->palette().color(QPalette::WindowText), QColor(200, 0, 0));
        QVERIFY(page.progressBar()->value() < 100);
    }

    // The stop is a click on the same button while the download runs: the
    // page answers at once, the stop lines are the run's last (the stop, the
    // close the worker still makes, where the bar was), the bar is reset and
    // the result line says where it stopped; the worker still leaves DFU
    // mode and closes, unseen.
    void stopDuringDownload_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("until");  // the log up to the download's title
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stopLines");  // the stop and the close, '|' between
        QTest::addColumn<QString>("stoppedAt");  // %1 the percent
        QTest::addColumn<QString>("result");     // %1 the percent
        QTest::addRow("Chinese") << int(LGM_CN) << lines(kCnUntilDownload)
                                 << QString::fromUtf8(u8"开始升级")
                                 << QString::fromUtf8(
                                        u8"7.停止升级 @c80000|8.关闭 USB 连接 @646464")
                                 << QString::fromUtf8(u8"升级已停止（停在 %1%）")
                                 << QString::fromUtf8(u8"升级已停止（%1%）");
        QTest::addRow("English") << int(LGM_EN) << lines(kEnUntilDownload)
                                 << QStringLiteral("Start Upgrade")
                                 << QStringLiteral("7.Stop Upgrade @c80000|8.Close USB @646464")
                                 << QStringLiteral("Upgrade stopped at %1 %")
                                 << QStringLiteral("Stopped at %1 %");
    }

    void stopDuringDownload() {
        QFETCH(int, language);
        QFETCH(QStringList, until);
        QFETCH(QString, start);
        QFETCH(QString, stopLines);
        QFETCH(QString, stoppedAt);
        QFETCH(QString, result);
        const int id = PageFixture::addDevice(QStringLiteral("ack-delay=100"));
        DfuFaceDlg& page = showPage(language, 16 * 1024);  // 64 sectors: some seconds
        const QString opened = openedInterfaceLine(page, id);
        clickPageButton(page, kStart);
        QTRY_VERIFY_WITH_TIMEOUT(page.progressBar()->value() >= 15, 15000);
        QVERIFY(page.workerBusy());
        clickPageButton(page, kStart);
        QVERIFY(!page.workerBusy());
        QCOMPARE(page.runState(), FaceRunState::Idle);
        QCOMPARE(pageButton(page, kStart)->text(), start);
        QVERIFY(pageButton(page, "getVersionBt")->isEnabled());
        QCOMPARE(page.progressBar()->value(), 0);
        QCOMPARE(page.updateStatus(), -2);
        // Where the bar stood: the result line and the log's last line agree.
        const QStringList around = result.split(QStringLiteral("%1"));
        const QRegularExpressionMatch at =
            QRegularExpression('^' + QRegularExpression::escape(around.first()) +
                               QStringLiteral("(\\d+)") +
                               QRegularExpression::escape(around.last()) + '$')
                .match(page.updateRetLabel()->text());
        QVERIFY2(at.hasMatch(), qPrintable(page.updateRetLabel()->text()));
        const int percent = at.captured(1).toInt();
        QVERIFY2(percent >= 15 && percent < 98, qPrintable(at.captured(1)));
        QCOMPARE(page.updateRetLabel()->text(), result.arg(percent));

        QTRY_VERIFY_WITH_TIMEOUT(simBus().view(id).mouse_enabled, 10000);  // out of DFU mode again
        QTest::qWait(300);
        QStringList log = until;
        log << stopLines.split('|') << stoppedAt.arg(percent);
        QCOMPARE(logLines(page.logView()), withOpenedInterface(log, opened));
        QCOMPARE(logColourOf(page.logView(), stoppedAt.arg(percent)), QColor(100, 100, 100));
        QCOMPARE(page.progressBar()->value(), 0);
        const SimDeviceView v = simBus().view(id);
        QCOMPARE(v.restarts, 0);
        const uint64_t frames = v.frames_total;
        QTest::qWait(300);
        QCOMPARE(simBus().view(id).frames_total, frames);
    }

    // A stop while the page waits for the restarted device (which never
    // comes back) answers at once, from the window thread: the stop lines
    // are the last and name the wait, the controls are idle, and the next
    // operation runs.
    void stopDuringTheRestartWait_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("waitLine");
        QTest::addColumn<QString>("stopLine");
        QTest::addColumn<QString>("closeLine");
        QTest::addColumn<QString>("stoppedLine");
        QTest::addColumn<QString>("result");
        QTest::addRow("Chinese") << int(LGM_CN) << QString::fromUtf8(u8"等待设备初始化 ...")
                                 << QString::fromUtf8(u8"10.停止升级 @c80000")
                                 << QString::fromUtf8(u8"11.关闭 USB 连接 @646464")
                                 << QString::fromUtf8(u8"升级已停止（在等待设备初始化时）")
                                 << QString::fromUtf8(u8"升级已在等待设备时停止");
        QTest::addRow("English") << int(LGM_EN)
                                 << QStringLiteral("Wait for device initialization ...")
                                 << QStringLiteral("10.Stop Upgrade @c80000")
                                 << QStringLiteral("11.Close USB @646464")
                                 << QStringLiteral("Upgrade stopped while waiting for the device")
                                 << QStringLiteral("Stopped while waiting");
    }

    void stopDuringTheRestartWait() {
        QFETCH(int, language);
        QFETCH(QString, waitLine);
        QFETCH(QString, stopLine);
        QFETCH(QString, closeLine);
        QFETCH(QString, stoppedLine);
        QFETCH(QString, result);
        PageFixture::addDevice(QStringLiteral("restart=never"));
        DfuFaceDlg& page = showPage(language, 3000);
        clickPageButton(page, kStart);
        QTRY_VERIFY_WITH_TIMEOUT(page.logView()->toPlainText().contains(waitLine), 20000);
        QTest::qWait(300);
        QVERIFY(page.workerBusy());

        clickPageButton(page, kStart);
        QVERIFY(!page.workerBusy());
        QCOMPARE(page.runState(), FaceRunState::Idle);
        QVERIFY(pageButton(page, "getVersionBt")->isEnabled());
        QCOMPARE(page.progressBar()->value(), 0);
        QCOMPARE(page.updateStatus(), -2);
        // The bar counted the wait from zero: the result names the wait, not its percent.
        QCOMPARE(page.updateRetLabel()->text(), result);
        const QStringList ending{stopLine, closeLine, stoppedLine};
        QCOMPARE(logLines(page.logView()).mid(logLines(page.logView()).size() - 3), ending);
        QCOMPARE(logColourOf(page.logView(), stoppedLine), QColor(100, 100, 100));
        // Nothing of the stopped run follows its stop lines.
        QTest::qWait(1500);
        QCOMPARE(logLines(page.logView()).mid(logLines(page.logView()).size() - 3), ending);

        // The next operation is not refused: it joins the stopped worker first.
        clickPageButton(page, "getVersionBt");
        QVERIFY(page.workerBusy());
        QVERIFY(waitForWorker(page, 20000));
        const QString stopWord = stopLine.mid(stopLine.indexOf('.') + 1).left(4);
        QVERIFY(!page.logView()->toPlainText().contains(stopWord));
    }

    // Settings the engine refuses before anything is sent end the run as any
    // failed step does: the reason in the page's language, the result line,
    // the controls back.
    void refusedRunEnds_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("result");
        QTest::addRow("Chinese") << int(LGM_CN)
                                 << QString::fromUtf8(u8"设置无效：传输间隔 -5 ms 不能为负数")
                                 << QString::fromUtf8(u8"升级失败");
        QTest::addRow("English")
            << int(LGM_EN)
            << QStringLiteral("Invalid settings: the transfer interval -5 ms cannot be negative")
            << QStringLiteral("Upgrade Fail");
    }

    void refusedRunEnds() {
        QFETCH(int, language);
        QFETCH(QString, reason);
        QFETCH(QString, result);
        const int id = PageFixture::addDevice(QString());
        gol.face_cfg->setIntCfg(cfg::DFU_TRANS_WAIT, -5);
        DfuFaceDlg& page = showPage(language, 3000);
        clickPageButton(page, kStart);
        QVERIFY(waitForWorker(page, 10000));
        QCOMPARE(page.runState(), FaceRunState::Idle);
        QVERIFY(pageButton(page, kStart)->isEnabled());
        QVERIFY(pageButton(page, "getVersionBt")->isEnabled());
        QCOMPARE(page.updateStatus(), -1);
        QCOMPARE(page.updateRetLabel()->text(), result);
        const QString log = page.logView()->toPlainText();
        QVERIFY2(log.contains(reason), qPrintable(log));
        QVERIFY2(log.contains(result), qPrintable(log));
        QCOMPARE(simBus().view(id).frames_total, uint64_t(0));
    }

    // The remembered device stays silent; the other one answers, is updated
    // and becomes the page's selected device.
    void silentSelectedDeviceGivesWayToAnother() {
        const int silent = PageFixture::addDevice(QStringLiteral("kind=plain,product=Alpha"));
        const int other = PageFixture::addDevice(QStringLiteral("product=Beta"));
        DfuFaceDlg& page = showPage(LGM_CN, 1000);
        auto* box = page.findChild<QComboBox*>(QStringLiteral("usbDeviceCBox"));
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(page.settings().usb_device.contains("Alpha"));

        clickPageButton(page, kStart);
        QVERIFY(waitForWorker(page, 20000));
        QCOMPARE(page.updateStatus(), 1);
        QCOMPARE(box->currentIndex(), 1);
        QVERIFY(page.settings().usb_device.contains("Beta"));
        QCOMPARE(page.settings().usb_device, box->currentText());
        QCOMPARE(simBus().view(other).app_version, kImageVersion);
        QCOMPARE(simBus().view(silent).frames_total, uint64_t(1));  // one connection check
        // The log names the interface that was opened, not the one selected.
        const QStringList log = logLines(page.logView());
        QVERIFY2(log.contains(QStringLiteral(": = => %1 (port %2, %3) @646464")
                                  .arg(box->itemText(1),
                                       QString::fromStdString(simBus().view(other).port),
                                       QString::fromStdString(simBus().view(other).path))),
                 qPrintable(log.join('\n')));
        QVERIFY(!log.join('\n').contains(QString::fromStdString(simBus().view(silent).path) + ')'));
    }
};

QTEST_MAIN(DfuFaceUpdateTest)
#include "dfu_face_update_test.moc"
