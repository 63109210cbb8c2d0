// Identity, rich-text snippets, number fields, paths, file-dialog filters,
// icons and the deployment form.
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "deploy_form.h"
#include "exe_path.h"
#include "font.h"
#include "gol.h"
#include "fun.h"
#include "icon.h"
#include "scroll_style.h"
#include "update_progress_dlg.h"
#include "version.h"

// Each private slot runs as its own test, and each *_data slot feeds one row at a time to the slot
// of the same name without the suffix; QFETCH reads that row's columns by name and type.
class ContextTest : public QObject {
    Q_OBJECT

private slots:
    // The package's copy keeps each user's settings in the configuration
    // folder and takes over a file from the working folder once, leaving it
    // there; the other forms keep the working folder.
    void settingsLocation() {
        QCOMPARE(settingsPathFor(false, "/home/u/.config", "KELTODFUTool.temp"),
                 QStringLiteral("KELTODFUTool.temp"));
        QCOMPARE(settingsPathFor(true, "/home/u/.config", "KELTODFUTool.temp"),
                 QStringLiteral("/home/u/.config/keltodfu/KELTODFUTool.temp"));
        QTemporaryDir dir;
        const QString before = dir.filePath("KELTODFUTool.temp");
        const QString now = dir.filePath("config/keltodfu/KELTODFUTool.temp");
        // With no old file the call copies nothing and returns false.
        QVERIFY(!takeOverSettings(before, now));  // nothing to take over
        QFile old(before);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("DFU_LANGUAGE=1\n");
        old.close();
        QVERIFY(takeOverSettings(before, now));
        QFile taken(now);
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("DFU_LANGUAGE=1\n"));
        taken.close();
        // The old file is still there after the take-over, so it was copied, not moved.
        QVERIFY(QFile::exists(before));
        // Once only: the old file never replaces the one now in use.
        QVERIFY(!takeOverSettings(before, now));
    }

    // The rows trace the encoding: 10203004 splits into 10|203|004, giving major 1 and minor 0
    // from the top digits, then 203 and 004 padded to three digits; 123456789 keeps only 2 and 3
    // of its top 123; the fourth part appears only when it is not 0 (13000 gives 0.0.013); -1
    // means the tool's own number, 13000.
    void calcVersionStr_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addRow("own version") << -1 << "0.0.013";
        QTest::addRow("13000") << 13000 << "0.0.013";
        QTest::addRow("patch shown when not 0") << 13005 << "0.0.013.005";
        QTest::addRow("minor") << 1001000 << "0.1.001";
        QTest::addRow("all parts") << 10203004 << "1.0.203.004";
        QTest::addRow("zero") << 0 << "0.0.000";
        QTest::addRow("higher digits ignored") << 123456789 << "2.3.456.789";
    }

    void calcVersionStr() {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(Version().calcVersionStr(number), text);
    }

    // tool_name and getName both join a fixed prefix, "_V" and calcVersionStr's text, and getName
    // appends an optional suffix such as ".exe".
    void identity() {
        Version v;
        QCOMPARE(v.tool_name, QStringLiteral("KELTODFUTool_V0.0.013"));
        QCOMPARE(v.getName(14000), QStringLiteral("KELTODFUTool_V0.0.014"));
        QCOMPARE(v.getName(-1, QStringLiteral(".exe")),
                 QStringLiteral("KELTODFUTool_V0.0.013.exe"));
        QVERIFY(v.update_http_url.endsWith(
            QStringLiteral("/software/version.php?api=1&name=KELTODFUToolP&ini=1")));
        // The expected name takes the platform's executable suffix, so the same check holds on
        // each system.
        QCOMPARE(v.dfu_exe_file, QStringLiteral("KELTODfu") + platform::executableSuffix());
    }

    // The results are built while the table is filled, so the data slot runs the formatting and
    // the test slot only compares. Colours come out as lowercase #rrggbb; the defaults are black
    // and size 3; bold wraps the font tag in <b>, and formatColor writes no size.
    void formatHtml_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        QTest::addRow("bold blue size 4")
            << Font::formatHtml(QStringLiteral("1."), 4, QColor(0, 0, 255), true)
            << "<b><font color=#0000ff size=4>1.</font></b>";
        QTest::addRow("defaults") << Font::formatHtml(QStringLiteral("x"))
                                  << "<font color=#000000 size=3>x</font>";
        QTest::addRow("colour only") << Font::formatColor(QStringLiteral("ok"), QColor(0, 200, 0))
                                     << "<font color=#00c800>ok</font>";
        QTest::addRow("colour default")
            << Font::formatColor(QStringLiteral("a")) << "<font color=#000000>a</font>";
    }

    void formatHtml() {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    // getStrData returns (accepted, value), with value 0 whenever the text is refused. Hex takes
    // up to maxLength digits, a leading zero included, but no 0x prefix, sign or space; empty text
    // is accepted as 0. Decimal bounds are inclusive: 1000 passes with upper 1000, 1001 fails, and
    // 5 fails with lower 10. The minus row fails even though lower is -10.
    void getStrData_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::addRow("hex with leading zero")
            << "046d" << 0 << 65535 << 4 << true << true << 0x46D;
        QTest::addRow("hex short") << "46D" << 0 << 65535 << 4 << true << true << 0x46D;
        QTest::addRow("hex prefix") << "0x46" << 0 << 65535 << 4 << true << false << 0;
        QTest::addRow("sign") << "+46" << 0 << 65535 << 4 << true << false << 0;
        QTest::addRow("minus") << "-1" << -10 << 65535 << 4 << true << false << 0;
        QTest::addRow("space") << " 46" << 0 << 65535 << 4 << true << false << 0;
        QTest::addRow("too long") << "12345" << 0 << 65535 << 4 << true << false << 0;
        QTest::addRow("empty") << "" << 0 << 65535 << 4 << true << true << 0;
        QTest::addRow("hex max") << "FFFF" << 0 << 65535 << 4 << true << true << 0xFFFF;
        QTest::addRow("not hex") << "12G4" << 0 << 65535 << 4 << true << false << 0;
        QTest::addRow("decimal leading zero") << "0999" << 0 << 1000 << 4 << false << true << 999;
        QTest::addRow("decimal above bound") << "1001" << 0 << 1000 << 4 << false << false << 0;
        QTest::addRow("decimal at bound") << "1000" << 0 << 1000 << 4 << false << true << 1000;
        QTest::addRow("decimal below bound") << "5" << 10 << 1000 << 4 << false << false << 0;
        QTest::addRow("hex letters in decimal") << "1a" << 0 << 1000 << 4 << false << false << 0;
    }

    void getStrData() {
        QFETCH(QString, text);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, maxLength);
        QFETCH(bool, hex);
        QFETCH(bool, ok);
        QFETCH(int, value);
        auto r = Fun::getStrData(text, lower, upper, maxLength, hex);
        QCOMPARE(r.first, ok);
        QCOMPARE(r.second, value);
    }

    // The executable's folder is joined to the relative path with one "/": a leading "/" is not
    // doubled and "./" is dropped, but a leading backslash is kept as it stands with no "/" added
    // before it.
    void getRealPath_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("tail");
        QTest::addRow("plain") << "res/file"
                               << "/res/file";
        QTest::addRow("leading separator") << "/res/file"
                                           << "/res/file";
        QTest::addRow("leading backslash") << "\\res"
                                           << "\\res";
        QTest::addRow("dot slash") << "./res/file"
                                   << "/res/file";
    }

    void getRealPath() {
        QFETCH(QString, relative);
        QFETCH(QString, tail);
        QCOMPARE(Fun::getRealPath(relative),
                 QString::fromStdString(platform::executableDir()) + tail);
    }

    // Only the shape yyyy-MM-dd hh:mm:ss is checked, not the time itself.
    void localTimeFormat() {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(Fun::getLocalTime())
                    .hasMatch());
    }

    // The sheet must parse: a broken one leaves the style's own bar width.
    void thinScrollBars() {
        // Showing the list and processing events applies the sheet before the width is read; 100
        // items in a 100×100 list make the vertical bar needed, and its width of 10 comes only
        // from a sheet that parsed.
        QListWidget list;
        list.setStyleSheet(QString::fromLatin1(scroll_bar_content));
        for (int i = 0; i < 100; ++i)
            list.addItem(QString::number(i));
        list.resize(100, 100);
        list.show();
        QApplication::processEvents();
        QCOMPARE(list.verticalScrollBar()->sizeHint().width(), 10);
    }

    // openFilter puts every pattern into one entry, separated by spaces; saveFilter gives one
    // entry per pattern, joined by ";;"; an empty list gives *.* in both.
    void fileDialogFilters() {
        QCOMPARE(Fun::openFilter({}), QStringLiteral("File (*.*)"));
        QCOMPARE(Fun::openFilter({QStringLiteral("*.bin"), QStringLiteral("*.hex")}),
                 QStringLiteral("File (*.bin *.hex)"));
        QCOMPARE(Fun::saveFilter({}), QStringLiteral("File (*.*)"));
        QCOMPARE(Fun::saveFilter({QStringLiteral("*.ini"), QStringLiteral("*.txt")}),
                 QStringLiteral("File (*.ini);;File (*.txt)"));
    }

    // The test program lies beside the built res/ folder, as the tool does.
    void iconsFoundBesideProgram_data() {
        QTest::addColumn<int>("key");
        QTest::addRow("logo") << int(ICON_LOGO);
        QTest::addRow("help file") << int(ICON_HELP_FILE_ICO_ID);
        QTest::addRow("selection") << int(ICON_SELECT_PNG_ID);
    }

    void iconsFoundBesideProgram() {
        QFETCH(int, key);
        Icon icon;
        // The keys go through int for the data column; each must give a non-null icon and pixmap,
        // and the icon must offer 16×16.
        QVERIFY(!icon.getIcon(key).isNull());
        QVERIFY(!icon.getPixMap(key).isNull());
        QVERIFY(icon.getIcon(key).availableSizes().contains(QSize(16, 16)));
    }

    void unknownIconIsEmpty() {
        Icon icon;
        // 99 matches no known key, so both lookups give null objects rather than failing.
        QVERIFY(icon.getIcon(99).isNull());
        QVERIFY(icon.getPixMap(99).isNull());
    }

    void logoPictureIsTheLargeOne() {
        // Of the logo's sizes, the pixmap is the 256×256 one.
        QCOMPARE(Icon().getPixMap(ICON_LOGO).size(), QSize(256, 256));
    }

    // The rows show the rules: a CMakeCache.txt in the folder above the program's folder means a
    // development run; otherwise the marker file inside it means a program folder, and neither
    // means a lone program.
    void deployForm_data() {
        QTest::addColumn<bool>("cacheAbove");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<int>("form");
        QTest::addRow("build tree") << true << false << int(platform::DEPLOY_DEV_RUN);
        QTest::addRow("lone program") << false << false << int(platform::DEPLOY_SINGLE_FILE);
        QTest::addRow("program folder") << false << true << int(platform::DEPLOY_FOLDER);
    }

    void deployForm() {
        QFETCH(bool, cacheAbove);
        QFETCH(bool, marker);
        QFETCH(int, form);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        auto touch = [](const QString& p) {
            QFile f(p);
            return f.open(QIODevice::WriteOnly);
        };
        if (cacheAbove)
            QVERIFY(touch(root.filePath(QStringLiteral("CMakeCache.txt"))));
        // filePath("bin/") keeps the trailing slash, so the marker's name is appended inside bin.
        if (marker)
            QVERIFY(touch(root.filePath(QStringLiteral("bin/")) + Fun::FOLDER_MARKER));
        QCOMPARE(int(platform::deployFormOf(root.filePath(QStringLiteral("bin")).toStdString(),
                                            Fun::FOLDER_MARKER)),
                 form);
    }

    // The test program sits in the build tree, so the self-mode check reports 0, the development
    // run.
    void runningFromBuildTreeIsDevelopmentRun() { QCOMPARE(Fun::checkSelfMode(), 0); }

    // Percent is done×100/total, cut down, so 2 of 3 gives 66; done past total stays 100; 2^40-1
    // of 2^40 gives 99 where done×100 needs more than 32 bits; a zero total or negative done gives
    // -1.
    void progressPercent_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<int>("percent");
        QTest::addRow("start") << qint64(1000) << qint64(0) << 0;
        QTest::addRow("cut down") << qint64(3) << qint64(2) << 66;
        QTest::addRow("complete") << qint64(1000) << qint64(1000) << 100;
        QTest::addRow("past the end") << qint64(1000) << qint64(1500) << 100;
        QTest::addRow("large sizes") << (qint64(1) << 40) << ((qint64(1) << 40) - 1) << 99;
        QTest::addRow("no total") << qint64(0) << qint64(5) << -1;
        QTest::addRow("negative done") << qint64(10) << qint64(-1) << -1;
    }

    void progressPercent() {
        QFETCH(qint64, total);
        QFETCH(qint64, done);
        QFETCH(int, percent);
        QCOMPARE(UpdateProgressDlg::percentOf(total, done), percent);
    }
};

// QTEST_MAIN supplies main and the application object the widget tests need; the moc include below
// it is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ContextTest)
#include "context_test.moc"
