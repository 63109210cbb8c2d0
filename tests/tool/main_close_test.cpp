// The main window ending while the DFU page updates a device on the simulated
// bus: a close asks first and, when told to, stops the update so that the
// device leaves DFU mode; the self-update's hand-over waits for the run.
// Every click and close is made from the window thread.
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
#include "text_ids.h"

namespace {

// One report per millisecond each way: this image keeps the download going
// for seconds.
constexpr int kImageSize = 128 * 1024;
const char* const kDevice = "app=1.0.0+0,link-ms=1";
const Bytes kOldVersion = {1, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

class MainCloseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

    // The window shown in `language` with the image loaded, the update of
    // the one device started and its download under way.
    DfuFaceDlg& startUpdate(int language, int device) {
        DfuFaceDlg& page = fx->startShown(language);
        if (!page.loadProgramFile(fx->writeImage("fw.bin", kImageSize), false))
            qFatal("image not loaded");
        clickPageButton(page, "startUpdateBt");
        QElapsedTimer t;
        t.start();
        while (simBus().view(device).state != SimState::Receiving && t.elapsed() < 20000)
            QTest::qWait(10);
        if (simBus().view(device).state != SimState::Receiving)
            qFatal("the download did not begin");
        return page;
    }

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    // No (or a box closed without an answer) keeps the window and the run:
    // the update goes on to its end.
    void closeDeclinedKeepsTheUpdate_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("answer");  // 0: the box is closed
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("captions");
        QTest::addRow("No, Chinese")
            << int(LGM_CN) << int(QMessageBox::No)
            << QString::fromUtf8(u8"正在升级：停止升级并关闭窗口？")
            << QStringList{QString::fromUtf8(u8"是(Y)"), QString::fromUtf8(u8"否(N)")};
        QTest::addRow("box closed, English")
            << int(LGM_EN) << 0 << QStringLiteral("An update is running: stop it and close?")
            << QStringList{"Yes", "No"};
    }

    void closeDeclinedKeepsTheUpdate() {
        QFETCH(int, language);
        QFETCH(int, answer);
        QFETCH(QString, question);
        const int id = PageFixture::addDevice(QString::fromLatin1(kDevice));
        DfuFaceDlg& page = startUpdate(language, id);
        QStringList captions;
        QString text;
        answerNextBox(answer, &captions, &text);
        QVERIFY(!fx->window().close());
        QCOMPARE(text, question + '|');
        QTEST(captions, "captions");
        QVERIFY(fx->window().isVisible());
        QCOMPARE(page.runState(), FaceRunState::Updating);

        QVERIFY(waitForWorker(page, 120000));
        QCOMPARE(page.updateStatus(), 1);
        QCOMPARE(simBus().view(id).restarts, 1);
        QVERIFY(simBus().view(id).app_version != kOldVersion);
        QVERIFY(simBus().view(id).mouse_enabled);
    }

    // Yes stops the update as the stop button does, and the window closes
    // once the device has left DFU mode: the device works as a mouse again,
    // keeps its firmware and was not restarted.
    void closeConfirmedStopsTheUpdateFirst() {
        const int id = PageFixture::addDevice(QString::fromLatin1(kDevice));
        DfuFaceDlg& page = startUpdate(LGM_EN, id);
        QVERIFY(!simBus().view(id).mouse_enabled);
        answerNextBox(QMessageBox::Yes);
        QVERIFY(fx->window().close());
        QVERIFY(!fx->window().isVisible());
        QVERIFY(!page.workersRunning());
        SimDeviceView v = simBus().view(id);
        QCOMPARE(simStateName(v.state), simStateName(SimState::Normal));
        QVERIFY(v.mouse_enabled);
        QCOMPARE(v.restarts, 0);
        QCOMPARE(v.app_version, kOldVersion);
        // Nothing more reaches the device after the close.
        const uint64_t frames = v.frames_total;
        QTest::qWait(200);
        QCOMPARE(simBus().view(id).frames_total, frames);
        QVERIFY(page.logView()->toPlainText().contains(QStringLiteral("Stop Upgrade")));
    }

    // A close without a running update asks nothing.
    void closeWhileIdleAsksNothing() {
        gol.language->setModel(LGM_EN);
        fx->start();
        fx->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&fx->window()));
        QVERIFY(fx->window().close());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The hand-over to a new version waits until the page's update has
    // ended, says so in the log, and then runs with the device out of DFU
    // mode; without a run it happens at once.
    void handOverWaitsForTheDeviceRun() {
        const int id = PageFixture::addDevice(QString::fromLatin1(kDevice));
        DfuFaceDlg& page = startUpdate(LGM_EN, id);
        MainDlg& window = fx->window();
        int handedOver = 0;
        bool removeOld = false;
        bool busyAtHandOver = true;
        SimState stateAtHandOver = SimState::Gone;
        window.hand_over_action = [&](bool remove) {
            ++handedOver;
            removeOld = remove;
            busyAtHandOver = page.workersRunning();
            stateAtHandOver = simBus().view(id).state;
        };
        window.handOver(true);
        QCOMPARE(handedOver, 0);
        QVERIFY(window.handOverPending());
        QVERIFY2(page.logView()->toPlainText().contains(gol.str(txt::HAND_OVER_WAIT_STR)),
                 qPrintable(page.logView()->toPlainText()));
        QCOMPARE(page.runState(), FaceRunState::Updating);

        QTRY_COMPARE_WITH_TIMEOUT(handedOver, 1, 120000);
        QVERIFY(removeOld);
        QVERIFY(!busyAtHandOver);
        QCOMPARE(simStateName(stateAtHandOver), simStateName(SimState::Normal));
        QVERIFY(!window.handOverPending());
        QCOMPARE(page.updateStatus(), 1);

        window.handOver(false);  // no run now
        QCOMPARE(handedOver, 2);
        QVERIFY(!removeOld);
    }

    // A stopped update still leaves DFU mode: the hand-over waits for that too.
    void handOverWaitsForAStoppedUpdate() {
        const int id =
            PageFixture::addDevice(QString::fromLatin1(kDevice) + QStringLiteral(",ack-delay=300"));
        DfuFaceDlg& page = startUpdate(LGM_EN, id);
        MainDlg& window = fx->window();
        bool mouseAtHandOver = false;
        int handedOver = 0;
        window.hand_over_action = [&](bool) {
            ++handedOver;
            mouseAtHandOver = simBus().view(id).mouse_enabled;
        };
        clickPageButton(page, "startUpdateBt");  // the stop
        QCOMPARE(page.runState(), FaceRunState::Idle);
        window.handOver(false);
        QTRY_COMPARE_WITH_TIMEOUT(handedOver, 1, 30000);
        QVERIFY(mouseAtHandOver);
    }
};

QTEST_MAIN(MainCloseTest)
#include "main_close_test.moc"
