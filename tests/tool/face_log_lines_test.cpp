// The DFU page's log records, without any widget: what each engine event, the
// stop and an export become, and how records turn into numbered lines.
#include <QtTest>

#include "engine/update_engine.h"
#include "face_log_lines.h"
#include "font.h"
#include "language_control.h"
#include "log_html.h"
#include "text_ids.h"
#include "updater_export.h"
#include "updater_file.h"

namespace {

// The colours the records are expected to carry: GREEN for a success word, RED for failures and
// the stop, and GREY for reasons and the lines after a stop. As QColor::name() they read #00c800
// and #c80000, the form that stepResultLines' rows compare.
const QColor GREEN(0, 200, 0);
const QColor RED(200, 0, 0);
const QColor GREY(100, 100, 100);

// These are the steps everyStepHasATitle walks, so a step left out of this list goes unchecked
// there.
const EngineStep kAllSteps[] = {
    EngineStep::Settings,        EngineStep::Open,         EngineStep::CheckConnection,
    EngineStep::EnterDfu,        EngineStep::ConfirmImage, EngineStep::Start,
    EngineStep::Download,        EngineStep::Finish,       EngineStep::LeaveDfu,
    EngineStep::Restart,         EngineStep::WaitRestart,  EngineStep::ReadVersions,
    EngineStep::ReadVersionArea, EngineStep::BootEnter,    EngineStep::BootLeave,
    EngineStep::Close,
};

// Builds a step-result event with a fixed elapsed time of 1234 ms, so that stepResultLines can
// check the time reaches the step's own line unchanged. Every other field keeps EngineEvent's
// default until the caller sets it.
EngineEvent resultOf(EngineStep step, StepOutcome outcome) {
    EngineEvent e;
    e.kind = EngineEventKind::StepResult;
    e.step = step;
    e.outcome = outcome;
    e.elapsedMs = 1234;
    return e;
}

// Expected Chinese texts are written as u8 literals and decoded here as UTF-8.
QString cn(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class FaceLogLinesTest : public QObject {
    Q_OBJECT

    LanguageControl chinese{LGM_CN};
    // One text table per window language. faceLogLinesOf and the stop and export helpers take
    // either table, so each case picks the table whose words its expected texts use.
    LanguageControl english{LGM_EN};

private slots:
    // Every step has a title of its own in both languages: a text missing
    // from the tables would show its identifier.
    void everyStepHasATitle() {
        for (EngineStep s : kAllSteps) {
            // faceStepTitleId gives a text identifier, not the text itself. The check looks it up
            // in both tables and fails, with the identifier as its message, when the lookup
            // returns nothing or returns the identifier back.
            const char* id = faceStepTitleId(s);
            for (const LanguageControl* texts : {&chinese, &english}) {
                const QString title = texts->getStr(id);
                QVERIFY2(!title.isEmpty() && title != QString::fromLatin1(id), id);
            }
            QVERIFY(faceStepTitleColour(s).isValid());
        }
    }

    void stepStartedLines() {
        EngineEvent e;
        e.kind = EngineEventKind::StepStarted;
        e.step = EngineStep::Download;
        // A started step yields one record: a level-1 title, which entriesOf numbers, in the
        // step's own colour. The empty third argument is the time text, which only a log start
        // uses.
        const auto records = faceLogLinesOf(e, chinese, QString());
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records[0].level, 1);
        QCOMPARE(records[0].title, cn(u8"下载固件程序"));
        QCOMPARE(records[0].colour, QColor(138, 43, 226));

        // Reading one version area is a sub-step, so it starts at level 2 and its title names the
        // area; area 1 gives "Read App".
        e.step = EngineStep::ReadVersionArea;
        e.area = 1;
        const auto area = faceLogLinesOf(e, english, QString());
        QCOMPARE(area.size(), size_t(1));
        QCOMPARE(area[0].level, 2);
        QCOMPARE(area[0].title, QStringLiteral("Read App"));
        QCOMPARE(area[0].colour, QColor(0, 0, 255));
    }

    // Result lines: the outcome's word in green or red with the elapsed time,
    // and the further lines some results carry.
    void stepResultLines_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("lines");  // "level|title|detail texts|colour of the title"
        QTest::addColumn<int>("cause");          // the failure's exchange; Ok when not set
        // Each row sends one result event through faceLogLinesOf and lists the lines expected, in
        // the encoding stepResultLines builds. A "+" after the level marks a record joined to the
        // one before.
        QTest::addRow("success") << int(EngineStep::Open) << int(StepOutcome::Success)
                                 << QStringList{cn(u8"2|成功||#00c800")} << int(Exchange::Ok);
        // The verification's answer named another CRC-32: said as such; a
        // verification never answered stays a failed execution.
        QTest::addRow("device's CRC-32 differs")
            << int(EngineStep::Finish) << int(StepOutcome::ExecFail)
            << QStringList{cn(u8"2|设备的 CRC-32 与固件的不一致||#c80000")}
            << int(Exchange::Failed);
        QTest::addRow("verification not answered")
            << int(EngineStep::Finish) << int(StepOutcome::ExecFail)
            << QStringList{cn(u8"2|执行失败||#c80000")} << int(Exchange::Timeout);
        // The CRC wording belongs to Finish alone: a Start that failed with the same Failed cause
        // keeps the plain execution-failure word.
        QTest::addRow("start not executed, wrong answer")
            << int(EngineStep::Start) << int(StepOutcome::ExecFail)
            << QStringList{cn(u8"2|执行失败||#c80000")} << int(Exchange::Failed);
        // A send failure has a word of its own; this row leaves the cause at Ok.
        QTest::addRow("send failure")
            << int(EngineStep::Start) << int(StepOutcome::SendFail)
            << QStringList{cn(u8"2|发送失败||#c80000")} << int(Exchange::Ok);
        // An accepted image adds a joined detail line naming the event's area; stepResultLines
        // sets area 1, which reads as App.
        QTest::addRow("image accepted, with its area")
            << int(EngineStep::ConfirmImage) << int(StepOutcome::Success)
            << QStringList{cn(u8"2|成功||#00c800"), cn(u8"2+|固件信息: |App|")}
            << int(Exchange::Ok);
        // A failed download adds the event's image size and failing position. fileSize 3000 and
        // position 558 appear as 0x00000BB8 and 0x0000022E, eight hex digits each, split over the
        // title and the detail spans.
        QTest::addRow("download failure, with size and position")
            << int(EngineStep::Download) << int(StepOutcome::Fail)
            << QStringList{cn(u8"2|失败||#c80000"),
                           cn(u8"2+|固件总大小：|0x00000BB8 下载失败位置: 0x0000022E|")}
            << int(Exchange::Ok);
        // The result of ReadVersionArea sits at level 3 because its start line is already at level
        // 2.
        QTest::addRow("area read failure one level deeper")
            << int(EngineStep::ReadVersionArea) << int(StepOutcome::Fail)
            << QStringList{cn(u8"3|失败||#c80000")} << int(Exchange::Ok);
        // InvalidSettings with TooManySectors turns the event's sectors, 70000, into a message set
        // against the 65536 sectors the device can number.
        QTest::addRow("sector limit")
            << int(EngineStep::Settings) << int(StepOutcome::InvalidSettings)
            << QStringList{cn(u8"2|固件需要 70000 个扇区，超过设备可编号的 65536 "
                              u8"个，请选择更大的设备缓存大小||#c80000")}
            << int(Exchange::Ok);
    }

    void stepResultLines() {
        QFETCH(int, step);
        QFETCH(int, outcome);
        QFETCH(QStringList, lines);
        QFETCH(int, cause);
        // Every row gets the same event fields, including fields its outcome does not show. Rows
        // whose outcome reads none of them therefore also prove that unrelated fields add no
        // lines.
        EngineEvent e = resultOf(EngineStep(step), StepOutcome(outcome));
        e.cause = Exchange(cause);
        e.area = 1;
        e.fileSize = 3000;
        e.position = 558;
        e.settingsError = SettingsError::TooManySectors;
        e.sectors = 70000;
        QStringList shown;
        // Each record is flattened in four parts: the level, with "+" when it joins the previous
        // record; the title; the texts of all detail spans run together; and the colour's #rrggbb
        // name, or nothing when the colour is invalid.
        for (const FaceLogRecord& r : faceLogLinesOf(e, chinese, QString())) {
            QString detail;
            for (const FaceLogSpan& s : r.detail)
                detail += s.text;
            shown << QString::number(r.level) + (r.joinsPrevious ? "+" : "") + '|' + r.title + '|' +
                         detail + '|' + (r.colour.isValid() ? r.colour.name() : QString());
            // Only a step's own result line carries the elapsed time.
            QCOMPARE(r.withElapsed, !r.joinsPrevious);
            if (r.withElapsed)
                QCOMPARE(r.elapsedMs, int64_t(1234));
        }
        QCOMPARE(shown, lines);
    }

    // A refused open: the failure, its reason in grey, and for a refusal by
    // the system's permissions a line naming the node and the udev rule.
    void openFailureLines_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("count");
        // A permission refusal adds a third line; busy and no-answer refusals stop at two lines.
        QTest::addRow("permission") << int(OpenError::PermissionDenied) << 3;
        QTest::addRow("busy") << int(OpenError::Busy) << 2;
        QTest::addRow("no answer") << int(OpenError::NoAnswer) << 2;
    }

    void openFailureLines() {
        QFETCH(int, error);
        QFETCH(int, count);
        EngineEvent e = resultOf(EngineStep::Open, StepOutcome::OpenFail);
        e.openError = OpenError(error);
        // The angle brackets in the node path and in the detail check that both reach the records
        // HTML-escaped, as &lt; and &gt;.
        e.devicePath = "/dev/hidraw<7>";
        e.detail = "a <b> text";
        const auto records = faceLogLinesOf(e, english, QString());
        QCOMPARE(int(records.size()), count);
        QCOMPARE(records[0].colour, RED);
        // The reason line sits at level 3 in grey and ends with the event's detail, escaped, in
        // parentheses.
        QCOMPARE(records[1].level, 3);
        QCOMPARE(records[1].colour, GREY);
        QVERIFY2(records[1].title.endsWith(QStringLiteral(" (a &lt;b&gt; text)")),
                 qPrintable(records[1].title));
        // The third line, present only in the permission case, names the escaped node path and the
        // rules file.
        if (count == 3) {
            QVERIFY(records[2].title.contains(QStringLiteral("/dev/hidraw&lt;7&gt;")));
            QVERIFY(records[2].title.contains(QStringLiteral("70-keltodfu.rules")));
        }
    }

    void versionLines() {
        EngineEvent e;
        // The expected lines read the eight version bytes as Major 0x05, Minor 0x06, a 16-bit
        // revision from bytes 7 and 0 (0x0007) and a 32-bit build from bytes 8, 0, 0, 0
        // (0x00000008). The multi-byte fields are therefore taken low byte first.
        e.kind = EngineEventKind::Version;
        e.area = 0;
        e.elapsedMs = 20;
        e.version = {5, 6, 7, 0, 8, 0, 0, 0};
        const auto records = faceLogLinesOf(e, chinese, QString());
        // One success record carries the elapsed time. Five lines are joined to it at level 3: the
        // whole version first, then each part.
        QCOMPARE(records.size(), size_t(6));
        QCOMPARE(records[0].title, cn(u8"成功"));
        QVERIFY(records[0].withElapsed && !records[0].joinsPrevious);
        QStringList rest;
        for (size_t i = 1; i < records.size(); ++i) {
            QVERIFY(records[i].joinsPrevious && records[i].level == 3);
            // Each joined line is compared as its title followed by its first detail span.
            rest << records[i].title + records[i].detail.at(0).text;
        }
        // Area 0 is named Controller in the version line.
        QCOMPARE(rest, (QStringList{cn(u8"Controller 固件版本：05-06-0007-00000008"), "Major: 0x05",
                                    "Minor: 0x06", "Revision: 0x0007", "Build Num: 0x00000008"}));
        e.version.resize(7);  // too short to show
        // Fewer than eight bytes give no records at all, not a partial version.
        QVERIFY(faceLogLinesOf(e, chinese, QString()).empty());
    }

    void runLines() {
        EngineEvent e;
        e.kind = EngineEventKind::LogStart;
        e.withTime = true;
        // A log start clears the view first. With withTime set, its title is the time text passed
        // as the third argument, unchanged.
        auto start = faceLogLinesOf(e, chinese, QStringLiteral("2024-01-02 03:04:05"));
        QCOMPARE(start.size(), size_t(1));
        QVERIFY(start[0].clearFirst);
        QCOMPARE(start[0].title, QStringLiteral("2024-01-02 03:04:05"));
        e.withTime = false;
        // Without withTime the title stays empty, even when a time text is given.
        QCOMPARE(faceLogLinesOf(e, chinese, QStringLiteral("x"))[0].title, QString());

        // The run's final Result is a level-1 line: green on success, red on failure.
        e.kind = EngineEventKind::Result;
        for (bool ok : {true, false}) {
            e.ok = ok;
            const auto result = faceLogLinesOf(e, chinese, QString());
            QCOMPARE(result.size(), size_t(1));
            QCOMPARE(result[0].level, 1);
            QCOMPARE(result[0].title, ok ? cn(u8"升级成功") : cn(u8"升级失败"));
            QCOMPARE(result[0].colour, ok ? GREEN : RED);
        }
        // These event kinds produce no log records.
        for (EngineEventKind k : {EngineEventKind::Progress, EngineEventKind::DeviceSelected,
                                  EngineEventKind::Finished}) {
            e.kind = k;
            QVERIFY(faceLogLinesOf(e, chinese, QString()).empty());
        }
        // faceStopLine is the single stop record; stopLines checks that faceStopLines starts with
        // it.
        const FaceLogRecord stop = faceStopLine(english);
        QCOMPARE(stop.level, 1);
        QCOMPARE(stop.title, QStringLiteral("Stop Upgrade"));
        QCOMPARE(stop.colour, RED);
    }

    // A stop ends the log as the updater's does: the stop, the close of an
    // interface the log showed open, and where the progress stopped.
    void stopLines_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("deviceOpen");
        QTest::addColumn<int>("progress");
        QTest::addColumn<bool>("inWait");
        QTest::addColumn<QStringList>("titles");  // level:text, in order
        // The rows cover which lines follow the stop. A close line comes when the interface was
        // open. A level-0 line then says where the progress bar stopped, or that the stop came
        // during the restart wait.
        QTest::addRow("download, Chinese")
            << int(LGM_CN) << true << 44 << false
            << QStringList{cn(u8"1:停止升级"), cn(u8"1:关闭 USB 连接"),
                           cn(u8"0:升级已停止（停在 44%）")};
        QTest::addRow("download, English")
            << int(LGM_EN) << true << 44 << false
            << QStringList{"1:Stop Upgrade", "1:Close USB", "0:Upgrade stopped at 44 %"};
        QTest::addRow("restart wait, Chinese")
            << int(LGM_CN) << true << 0 << true
            << QStringList{cn(u8"1:停止升级"), cn(u8"1:关闭 USB 连接"),
                           cn(u8"0:升级已停止（在等待设备初始化时）")};
        // During the wait the progress value is not shown: 37 here still produces the wait wording
        // alone.
        QTest::addRow("restart wait, English")
            << int(LGM_EN) << true << 37 << true
            << QStringList{"1:Stop Upgrade", "1:Close USB",
                           "0:Upgrade stopped while waiting for the device"};
        // With nothing open and the bar at 0, only the stop line remains.
        QTest::addRow("while opening: nothing open, bar not moved")
            << int(LGM_EN) << false << 0 << false << QStringList{"1:Stop Upgrade"};
        // An open interface with the bar still at 0 gets the close line but no progress line.
        QTest::addRow("open, bar not moved")
            << int(LGM_CN) << true << 0 << false
            << QStringList{cn(u8"1:停止升级"), cn(u8"1:关闭 USB 连接")};
    }

    void stopLines() {
        QFETCH(int, language);
        QFETCH(bool, deviceOpen);
        QFETCH(int, progress);
        QFETCH(bool, inWait);
        QFETCH(QStringList, titles);
        // Any language other than LGM_EN uses the Chinese table.
        const LanguageControl& texts = language == LGM_EN ? english : chinese;
        const std::vector<FaceLogRecord> lines = faceStopLines(texts, deviceOpen, progress, inWait);
        QStringList got;
        for (const FaceLogRecord& r : lines)
            got << QString::number(r.level) + ':' + r.title;
        QCOMPARE(got, titles);
        // The first record must equal faceStopLine's in every field.
        QCOMPARE(lines[0], faceStopLine(texts));
        for (size_t i = 1; i < lines.size(); ++i) {
            // The lines after the stop are grey and carry no elapsed time, no clearing and no
            // joining.
            QCOMPARE(lines[i].colour, GREY);
            QVERIFY(!lines[i].withElapsed && !lines[i].clearFirst && !lines[i].joinsPrevious);
        }
    }

    void exportLines() {
        // An export start is three records: an empty one that clears the view, a level-1 blue
        // heading, and the output path as given.
        const auto start = faceExportStartLines(english, QStringLiteral("out/KELTODfu"));
        QCOMPARE(start.size(), size_t(3));
        QVERIFY(start[0].clearFirst && start[0].title.isEmpty());
        QCOMPARE(start[1].level, 1);
        QCOMPARE(start[1].colour, QColor(0, 0, 255));
        QCOMPARE(start[2].title, QStringLiteral("out/KELTODfu"));
        // A successful export ends with one green record that carries the elapsed time.
        const auto ok = faceExportEndLines(english, true, QString(), 40);
        QCOMPARE(ok.size(), size_t(1));
        QVERIFY(ok[0].withElapsed && ok[0].colour == GREEN);
        // With the written file: a link to it, its name escaped for the URL and the markup.
        const auto linked =
            faceExportEndLines(chinese, true, QString(), 40, cn(u8"/tmp/a b&\"<c>/升级"));
        // Passing the written file's path adds a second record, while the first record stays
        // identical to the one made without it.
        QCOMPARE(linked.size(), size_t(2));
        QCOMPARE(linked[0], faceExportEndLines(chinese, true, QString(), 40)[0]);
        QCOMPARE(linked[1].level, 3);
        QVERIFY(!linked[1].colour.isValid());  // the view's link colour
        // In the href, the space, the quote and the angle brackets become %20, %22, %3C and %3E.
        // The non-ASCII name is percent-encoded as UTF-8 bytes. The & stays literal in the URL but
        // is written &amp; in the markup.
        QCOMPARE(linked[1].title, cn(u8"<a "
                                     u8"href=\"file:///tmp/a%20b&amp;%22%3Cc%3E/"
                                     u8"%E5%8D%87%E7%BA%A7\">打开所在文件夹</a>"));
        // A failed export gives the red failure record, then a grey record holding the reason text
        // HTML-escaped.
        const auto failed = faceExportEndLines(english, false, QStringLiteral("a<b"), 40);
        QCOMPARE(failed.size(), size_t(2));
        QCOMPARE(failed[0].colour, RED);
        QCOMPARE(failed[1].title, QStringLiteral("a&lt;b"));
        QCOMPARE(failed[1].colour, GREY);
    }

    // A failed export says why in the window's language, with the files and
    // the settings' own words where they tell more.
    void exportFailureTexts_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("text");
        using E = updater_file::WriteError;
        const int forLinux = int(updater_export::Target::Linux);
        const int forWindows = int(updater_export::Target::Windows);
        // The expected texts show which fields each error reads. An unreadable template, or one
        // for another system, names templatePath. An unwritable target names writtenPath. The
        // GB2312 case names neither. A refused transfer is explained from the settings rather than
        // from reason.
        QTest::addRow("template missing, Chinese")
            << int(LGM_CN) << int(E::TemplateUnreadable) << forWindows << 256 << 0
            << cn(u8"无法读取升级程序模板（/opt/t/res/file/KELTODfu.exe）");
        QTest::addRow("template of another system, English")
            << int(LGM_EN) << int(E::TemplateNotForTarget) << forWindows << 256 << 0
            << "The updater template /opt/t/res/file/KELTODfu.exe is not a Windows program";
        QTest::addRow("target not writable, Chinese")
            << int(LGM_CN) << int(E::TargetUnwritable) << forLinux << 256 << 0
            << cn(u8"无法写入目标文件（/opt/out/KELTODfu）");
        QTest::addRow("title beyond GB2312, English")
            << int(LGM_EN) << int(E::TitleNotGb2312) << forLinux << 256 << 0
            << "The title holds a character that GB2312 cannot encode";
        // A negative trans_wait is the settings fault reported here, with the settings' own
        // wording after the colon.
        QTest::addRow("negative interval, English")
            << int(LGM_EN) << int(E::TransferRefused) << forLinux << 256 << -1
            << "An updater with these settings could never send this image: Invalid settings: "
               "the transfer interval -1 ms cannot be negative";
        // With device_buff_size 1, the expected text needs 70000 sectors, the same number passed
        // last to faceExportFailureText.
        QTest::addRow("too many sectors, Chinese")
            << int(LGM_CN) << int(E::TransferRefused) << forLinux << 1 << 0
            << cn(u8"使用这些设置的升级程序无法发送该固件：固件需要 70000 个扇区，超过设备可编号的 "
                  u8"65536 个，请选择更大的设备缓存大小");
    }

    void exportFailureTexts() {
        QFETCH(int, language);
        QFETCH(int, error);
        QFETCH(int, target);
        QFETCH(int, buffer);
        QFETCH(int, interval);
        QFETCH(QString, text);
        updater_export::Result r;
        r.error = updater_file::WriteError(error);
        r.templatePath = "/opt/t/res/file/KELTODfu.exe";
        r.writtenPath = "/opt/out/KELTODfu";
        // The reason text appears in none of the expected texts, so a text built from it would
        // fail every row.
        r.reason = "the library's English words";
        payload::Settings settings;
        settings.device_buff_size = buffer;
        settings.trans_wait = interval;
        const LanguageControl& texts = language == LGM_EN ? english : chinese;
        QCOMPARE(faceExportFailureText(texts, r, updater_export::Target(target), settings, 70000),
                 text);
    }

    // Records become entries: numbered steps count on, a log start begins at
    // 1 again, a continued record shares its entry after a line break.
    void entriesNumberAndJoin() {
        EngineEvent step;
        step.kind = EngineEventKind::StepStarted;
        step.step = EngineStep::ConfirmImage;
        EngineEvent accepted = resultOf(EngineStep::ConfirmImage, StepOutcome::Success);
        accepted.area = 1;
        accepted.elapsedMs = 215;
        // These are the records of a started ConfirmImage step and of its accepted result, three
        // in all: the step title, the success word and the joined image line.
        std::vector<FaceLogRecord> records = faceLogLinesOf(step, chinese, QString());
        for (const FaceLogRecord& r : faceLogLinesOf(accepted, chinese, QString()))
            records.push_back(r);
        int next = 4;
        // entriesOf numbers each level-1 record from next and leaves next one past the last number
        // it used. Starting at 4, the step takes number 4 and next ends at 5.
        const auto entries = loghtml::entriesOf(records, next);
        QCOMPARE(next, 5);
        // The joined record shares the result's entry, so three records make two entries.
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0].html, loghtml::composeLine(cn(u8"确认升级固件信息"),
                                                       QColor(178, 34, 34), false, 1, 0, 4, 0));
        // A joined record is appended after a line break, with its own parameter head. The 215 ms
        // shows as usedTime(0.215) after the success word, and the area name is orange (255, 100,
        // 0).
        QCOMPARE(entries[1].html,
                 loghtml::paramHead() + Font::formatColor(cn(u8"成功"), GREEN) +
                     loghtml::usedTime(0.215) + loghtml::enter() + loghtml::paramHead() +
                     cn(u8"固件信息: ") +
                     Font::formatColor(QStringLiteral("App"), QColor(255, 100, 0)));

        EngineEvent logStart;
        logStart.kind = EngineEventKind::LogStart;
        std::vector<FaceLogRecord> again = faceLogLinesOf(logStart, chinese, QString());
        again.push_back(faceStopLine(chinese));
        // A log start restarts the numbering. Its entry keeps clearFirst, and the stop after it is
        // numbered 1, which leaves next at 2 even though it came in as 5.
        const auto restarted = loghtml::entriesOf(again, next);
        QVERIFY(restarted[0].clearFirst);
        QVERIFY(restarted[1].html.startsWith(loghtml::numberHead(1)));
        QCOMPARE(next, 2);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(FaceLogLinesTest)
#include "face_log_lines_test.moc"
