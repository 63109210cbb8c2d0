// The DFU page's log view: the records of its one sink, numbering, colours,
// clearing and the log start.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTextBlock>
#include <QtTest>

#include "dfu_face_dlg.h"
#include "face_log_lines.h"
#include "gol.h"
#include "log_html.h"
#include "page_fixture.h"
#include "text_ids.h"

namespace {

// Format of the character at `offset` within block `block`.
QTextCharFormat formatAt(QPlainTextEdit* view, int block, int offset) {
    // A QTextCursor's charFormat is the format of the character before its position, so the extra
    // 1 makes it report the character at offset itself.
    QTextCursor c(view->document()->findBlockByNumber(block));
    c.setPosition(c.position() + offset + 1);
    return c.charFormat();
}

// Gives the foreground colour of that same character.
QColor colourAt(QPlainTextEdit* view, int block, int offset) {
    return formatAt(view, block, offset).foreground().color();
}

}  // namespace

// Drives the log view directly through the page's print, append and event methods, with a fresh
// PageFixture for each test.
class DfuFaceLogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

private slots:
    void init() { fx = std::make_unique<PageFixture>(); }
    void cleanup() { fx.reset(); }

    // Passing true clears the earlier lines. The font markup is rendered rather than shown, so
    // only the word "only" remains, in a single block.
    void lineWithClearLeavesOnlyThatLine() {
        DfuFaceDlg& page = fx->start();
        page.printLogView(QStringLiteral("one"));
        page.printLogView(QStringLiteral("two"));
        page.printLogView(QStringLiteral("<font color=#00c800>only</font>"), true);
        QCOMPARE(page.logView()->toPlainText(), QStringLiteral("only"));
        QCOMPARE(page.logView()->document()->blockCount(), 1);
    }

    // Records from the page's one sink: numbers, heads, colours, elapsed times.
    void recordsShowInOrderWithNumbers() {
        // The progress bar is set to 55 first so that the log start can be seen resetting it to 0,
        // which is checked later. QTRY is used because the bar may update later.
        DfuFaceDlg& page = fx->start();
        page.setProgressView(55);
        QTRY_COMPARE(page.progressBar()->value(), 55);
        EngineEvent start;
        start.kind = EngineEventKind::LogStart;
        page.showRunEvent(start);
        // Every record carries 215 ms, but the time is printed only when withElapsed is set.
        auto record = [](int level, const char* title, const QColor& colour, bool timed) {
            FaceLogRecord r;
            r.level = level;
            r.title = QString::fromLatin1(title);
            r.colour = colour;
            r.withElapsed = timed;
            r.elapsedMs = 215;
            return r;
        };
        // Level 1 gives a numbered line such as "1.", level 2 the ": => " head and level 3 the ":
        // = => " head. Four records after the blank start line make the five blocks counted next.
        page.appendLog({record(1, "Open USB", QColor(178, 34, 34), false),
                        record(2, "Success", QColor(0, 200, 0), true),
                        record(3, "deeper", QColor(0, 0, 0), false),
                        record(1, "Next step", QColor(0, 0, 0), false)});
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
        // Only the two level-1 records took numbers, so the next number is 3.
        QCOMPARE(page.nextLogNumber(), 3);
        QCOMPARE(page.progressBar()->value(), 0);

        QPlainTextEdit* view = page.logView();
        // Offsets in "1.Open USB" and ": => Success": 0 is the digit, 3 falls inside the title,
        // block 2 offset 0 is the head's colon, and offset 6 is the 'u' of Success. size()-3 falls
        // inside the time in brackets.
        QCOMPARE(colourAt(view, 1, 0), QColor(0, 0, 255));                        // number
        QCOMPARE(colourAt(view, 1, 3), QColor(178, 34, 34));                      // title
        QCOMPARE(colourAt(view, 2, 0), QColor(255, 100, 0));                      // result head
        QCOMPARE(colourAt(view, 2, 6), QColor(0, 200, 0));                        // success word
        QCOMPARE(colourAt(view, 2, lines[2].size() - 3), QColor(100, 100, 100));  // time
        QVERIFY(formatAt(view, 1, 3).font().bold());  // step titles are bold
        QVERIFY(!formatAt(view, 2, 6).font().bold());
    }

    // A numbered stop line is printed first to push the counter to 2. A log start with a time then
    // replaces the whole view with a single timestamp line and resets the numbering to 1.
    void logStartWithDateClearsTheView() {
        DfuFaceDlg& page = fx->start();
        page.printLogView(QStringLiteral("old"));
        page.appendLog({faceStopLine(*gol.language)});
        QCOMPARE(page.nextLogNumber(), 2);
        EngineEvent start;
        start.kind = EngineEventKind::LogStart;
        start.withTime = true;
        page.showRunEvent(start);
        QTRY_VERIFY(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(page.logView()->toPlainText())
                .hasMatch());
        QCOMPARE(page.nextLogNumber(), 1);
        page.appendLog({faceStopLine(*gol.language)});
        // Block 0 is now the timestamp, so block 1 is the new stop line, and its number keeps the
        // blue of the numbers.
        QCOMPARE(formatAt(page.logView(), 1, 0).foreground().color(), QColor(0, 0, 255));
        QVERIFY(page.logView()->toPlainText().endsWith(QStringLiteral("\n1.") +
                                                       gol.str(txt::DFU_STOP_STR)));
        QCOMPARE(page.nextLogNumber(), 2);
    }

    // The elapsed time is the event's: later events show larger times.
    void elapsedTimeGrowsFromTheLogStart() {
        // Each StepResult shows its own elapsedMs in seconds with three decimals: 4 ms becomes "
        // (0.004s)" and 34 ms becomes " (0.034s)". The lines are the blank start plus the two
        // results.
        DfuFaceDlg& page = fx->start();
        EngineEvent start;
        start.kind = EngineEventKind::LogStart;
        page.showRunEvent(start);
        EngineEvent done;
        done.kind = EngineEventKind::StepResult;
        done.step = EngineStep::Open;
        for (int64_t ms : {4, 34}) {
            done.elapsedMs = ms;
            page.showRunEvent(done);
        }
        const QStringList lines = page.logView()->toPlainText().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].endsWith(QStringLiteral(" (0.004s)")), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(QStringLiteral(" (0.034s)")), qPrintable(lines[2]));
        // usedTime takes seconds and returns the time already wrapped in its font markup.
        QVERIFY(loghtml::usedTime(0.034).startsWith(QStringLiteral("<font color=#646464> (0.")));
    }

    // After a coloured line printed with clearing, a plain line must not inherit that colour, so
    // its block's format carries no foreground brush at all.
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
        // Two simulated open failures on the same node: one refusal for permission and one for any
        // other reason.
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("permission");
        QTest::addRow("permission") << "open=denied,path=/dev/hidraw7" << true;
        QTest::addRow("other refusal") << "open=refused,path=/dev/hidraw7" << false;
    }
    // Only a permission refusal may add the hint line with the node and the rules file. The other
    // refusal keeps just the failure line and its reason.
    void openRefusalLines() {
        QFETCH(QString, device);
        QFETCH(bool, permission);
        PageFixture::addDevice(device);
        DfuFaceDlg& page = fx->start();
        clickPageButton(page, "getVersionBt");
        QVERIFY(waitForWorker(page, 20000));
        const QString fail = gol.str(txt::USB_OPEN_FAIL_STR);
        QTRY_VERIFY(page.logView()->toPlainText().contains(fail));
        QTest::qWait(50);  // lines queued after the failure line
        const QStringList lines = page.logView()->toPlainText().split('\n');
        // The loop keeps the last line that contains the failure text.
        int at = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(fail))
                at = i;
        }
        // The reason must be on the line directly after the failure line, so a following line has
        // to exist.
        QVERIFY(at >= 0 && at + 1 < lines.size());
        const QString reason =
            gol.str(permission ? txt::OPEN_PERMISSION_STR : txt::OPEN_REFUSED_STR);
        QVERIFY2(lines[at + 1].contains(reason), qPrintable(lines[at + 1]));
        // The hint counts only if it is the line directly after the reason and names both the node
        // and the rules file.
        const bool hinted = at + 2 < lines.size() && lines[at + 2].contains("/dev/hidraw7") &&
                            lines[at + 2].contains("/usr/lib/udev/rules.d/70-keltodfu.rules");
        QVERIFY2(hinted == permission, qPrintable(lines.join('\n')));
        // Counting the rules file name across the whole log also catches a hint that appears twice
        // or somewhere else.
        QCOMPARE(page.logView()->toPlainText().count("70-keltodfu.rules"), permission ? 1 : 0);
    }
};

// Provides main() for this test, and the .moc include covers the Q_OBJECT class declared in this
// file.
QTEST_MAIN(DfuFaceLogTest)
#include "dfu_face_log_test.moc"
