// The DFU page's rules that need no widget: number fields, buffer-size
// selector, export title, firmware information lines, enabling table and
// log fragments.
#include <QtTest>

#include <map>
#include <set>

#include "dfu_program.h"
#include "face_enable.h"
#include "face_rules.h"
#include "image_writer.h"
#include "language_control.h"
#include "log_html.h"
#include "program_info.h"

namespace {

// Builds a string of n copies of one UTF-8 character, used to reach the title weight limit.
QString repeated(const char* utf8, int n) {
    return QString::fromUtf8(utf8).repeated(n);
}

}  // namespace

class FaceRulesTest : public QObject {
    Q_OBJECT

private slots:
    void numberFieldWhileTyping_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("value");
        // While typing, a USB id field keeps the text up to the first character it cannot take: a
        // non-hex letter or a fifth digit ends it. The value is what the kept text parses to.
        QTest::addRow("G typed after 04 of 046D") << "04G6D" << true << "04" << 0x4;
        QTest::addRow("fifth hex digit at the end") << "046D1" << true << "046D" << 0x46D;
        QTest::addRow("lower case accepted") << "c077" << true << "c077" << 0xC077;
        QTest::addRow("cleared field means 0") << "" << true << "" << 0;
        // "0x" keeps only "0", so a hex prefix is not understood; "+4" keeps nothing because the
        // sign comes first.
        QTest::addRow("prefix loses characters to the empty text") << "0x" << true << "0" << 0;
        QTest::addRow("sign") << "+4" << true << "" << 0;
        // The interval field is decimal with a ceiling of 1000. "1001" keeps "100", while "1000"
        // and the leading-zero "0999" stay whole.
        QTest::addRow("interval above 1000") << "1001" << false << "100" << 100;
        QTest::addRow("interval 1000") << "1000" << false << "1000" << 1000;
        QTest::addRow("interval with leading zero") << "0999" << false << "0999" << 999;
        QTest::addRow("hex digit in the interval") << "1A" << false << "1" << 1;
    }

    void numberFieldWhileTyping() {
        QFETCH(QString, typed);
        QFETCH(bool, hex);
        QFETCH(QString, kept);
        QFETCH(int, value);
        // Both fields go through numberFieldTyped; the field constant chooses between the hex id
        // rules and the decimal interval rules.
        const NumberFieldTyped r = numberFieldTyped(typed, hex ? USB_ID_FIELD : TRANS_WAIT_FIELD);
        QCOMPARE(r.text, kept);
        QCOMPARE(r.value, value);
    }

    void numberFieldOnFinish_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<int>("value");
        // When editing finishes, an empty field is accepted as 0. A fifth digit, a space or 1001
        // ms yields no value at all.
        QTest::addRow("empty keeps 0") << "" << true << true << 0;
        QTest::addRow("046d") << "046d" << true << true << 0x46D;
        QTest::addRow("too long") << "12345" << true << false << 0;
        QTest::addRow("space") << " 46" << true << false << 0;
        QTest::addRow("100 ms") << "100" << false << true << 100;
        QTest::addRow("1001 ms") << "1001" << false << false << 0;
    }

    void numberFieldOnFinish() {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        QFETCH(bool, acceptable);
        QFETCH(int, value);
        auto r = numberFieldValue(text, hex ? USB_ID_FIELD : TRANS_WAIT_FIELD);
        QCOMPARE(r.has_value(), acceptable);
        if (acceptable)
            QCOMPARE(*r, value);
    }

    void numberFieldShownValues() {
        // Ids show as four upper-case hex digits with leading zeros; intervals show as plain
        // decimal.
        QCOMPARE(numberFieldText(0x46D, USB_ID_FIELD), QStringLiteral("046D"));
        QCOMPARE(numberFieldText(0, USB_ID_FIELD), QStringLiteral("0000"));
        QCOMPARE(numberFieldText(0xc077, USB_ID_FIELD), QStringLiteral("C077"));
        QCOMPARE(numberFieldText(70, TRANS_WAIT_FIELD), QStringLiteral("70"));
        // usbIdForTransport clamps to the 16-bit range: 70000 becomes 0xFFFF and -1 becomes 0.
        QCOMPARE(usbIdForTransport(70000), uint16_t(0xFFFF));
        QCOMPARE(usbIdForTransport(-1), uint16_t(0));
    }

    void buffSizeShown_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("usable");
        // Within 128..1024 the selector shows the first entry at or above the size, so 200 shows
        // 256 at index 1. Larger sizes show index 0. The usable size keeps any positive size as it
        // is but turns 0 or a negative size into 128.
        QTest::addRow("128") << 128 << 0 << 128;
        QTest::addRow("200 shows 256") << 200 << 1 << 200;
        QTest::addRow("1024") << 1024 << 7 << 1024;
        QTest::addRow("2048 shows 128") << 2048 << 0 << 2048;
        QTest::addRow("0 shows 128, never used") << 0 << 0 << 128;
        QTest::addRow("negative") << -5 << 0 << 128;
    }

    void buffSizeShown() {
        QFETCH(int, size);
        QFETCH(int, index);
        QFETCH(int, usable);
        QCOMPARE(buffSizeIndexFor(size), index);
        QCOMPARE(usableBuffSize(size), usable);
    }

    void buffSizeEntriesAndChoice() {
        // There are eight entries in steps of 128, so index i stands for 128 * (i + 1); index 2
        // gives 384.
        QCOMPARE(buffSizeEntries(),
                 (QStringList{"128", "256", "384", "512", "640", "768", "896", "1024"}));
        QCOMPARE(buffSizeOfIndex(2), 384);
    }

    void title_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // Forbidden file-name characters are dropped, not replaced.
        QTest::addRow("forbidden characters") << "a:b*c"
                                              << "abc";
        QTest::addRow("all forbidden") << QString::fromLatin1("\\/:*?\"<>|") << "";
        // A Chinese character weighs 2 and an ASCII character 1 against the limit, so 64 Chinese
        // characters or 128 ASCII characters fill the title.
        QTest::addRow("64 Chinese fill the title") << repeated(u8"升", 64) << repeated(u8"升", 64);
        QTest::addRow("65th Chinese cut off") << repeated(u8"升", 65) << repeated(u8"升", 64);
        QTest::addRow("129 ASCII keep 128") << QString(129, 'x') << QString(128, 'x');
        // 127 ASCII characters plus a Chinese one would weigh 129, so cutting stops there. The "y"
        // after it is dropped too, even though alone it would fit.
        QTest::addRow("Chinese after 127 ASCII does not fit")
            << QString(127, 'x') + QString::fromUtf8(u8"升y") << QString(127, 'x');
        QTest::addRow("outside the range weighs 1")
            << repeated(u8"ア", 130) << repeated(u8"ア", 128);
        // The emoji is two UTF-16 units but counts as one character of weight 1, so 127 + 1 fits
        // and the pair is kept whole.
        QTest::addRow("a character beyond 16 bits is never split")
            << QString(127, 'x') + QString::fromUtf8(u8"😀")
            << QString(127, 'x') + QString::fromUtf8(u8"😀");
    }

    void title() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(cleanTitle(typed), kept);
        // Whatever cleanTitle keeps must weigh no more than OUT_EXE_TITLE_MAX_LEN.
        QVERIFY(titleWeight(kept) <= OUT_EXE_TITLE_MAX_LEN);
    }

    // A title names a file only when typing would keep it as it is; a title
    // read from a settings file may hold anything.
    void titleAsFileName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("fileName");
        // Dots inside a name are allowed. Any path step, a separator of either system, a drive
        // colon, "." or ".." alone, an empty title, more than 128 bytes or a wildcard disqualifies
        // the title.
        QTest::addRow("default") << "KELTODfu" << true;
        QTest::addRow("dots inside") << "Board.2..x" << true;
        QTest::addRow("Chinese") << QString::fromUtf8(u8"固件升级") << true;
        QTest::addRow("128 bytes") << QString(128, 'x') << true;
        QTest::addRow("up one folder") << "../x" << false;
        QTest::addRow("down and up") << "a/../../x" << false;
        QTest::addRow("absolute") << "/home/u/.bashrc" << false;
        QTest::addRow("Windows separator") << "..\\x" << false;
        QTest::addRow("drive") << "C:x" << false;
        QTest::addRow("parent alone") << ".." << false;
        QTest::addRow("current alone") << "." << false;
        QTest::addRow("empty") << "" << false;
        QTest::addRow("129 bytes") << QString(129, 'x') << false;
        QTest::addRow("wildcard") << "a*" << false;
    }

    void titleAsFileName() {
        QFETCH(QString, title);
        // QTEST compares the result with the row's fileName column.
        QTEST(titleIsFileName(title), "fileName");
    }

    void fileSizeKb_data() {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<QString>("text");
        // The size is bytes / 1024, with at most three decimals and trailing zeros dropped,
        // followed by the byte count in upper-case hex. 1000 gives 0.9765625, shown as 0.977; 1025
        // gives 1.00097..., shown as 1.001.
        QTest::addRow("1536") << 1536ull << "1.5KB(0x600)";
        QTest::addRow("1024") << 1024ull << "1KB(0x400)";
        QTest::addRow("1000") << 1000ull << "0.977KB(0x3E8)";
        QTest::addRow("1025") << 1025ull << "1.001KB(0x401)";
        QTest::addRow("100 KB") << 102400ull << "100KB(0x19000)";
    }

    void fileSizeKb() {
        QFETCH(qulonglong, bytes);
        QFETCH(QString, text);
        QCOMPARE(fileSizeKbText(bytes), text);
    }

    void informationLines_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("lines");
        // Language 1 is English and 0 is Chinese. Each expected line is only a prefix, because the
        // size, CRC and hash values are checked separately below.
        QTest::addRow("English") << 1
                                 << QStringList{
                                        "Firmware Version: 01-02-0003-00000004",
                                        "Firmware Address: 0x08004000   Firmware Size: ",
                                        "Hash: ",
                                        "Header Size: 0x0200",
                                        "Protected TLV Size: 0x000C",
                                        "Flags: 0x0000ABCD",
                                        "PAD: 0x12345678",
                                    };
        QTest::addRow("Chinese") << 0
                                 << QStringList{
                                        QString::fromUtf8(u8"固件版本：01-02-0003-00000004"),
                                        QString::fromUtf8(u8"固件地址：0x08004000   固件大小："),
                                        QString::fromUtf8(u8"哈希值: "),
                                        QString::fromUtf8(u8"头信息大小：0x0200"),
                                        QString::fromUtf8(u8"保护 TLV 大小：0x000C"),
                                        QString::fromUtf8(u8"信息标志：0x0000ABCD"),
                                        QString::fromUtf8(u8"PAD：0x12345678"),
                                    };
    }

    void informationLines() {
        QFETCH(int, language);
        QFETCH(QStringList, lines);
        // The image is built from this layout, with one protected TLV (a security counter), and a
        // 1000-byte payload of 0x5A. setAndCheckProgramDatas must accept it before any line is
        // made.
        ImageLayout layout;
        layout.load_addr = 0x08004000;
        layout.hdr_size = 0x200;
        layout.protected_tlvs = {securityCounterTlv(7)};
        layout.flags = 0xABCD;
        layout.major = 1;
        layout.minor = 2;
        layout.revision = 3;
        layout.build = 4;
        layout.pad1 = 0x12345678;
        DfuProgram program;
        QVERIFY(program.setAndCheckProgramDatas(buildImage(Bytes(1000, 0x5A), layout)));
        const auto info = programInfoLines(program, LanguageControl(language));
        QCOMPARE(int(info.size()), 7);
        for (int i = 0; i < 7; ++i)
            QVERIFY2(info[i].text.startsWith(lines[i]), qPrintable(info[i].text));
        // The sizes line carries three values. The image size appears as eight upper-case hex
        // digits after a lower-case 0x. The file size appears in fileSizeKbText's form. The line
        // ends with the file's CRC-32 in the same hex form.
        const QString sizes = info[1].text;
        QVERIFY2(sizes.contains(QStringLiteral("0x%1")
                                    .arg(program.dfu_head.ih_img_size, 8, 16, QChar('0'))
                                    .toUpper()
                                    .replace(QStringLiteral("0X"), QStringLiteral("0x"))),
                 qPrintable(sizes));
        QVERIFY(sizes.contains(fileSizeKbText(program.file_datas_size)));
        QVERIFY(sizes.endsWith(QStringLiteral("0x%1")
                                   .arg(program.file_datas_crc32, 8, 16, QChar('0'))
                                   .toUpper()
                                   .replace(QStringLiteral("0X"), QStringLiteral("0x"))));
        QCOMPARE(program.dfu_head.ih_protect_tlv_size, uint16_t(12));  // info header + counter
        QVERIFY(info[2].text.endsWith(QString::fromStdString(program.pg_hash_str)));
        // The hash line ends with pg_hash_str, which is 64 characters long.
        QCOMPARE(program.pg_hash_str.size(), size_t(64));
        // The version line is orange, the sizes blue, the hash a lighter blue, and the four header
        // lines black.
        QCOMPARE(info[0].colour, QColor(200, 100, 0));
        QCOMPARE(info[1].colour, QColor(0, 0, 255));
        QCOMPARE(info[2].colour, QColor(0, 100, 255));
        for (int i = 3; i < 7; ++i)
            QCOMPARE(info[i].colour, QColor(0, 0, 0));
    }

    // A program with no image data yields no lines at all.
    void noImageNoLines() { QVERIFY(programInfoLines(DfuProgram(), LanguageControl()).empty()); }

    void enablingTable_data() {
        QTest::addColumn<int>("mode");
        // Modes are numbered 0 to 5 in the order of these rows.
        QTest::addRow("update") << 0;
        QTest::addRow("versions") << 1;
        QTest::addRow("export") << 2;
        QTest::addRow("restart") << 3;
        QTest::addRow("enter boot") << 4;
        QTest::addRow("leave boot") << 5;
    }

    void enablingTable() {
        QFETCH(int, mode);
        // Rows: which modes switch each control.
        const std::map<FaceControl, std::set<int>> modes = {
            {FaceControl::IdAndFilterFields, {0, 1, 2, 3, 4, 5}},
            {FaceControl::DeviceSelector, {0, 1, 3, 4, 5}},
            {FaceControl::TransferSettings, {0, 2}},
            {FaceControl::ExportSettings, {2}},
            {FaceControl::GetVersionButton, {0, 2, 3, 4, 5}},
            {FaceControl::ExportButton, {0, 1, 3, 4, 5}},
            {FaceControl::RestartButton, {0, 1, 2, 4, 5}},
            {FaceControl::StartButton, {1, 2, 3, 4, 5}},
            {FaceControl::InBootButton, {0, 1, 2, 3, 5}},
            {FaceControl::OutBootButton, {0, 1, 2, 3, 4}},
        };
        // Each control is switched in exactly the modes its row lists. For example, the
        // StartButton row leaves out mode 0, and each boot button leaves out its own mode.
        for (FaceControl c : ALL_FACE_CONTROLS)
            QCOMPARE(faceControlSwitched(c, mode), modes.at(c).count(mode) == 1);
    }

    void enablingTableUnknownMode() {
        for (FaceControl c : ALL_FACE_CONTROLS) {
            // Modes outside 0..5 switch no control.
            QVERIFY(!faceControlSwitched(c, -1));
            QVERIFY(!faceControlSwitched(c, 6));
        }
    }

    void logFragments() {
        // numberHead is a bold, blue, size-4 number followed by a dot.
        QCOMPARE(loghtml::numberHead(3),
                 QStringLiteral("<b><font color=#0000ff size=4>3.</font></b>"));
        QCOMPARE(loghtml::paramHead(), QStringLiteral("<font color=#ff6400>: => </font>"));
        // Each extra level adds "= " before the arrow, so paramHead(2) adds two.
        QCOMPARE(loghtml::paramHead(2), QStringLiteral("<font color=#ff6400>: = = => </font>"));
        // usedTime shows seconds with three decimals, in grey and in parentheses.
        QCOMPARE(loghtml::usedTime(1.5), QStringLiteral("<font color=#646464> (1.500s)</font>"));
        QCOMPARE(loghtml::enter(), QStringLiteral("<br>"));
    }

    void logLines_data() {
        QTest::addColumn<int>("head");
        QTest::addColumn<int>("tail");
        QTest::addColumn<bool>("br");
        QTest::addColumn<QString>("line");
        // composeLine takes br, head, tail, the number and the time after the text and colour.
        // Head 1 gives a numbered bold title; heads 2 and 3 give a parameter head with 0 and 1
        // extra levels; head 0 gives only the coloured text. Tail 1 appends the time, and br
        // appends a line break.
        QTest::addRow("numbered step")
            << 1 << 0 << false
            << QString::fromUtf8(
                   u8"<b><font color=#0000ff size=4>3.</font></b><b><font "
                   u8"color=#b22222 size=4>确认升级固件信息</font></b>");
        QTest::addRow("result with time")
            << 2 << 1 << false
            << QString::fromUtf8(
                   u8"<font color=#ff6400>: => </font><font "
                   u8"color=#b22222>确认升级固件信息</font><font color=#646464> "
                   u8"(0.215s)</font>");
        QTest::addRow("deeper result with break")
            << 3 << 0 << true
            << QString::fromUtf8(
                   u8"<font color=#ff6400>: = => </font><font "
                   u8"color=#b22222>确认升级固件信息</font><br>");
        QTest::addRow("bare coloured text")
            << 0 << 0 << false
            << QString::fromUtf8(u8"<font color=#b22222>确认升级固件信息</font>");
    }

    void logLines() {
        QFETCH(int, head);
        QFETCH(int, tail);
        QFETCH(bool, br);
        QFETCH(QString, line);
        QCOMPARE(loghtml::composeLine(QString::fromUtf8(u8"确认升级固件信息"), QColor(178, 34, 34),
                                      br, head, tail, 3, 0.215),
                 line);
    }
};

// QTEST_MAIN creates an application object before the slots run.
QTEST_MAIN(FaceRulesTest)
#include "face_rules_test.moc"
