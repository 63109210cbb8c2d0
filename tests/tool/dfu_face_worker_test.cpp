// The DFU page and a worker it no longer waits for: a stop wait that ends
// while the worker still runs, and a closing window that abandons the worker.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <thread>

#include "dfu_face_dlg.h"
#include "gol.h"
#include "language_control.h"
#include "main_dlg.h"
#include "page_fixture.h"
#include "sim_bus.h"

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

class DfuFaceWorkerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

    DfuFaceDlg& showPage(int imageSize) {
        DfuFaceDlg& page = fx->startShown(LGM_CN);
        if (!page.loadProgramFile(fx->writeImage("fw.bin", imageSize), false))
            qFatal("image not loaded");
        return page;
    }

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    // Forty silent devices keep the worker in its two open rounds (200 ms per
    // device each) for about sixteen seconds. The stop does not wait for it:
    // the page is idle at once, nothing of the stopped run follows the stop
    // line, and the next operation gives the stopped worker up and runs.
    void stopDuringTheOpenRoundsAnswersAtOnce() {
        std::vector<int> silent;
        for (int i = 0; i < 40; ++i)
            silent.push_back(
                PageFixture::addDevice(QStringLiteral("kind=plain,serial=S%1").arg(i)));
        DfuFaceDlg& page = showPage(1000);
        clickPageButton(page, "startUpdateBt");
        QTRY_VERIFY(simBus().view(silent[0]).frames_total >= 1);

        clickPageButton(page, "startUpdateBt");
        QVERIFY(!page.workerBusy());
        QCOMPARE(page.runState(), FaceRunState::Idle);
        QCOMPARE(pageButton(page, "startUpdateBt")->text(), u(u8"开始升级"));
        QVERIFY(pageButton(page, "getVersionBt")->isEnabled());
        QCOMPARE(logLines(page.logView()).last(), u(u8"2.停止升级 @c80000"));
        QTest::qWait(1000);
        QCOMPARE(logLines(page.logView()).last(), u(u8"2.停止升级 @c80000"));

        for (int id : silent)
            simBus().unplug(id);
        const int device = PageFixture::addDevice(QStringLiteral("app=1.2.3+4"));
        clickPageButton(page, "getVersionBt");
        QVERIFY(page.workerBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!page.workerBusy(), 10000);
        QTRY_VERIFY(logLines(page.logView()).contains(u(u8"4.关闭 USB 连接 @646464")));
        QVERIFY(page.logView()->toPlainText().contains(u(u8"App 固件版本：01-02-0003-00000004")));
        QVERIFY(!page.logView()->toPlainText().contains(u(u8"升级失败")));
        QCOMPARE(int(simBus().view(device).frames_total), 4);
    }

    // What a run queued before the page abandoned it never shows: the window
    // thread is held while the worker reports, then abandons the run.
    void queuedEventsOfAnAbandonedRunAreDropped() {
        PageFixture::addDevice(QStringLiteral("link-ms=50"));
        DfuFaceDlg& page = showPage(1000);
        clickPageButton(page, "getVersionBt");
        QVERIFY(page.workerBusy());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // events pile up unserved
        page.abandonWorker();
        QVERIFY(!page.workerBusy());
        QTest::qWait(300);
        QCOMPARE(page.logView()->toPlainText(), QString());
        QCOMPARE(page.progressBar()->value(), 0);
        QVERIFY(pageButton(page, "getVersionBt")->isEnabled());
        QVERIFY(pageButton(page, "startUpdateBt")->isEnabled());
    }

    // What a closing window does while the download runs: from then on the
    // device receives nothing and the log gets no further line.
    void abandonedWorkerSendsNothingMore() {
        const int id = PageFixture::addDevice(QStringLiteral("ack-delay=100"));
        DfuFaceDlg& page = showPage(16 * 1024);
        clickPageButton(page, "startUpdateBt");
        QTRY_VERIFY_WITH_TIMEOUT(page.progressBar()->value() >= 15, 15000);
        QVERIFY(page.workerBusy());

        page.abandonWorker();
        const uint64_t frames = simBus().view(id).frames_total;
        QTRY_VERIFY_WITH_TIMEOUT(!page.workerBusy(), 5000);
        QTest::qWait(1200);  // longer than an acknowledgement may take
        QCOMPARE(simBus().view(id).frames_total, frames);
        const QString log = page.logView()->toPlainText();
        QVERIFY2(!log.contains(u(u8"关闭 USB 连接")), qPrintable(log));
        QVERIFY2(!log.contains(u(u8"退出固件升级模式")), qPrintable(log));
        QVERIFY2(!log.contains(u(u8"升级失败")), qPrintable(log));
        QVERIFY(!simBus().view(id).mouse_enabled);  // left in DFU mode, as the process ends
    }
};

QTEST_MAIN(DfuFaceWorkerTest)
#include "dfu_face_worker_test.moc"
