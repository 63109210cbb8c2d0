// The DFU page's log view: lines from the window thread and from a worker,
// numbering, colours, clearing and the log start.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTextBlock>
#include <QtTest>

#include <thread>

#include "dfu_face_dlg.h"
#include "face_run.h"
#include "gol.h"
#include "page_fixture.h"
#include "text_ids.h"

namespace {

// Format of the character at `offset` within block `block`.
QTextCharFormat formatAt(QPlainTextEdit* view, int block, int offset) {
    QTextCursor c(view->document()->findBlockByNumber(block));
    c.setPosition(c.position() + offset + 1);
    return c.charFormat();
}

QColor colourAt(QPlainTextEdit* view, int block, int offset) {
    return formatAt(view, block, offset).foreground().color();
}

}  // namespace

class DfuFaceLogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    void lineWithClearLeavesOnlyThatLine() {
        DfuFaceDlg& page = fx->start();
        page.printLogView(QStringLiteral("one"));
        page.printLogView(QStringLiteral("two"));
        page.printLogView(QStringLiteral("<font color=#00c800>only</font>"), true);
        QCOMPARE(page.logView()->toPlainText(), QStringLiteral("only"));
        QCOMPARE(page.logView()->document()->blockCount(), 1);
    }

    void workerLinesArriveInOrderWithNumbers() {
        DfuFaceDlg& page = fx->start();
        page.progressUpdatedView(55);
        QTRY_COMPARE(page.progressBar()->value(), 55);
        std::thread worker([&page] {
            page.setStartTime(false);
            page.logViewUpdate(QStringLiteral("Open USB"), QColor(178, 34, 34), false, false, 1);
            page.logViewUpdate(QStringLiteral("Success"), QColor(0, 200, 0), false, false, 2, 1);
            page.logViewUpdate(QStringLiteral("deeper"), QColor(0, 0, 0), false, false, 3);
            page.logViewUpdate(QStringLiteral("Next step"), QColor(0, 0, 0), false, false, 1);
        });
        worker.join();
        QTRY_COMPARE(page.logView()->document()->blockCount(), 5);
        const QStringList lines = page.logView()->toPlainText().split('\n');
        QCOMPARE(lines[0], QString());  // the log start without date: an empty first line
        QCOMPARE(lines[1], QStringLiteral("1.Open USB"));
        QVERIFY2(QRegularExpression(QStringLiteral("^: => Success \\(0\\.\\d{3}s\\)$"))
                     .match(lines[2])
                     .hasMatch(),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], QStringLiteral(": = => deeper"));
        QCOMPARE(lines[4], QStringLiteral("2.Next step"));
        QCOMPARE(page.log_number.load(), 3);
        QCOMPARE(page.progressBar()->value(), 0);

        QPlainTextEdit* view = page.logView();
        QCOMPARE(colourAt(view, 1, 0), QColor(0, 0, 255));                        // number
        QCOMPARE(colourAt(view, 1, 3), QColor(178, 34, 34));                      // title
        QCOMPARE(colourAt(view, 2, 0), QColor(255, 100, 0));                      // result head
        QCOMPARE(colourAt(view, 2, 6), QColor(0, 200, 0));                        // success word
        QCOMPARE(colourAt(view, 2, lines[2].size() - 3), QColor(100, 100, 100));  // time
        QVERIFY(formatAt(view, 1, 3).font().bold());  // step titles are bold
        QVERIFY(!formatAt(view, 2, 6).font().bold());
    }

    void logStartWithDateClearsTheView() {
        DfuFaceDlg& page = fx->start();
        page.printLogView(QStringLiteral("old"));
        page.setStartTime(true);
        QTRY_VERIFY(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(page.logView()->toPlainText())
                .hasMatch());
        QCOMPARE(page.log_number.load(), 1);
        QCOMPARE(page.getNumberHeadHtml(),
                 QStringLiteral("<b><font color=#0000ff size=4>1.</font></b>"));
        QCOMPARE(page.log_number.load(), 2);
    }

    void elapsedTimeGrowsFromTheLogStart() {
        DfuFaceDlg& page = fx->start();
        page.setStartTime(false);
        const double first = page.elapsedSeconds();
        QTest::qWait(30);
        QVERIFY(page.elapsedSeconds() >= first + 0.02);
        QVERIFY(page.getUsedTimeHtml().startsWith(QStringLiteral("<font color=#646464> (0.")));
    }

    void bareLabelAfterColouredLineHasNoColourOfItsOwn() {
        DfuFaceDlg& page = fx->start();
        page.printLogView(QStringLiteral("<font color=#c80000>red</font>"), true);
        page.printLogView(QStringLiteral("bare"));
        const QTextCharFormat f =
            QTextCursor(page.logView()->document()->findBlockByNumber(1)).charFormat();
        QVERIFY(!f.hasProperty(QTextFormat::ForegroundBrush));
    }

    // An interface the system refuses to open: the usual failure line and its
    // reason stay, and a further line names the node and the udev rule that
    // gives access. Any other refusal gets no such line.
    void openRefusalLines_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("permission");
        QTest::addRow("permission") << "open=denied,path=/dev/hidraw7" << true;
        QTest::addRow("other refusal") << "open=refused,path=/dev/hidraw7" << false;
    }
    void openRefusalLines() {
        QFETCH(QString, device);
        QFETCH(bool, permission);
        PageFixture::addDevice(device);
        DfuFaceDlg& page = fx->start();
        auto run = FaceRun::function(page, FaceRun::settingsOf(page),
                                     UpdateEngine::Function::ReadVersions);
        FaceRun::start(run, "test");
        QTRY_VERIFY_WITH_TIMEOUT(run->ended(), 20000);
        const QString fail = gol.str(txt::USB_OPEN_FAIL_STR);
        QTRY_VERIFY(page.logView()->toPlainText().contains(fail));
        QTest::qWait(50);  // lines queued after the failure line
        const QStringList lines = page.logView()->toPlainText().split('\n');
        int at = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(fail))
                at = i;
        }
        QVERIFY(at >= 0 && at + 1 < lines.size());
        const QString reason =
            gol.str(permission ? txt::OPEN_PERMISSION_STR : txt::OPEN_REFUSED_STR);
        QVERIFY2(lines[at + 1].contains(reason), qPrintable(lines[at + 1]));
        const bool hinted = at + 2 < lines.size() && lines[at + 2].contains("/dev/hidraw7") &&
                            lines[at + 2].contains("/usr/lib/udev/rules.d/70-keltodfu.rules");
        QVERIFY2(hinted == permission, qPrintable(lines.join('\n')));
        QCOMPARE(page.logView()->toPlainText().count("70-keltodfu.rules"), permission ? 1 : 0);
    }
};

QTEST_MAIN(DfuFaceLogTest)
#include "dfu_face_log_test.moc"
