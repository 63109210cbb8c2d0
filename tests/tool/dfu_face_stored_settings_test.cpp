// Settings opened from a configuration file hold values the page's fields
// would never let through: an update, an export or a device function that
// uses one is refused with the reason before anything is sent or written.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "dfu_face_dlg.h"
#include "gol.h"
#include "language_control.h"
#include "main_dlg.h"
#include "page_fixture.h"
#include "sim_bus.h"
#include "text_ids.h"

class DfuFaceStoredSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

    // The page in `language` with an image loaded and the settings of
    // `configLine` opened from a configuration file.
    DfuFaceDlg& showPage(int language, const QString& configLine) {
        DfuFaceDlg& page = fx->startShown(language);
        page.show_in_folder = [](const QString&) {};  // no file manager from a test
        if (!page.loadProgramFile(fx->writeImage("fw.bin", 600), false))
            qFatal("image not loaded");
        QFile f(fx->path(QStringLiteral("stored.ini")));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("no configuration file");
        f.write(configLine.toUtf8() + '\n');
        f.close();
        if (page.openFromConfigFile(f.fileName()) != 1)
            qFatal("configuration not opened");
        return page;
    }

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    void outOfRangeValueRefusesWhatUsesIt_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reason");  // empty: the operation runs
        const int en = LGM_EN;
        const QString start = QStringLiteral("startUpdateBt");
        const QString exportBt = QStringLiteral("outputDfuExeBt");
        const QString versions = QStringLiteral("getVersionBt");
        QTest::addRow("interval 99999, update")
            << en << "DFU_TRANS_WAIT=99999" << start
            << "Invalid settings: Minimum interval 99999 ms is outside 0 ms to 1000 ms";
        QTest::addRow("interval 99999, update, Chinese")
            << int(LGM_CN) << "DFU_TRANS_WAIT=99999" << start
            << QString::fromUtf8(u8"设置无效：通信最小间隔 99999 ms 超出 0 ms 到 1000 ms 的范围");
        QTest::addRow("interval 1001, export")
            << en << "DFU_TRANS_WAIT=1001" << exportBt
            << "Invalid settings: Minimum interval 1001 ms is outside 0 ms to 1000 ms";
        QTest::addRow("buffer 2048, update")
            << en << "DFU_BUUF_SIZE=2048" << start
            << "Invalid settings: Device buffer size 2048 Bytes is outside 128 Bytes to 1024 Bytes";
        QTest::addRow("buffer 0, update")
            << en << "DFU_BUUF_SIZE=0" << start
            << "Invalid settings: Device buffer size 0 Bytes is outside 128 Bytes to 1024 Bytes";
        QTest::addRow("buffer 100, export")
            << en << "DFU_BUUF_SIZE=100" << exportBt
            << "Invalid settings: Device buffer size 100 Bytes is outside 128 Bytes to 1024 Bytes";
        QTest::addRow("vendor 70000, versions")
            << en << "USB_VID=70000" << versions
            << "Invalid settings: USB VID 0x11170 is outside 0x0000 to 0xFFFF";
        QTest::addRow("product -1, restart")
            << en << "USB_PID=-1"
            << "restartDeviceBt"
            << "Invalid settings: USB PID -0x0001 is outside 0x0000 to 0xFFFF";
        QTest::addRow("vendor 65536, boot mode")
            << en << "USB_VID=65536"
            << "inBootButton"
            << "Invalid settings: USB VID 0x10000 is outside 0x0000 to 0xFFFF";
        QTest::addRow("product 70000, export")
            << en << "USB_PID=70000" << exportBt
            << "Invalid settings: USB PID 0x11170 is outside 0x0000 to 0xFFFF";
        // A device function sends no image: the transfer settings do not stop it.
        QTest::addRow("interval 99999, versions") << en << "DFU_TRANS_WAIT=99999" << versions << "";
        QTest::addRow("buffer 4096, versions") << en << "DFU_BUUF_SIZE=4096" << versions << "";
        QTest::addRow("interval 1000, export") << en << "DFU_TRANS_WAIT=1000" << exportBt << "";
    }

    void outOfRangeValueRefusesWhatUsesIt() {
        QFETCH(int, language);
        QFETCH(QString, stored);
        QFETCH(QString, button);
        QFETCH(QString, reason);
        const int id = PageFixture::addDevice(QString());
        DfuFaceDlg& page = showPage(language, stored);
        const QString exported = fx->path(QStringLiteral("KELTODfu"));

        clickPageButton(page, qPrintable(button));
        if (reason.isEmpty()) {
            QVERIFY(waitForWorker(page, 20000));
            if (button == QLatin1String("outputDfuExeBt"))
                QVERIFY(QFile::exists(exported));
            else
                QVERIFY(simBus().view(id).frames_total > 0);
            return;
        }
        const bool started = page.workerBusy();
        QTest::qWait(300);  // a worker that did start has reached the device by now
        QCOMPARE(simBus().view(id).frames_total, uint64_t(0));
        QVERIFY(!QFile::exists(exported));
        QVERIFY(!started);  // refused before any worker starts
        const QString log = page.logView()->toPlainText();
        QVERIFY2(log.contains(reason), qPrintable(log));
        QCOMPARE(logColourOf(page.logView(), reason), QColor(200, 0, 0));
        for (const char* name :
             {"startUpdateBt", "getVersionBt", "outputDfuExeBt", "restartDeviceBt"})
            QVERIFY2(pageButton(page, name)->isEnabled(), name);
        if (button == QLatin1String("startUpdateBt")) {
            // As any refused update ends: the failed result, the bar at 0.
            QCOMPARE(page.updateStatus(), -1);
            QCOMPARE(page.updateRetLabel()->text(), gol.str(txt::DFU_UPDATE_FAIL_STR));
            QVERIFY(log.contains(gol.str(txt::DFU_UPDATE_FAIL_STR)));
            QCOMPARE(page.progressBar()->value(), 0);
            QCOMPARE(page.runState(), FaceRunState::Idle);
        }
    }

    // A stored identifier outside the field's range is shown as the log
    // names it when a run refuses it (the field's label carries the "0x"):
    // never as the 64-bit two's complement of a negative number.
    void storedIdentifierShownAsTheLogNamesIt_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        QTest::addRow("product -1") << "USB_PID=-1"
                                    << "usbPidLineEdit"
                                    << "-0001";
        QTest::addRow("vendor 70000") << "USB_VID=70000"
                                      << "usbVidLineEdit"
                                      << "11170";
        QTest::addRow("vendor -70000") << "USB_VID=-70000"
                                       << "usbVidLineEdit"
                                       << "-11170";
        QTest::addRow("product, lowest number") << "USB_PID=-2147483648"
                                                << "usbPidLineEdit"
                                                << "-80000000";
    }

    void storedIdentifierShownAsTheLogNamesIt() {
        QFETCH(QString, stored);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        PageFixture::addDevice(QString());
        DfuFaceDlg& page = showPage(LGM_EN, stored);
        auto* edit = page.findChild<QLineEdit*>(field);
        QVERIFY(edit);
        QCOMPARE(edit->text(), shown);

        clickPageButton(page, "getVersionBt");
        const QString named = shown.startsWith('-') ? "-0x" + shown.mid(1) : "0x" + shown;
        const QString log = page.logView()->toPlainText();
        QVERIFY2(log.contains(' ' + named + QStringLiteral(" is outside 0x0000 to 0xFFFF")),
                 qPrintable(log));
        // Finishing the edit as it stands keeps the value shown, still refused.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), shown);
        QVERIFY(!page.settings().issuesFor(FaceOperation::DeviceFunction).empty());
    }

    // The field shows the stored value, not a corrected one that would not be
    // the value refused.
    void storedBufferShownAsStored() {
        DfuFaceDlg& page = showPage(LGM_EN, QStringLiteral("DFU_BUUF_SIZE=0"));
        auto* box = page.findChild<QComboBox*>(QStringLiteral("devBuffSizeCBox"));
        QVERIFY(box);
        QCOMPARE(box->currentText(), QStringLiteral("0"));
        box->setCurrentIndex(box->findText(QStringLiteral("256")));  // the user's choice
        QCOMPARE(page.settings().device_buff_size, 256);
        QVERIFY(page.settings().issuesFor(FaceOperation::Update).empty());
    }
};

QTEST_MAIN(DfuFaceStoredSettingsTest)
#include "dfu_face_stored_settings_test.moc"
