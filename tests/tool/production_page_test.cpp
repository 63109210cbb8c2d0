// The production page on the simulated bus of this process, driven from the
// window thread: plug-ins with Auto on, failures and current devices on their
// tiles, the record file, a stop during the download, and the questions
// before a page switch or a close while updates run.
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <functional>

#include "dfu_face_dlg.h"
#include "face_log_lines.h"
#include "gol.h"
#include "config_keys.h"
#include "face_config.h"
#include "main_dlg.h"
#include "page_fixture.h"
#include "production_page.h"
#include "sim_bus.h"
#include "text_ids.h"

namespace {

// Serves the window's events until `done` holds; false after a minute.
bool serveUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

QStringList recordLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int countContaining(const QStringList& lines, const QString& text) {
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

}  // namespace

class ProductionPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PageFixture> fx;
    QString record;

    // The window in `language` on the production page, with an image of
    // version 1.2.3+4 and a record file.
    ProductionPage& open(int language = LGM_EN) {
        fx = std::make_unique<PageFixture>();
        ImageLayout layout;
        layout.major = 1;
        layout.minor = 2;
        layout.revision = 3;
        layout.build = 4;
        gol.face_cfg->setStrCfg(cfg::DFU_FILE_PATH, fx->writeImage("firmware.bin", 20000, layout));
        fx->startShown(language);
        fx->window().pageTabs()->setCurrentIndex(MainDlg::PRODUCTION_PAGE);
        ProductionPage& page = *fx->window().productionPage();
        record = fx->path("record.jsonl");
        if (!page.setRecordFile(record))
            qFatal("record file refused");
        return page;
    }

    static bool dfuModeLeft(int id) {
        const SimDeviceView v = simBus().view(id);
        return v.state == SimState::Normal;
    }

private slots:
    void cleanup() { fx.reset(); }

    void autoUpdatesEachPlugInOnce() {
        ProductionPage& page = open();
        page.setAuto(true);
        const int fresh = PageFixture::addDevice("app=1.0.0+0,serial=A1");
        const int failing = PageFixture::addDevice("app=1.0.0+0,serial=B2,bad-crc=1");
        const int current = PageFixture::addDevice("app=1.2.3+4,serial=C3");
        QVERIFY(serveUntil([&] {
            return page.updatedCount() == 1 && page.failedCount() == 1 &&
                   page.currentCount() == 1 && !page.runsGoing();
        }));
        // Its own restart is no plug-in: a few more looks start nothing.
        for (int i = 0; i < 5; ++i)
            page.look();
        QVERIFY(!page.runsGoing());
        QCOMPARE(simBus().view(fresh).restarts, 1);
        QCOMPARE(simBus().view(current).restarts, 0);
        QVERIFY(dfuModeLeft(current) && dfuModeLeft(failing));

        ProductionTile* failed = page.tileAt(simBus().view(failing).port);
        QVERIFY(failed);
        QCOMPARE(failed->state(), ProductionTile::State::Failed);
        const QString finish = gol.str(faceStepTitleId(EngineStep::Finish));
        QVERIFY2(failed->resultText().contains(finish), qPrintable(failed->resultText()));
        QVERIFY2(failed->resultText().contains(gol.str(txt::DFU_CRC_MISMATCH_STR)),
                 qPrintable(failed->resultText()));
        // The log of that device's run opens from its tile.
        QVERIFY(failed->logButton()->isEnabled());
        QTest::mouseClick(failed->logButton(), Qt::LeftButton);
        auto* log = fx->window().findChild<QPlainTextEdit*>(QStringLiteral("prodLogView"));
        QVERIFY(log);
        QVERIFY(log->toPlainText().contains(gol.str(txt::DFU_CRC_MISMATCH_STR)));
        QCOMPARE(page.tileAt(simBus().view(current).port)->state(),
                 ProductionTile::State::Current);

        // A board unplugged and plugged in again is a new plug-in; the
        // failed tile keeps its result meanwhile.
        const std::string port = simBus().view(fresh).port;
        QVERIFY(page.tileAt(port));
        simBus().unplug(fresh);
        QVERIFY(serveUntil([&] { return page.tileAt(port) == nullptr; }));
        QCOMPARE(failed->state(), ProductionTile::State::Failed);
        simBus().plug(fresh);
        // It runs the image now: its new run finds it current and writes nothing.
        QVERIFY(serveUntil([&] { return page.currentCount() == 2 && !page.runsGoing(); }));
        QCOMPARE(page.updatedCount(), 1);
        QCOMPARE(simBus().view(fresh).restarts, 1);

        // One line per run, as the command line writes it.
        const QStringList lines = recordLines(record);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(countContaining(lines, QStringLiteral("\"result\": \"success\"")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("\"result\": \"failure\"")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("\"result\": \"skipped\"")), 2);
        QCOMPARE(countContaining(lines, QStringLiteral("\"reason\": \"already runs 1.2.3+4\"")), 2);
        QCOMPARE(countContaining(lines, QStringLiteral("\"serial\": \"A1\"")), 2);

        page.resetCounters();
        QCOMPARE(page.updatedCount() + page.failedCount() + page.currentCount(), 0);
    }

    void refusedImageIsRefusedWithItsReason() {
        ProductionPage& page = open();
        PageFixture::addDevice("app=1.0.0+0");
        // Too many sectors for the engine: the DFU page's reason, and no run.
        gol.face_cfg->setIntCfg(cfg::DFU_BUUF_SIZE, 0);
        fx->page().initData();
        QVERIFY(!page.startAll());
        QVERIFY(!page.messageText().isEmpty());
        QVERIFY(!page.runsGoing());
        QCOMPARE(recordLines(record).size(), 0);
    }

    void stopLeavesDfuModeEverywhere() {
        ProductionPage& page = open();
        // Slow acknowledgements: the download still goes when the stop comes
        // (a stop once the restart went out waits for the device instead).
        const int a = PageFixture::addDevice("app=1.0.0+0,ack-delay=200");
        const int b = PageFixture::addDevice("app=1.0.0+0,ack-delay=200");
        page.look();
        QVERIFY(page.startAll());
        QVERIFY(serveUntil([&] {
            for (ProductionTile* t : page.tiles())
                if (t->progressBar()->value() < 10)
                    return false;
            return true;
        }));
        page.stopAll();
        QVERIFY(serveUntil([&] { return !page.runsGoing(); }));
        QVERIFY(dfuModeLeft(a) && dfuModeLeft(b));
        for (ProductionTile* t : page.tiles())
            QCOMPARE(t->state(), ProductionTile::State::Stopped);
        QCOMPARE(countContaining(recordLines(record), QStringLiteral("\"result\": \"stopped\"")), 2);
        QCOMPARE(page.updatedCount() + page.failedCount(), 0);
    }

    void switchOrCloseDuringRunsAsksFirst_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("switch") << false;
        QTest::newRow("close") << true;
    }

    void switchOrCloseDuringRunsAsksFirst() {
        QFETCH(bool, close);
        ProductionPage& page = open();
        const int a = PageFixture::addDevice("app=1.0.0+0,ack-delay=200");
        const int b = PageFixture::addDevice("app=1.0.0+0,ack-delay=200");
        page.look();
        QVERIFY(page.startAll());
        QVERIFY(serveUntil([&] { return simBus().view(a).state == SimState::Receiving &&
                                        simBus().view(b).state == SimState::Receiving; }));
        auto attempt = [&] {
            if (close)
                fx->window().close();
            else
                fx->window().pageTabs()->setCurrentIndex(MainDlg::DFU_PAGE);
        };
        // No: the runs go on, on the same page.
        answerNextBox(QMessageBox::No);
        attempt();
        QVERIFY(page.runsGoing());
        QCOMPARE(fx->window().pageTabs()->currentIndex(), int(MainDlg::PRODUCTION_PAGE));
        QVERIFY(fx->window().isVisible());
        // Yes: every run stops in order and leaves DFU mode first.
        answerNextBox(QMessageBox::Yes);
        attempt();
        QVERIFY(!page.runsGoing());
        QVERIFY(dfuModeLeft(a) && dfuModeLeft(b));
        const QStringList lines = recordLines(record);
        QVERIFY2(countContaining(lines, QStringLiteral("\"result\": \"stopped\"")) == 2,
                 qPrintable(lines.join('\n')));
        if (!close)
            QCOMPARE(fx->window().pageTabs()->currentIndex(), int(MainDlg::DFU_PAGE));
    }

    // The hand-over to a new version stops the page's runs in order (Auto
    // off, DFU mode left) and happens only once none runs.
    void handOverWaitsForTheRuns() {
        ProductionPage& page = open();
        const int a = PageFixture::addDevice("app=1.0.0+0,ack-delay=200");
        page.look();
        page.setAuto(true);
        QVERIFY(serveUntil([&] { return simBus().view(a).state == SimState::Receiving; }));
        int handedOver = 0;
        bool busyAtHandOver = true;
        fx->window().hand_over_action = [&](bool) {
            ++handedOver;
            busyAtHandOver = page.runsGoing();
        };
        fx->window().handOver(true);
        QVERIFY(!page.autoOn());
        QVERIFY(serveUntil([&] { return handedOver == 1; }));
        QVERIFY(!busyAtHandOver);
        QVERIFY(dfuModeLeft(a));
    }
};

QTEST_MAIN(ProductionPageTest)
#include "production_page_test.moc"
