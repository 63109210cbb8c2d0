// The settings store: file format, load rules, merge, failures.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "config_keys.h"
#include "face_config.h"

namespace {

using Snapshot = QMap<QString, QString>;  // every setting as text

// Builds the map that every load test compares: both setting tables are read through static calls,
// and int values are turned into decimal text, so one map holds int and text settings alike.
Snapshot snapshot() {
    Snapshot s;
    for (const auto& [k, v] : FaceConfig::intTable())
        s[k] = QString::number(v);
    for (const auto& [k, v] : FaceConfig::strTable())
        s[k] = v;
    return s;
}

// saveConfig's byte-exact output after resetDefaults: one KEY=value line per setting in this fixed
// order, each ending in a line feed, 12 lines in all, which the line-break test counts again.
const QByteArray kDefaultsFile =
    "LANGUAGE=0\nUSB_VID=1133\nUSB_PID=49271\nDFU_BUUF_SIZE=256\nDFU_TRANS_WAIT=0\n"
    "DFU_COMPLETES_MODE=0\nDFU_EXE_OUT_MODE=0\nUSB_FILTER=&MI_02\nUSB_DEV=\nDFU_FILE_PATH=\n"
    "DFU_OUT_EXE_TITLE=KELTODfu\n"
#ifdef _WIN32
    "DFU_OUT_EXE_TARGET=windows\n";  // the export's target is the system the tool runs on
#else
    "DFU_OUT_EXE_TARGET=linux\n";
#endif

}  // namespace

// Each test starts from the defaults through init, but the temporary folder lives for the whole
// class, so files written by earlier tests can still be there.
class FaceConfigTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Never rebuilt between tests: init resets through the static resetDefaults and snapshot reads
    // static tables, so these tests depend on the settings being held at class level rather than
    // per instance.
    FaceConfig cfg;

    // Truncate matters because every call writes the same in.ini, and a shorter content must not
    // keep the tail of an earlier row; on an open failure the caller gets an empty path.
    QString writeFile(const QByteArray& content) {
        QString path = dir.filePath(QStringLiteral("in.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(content);
        return path;
    }

    // An unreadable file yields an empty array, which can never equal kDefaultsFile, so a missing
    // save fails the comparison.
    QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() { FaceConfig::resetDefaults(); }

    // The saved file must match kDefaultsFile byte for byte, including key order and the final
    // line feed.
    void savesDefaultsExactly() {
        QString path = dir.filePath(QStringLiteral("out.ini"));
        QVERIFY(cfg.saveConfig(path));
        QCOMPARE(readFile(path), kDefaultsFile);
    }

    // Changing two values must leave the line order as it was; lookups match keys exactly and only
    // in their own table, so lowercase "language" and USB_VID asked as text both give nothing.
    void settingKeepsOrderAndKeysAreExact() {
        cfg.setIntCfg(cfg::LANGUAGE, 1);
        cfg.setStrCfg(cfg::USB_FILTER, QStringLiteral("&MI_00"));
        QString path = dir.filePath(QStringLiteral("out.ini"));
        QVERIFY(cfg.saveConfig(path));
        QByteArray expected = kDefaultsFile;
        expected.replace("LANGUAGE=0", "LANGUAGE=1").replace("&MI_02", "&MI_00");
        QCOMPARE(readFile(path), expected);
        QCOMPARE(cfg.getIntCfg(QStringLiteral("language")), std::optional<int>());
        QCOMPARE(cfg.getStrCfg(cfg::USB_VID), std::optional<QString>());  // wrong table
        QCOMPARE(cfg.getIntCfg(cfg::DFU_BUUF_SIZE), std::optional<int>(256));
    }

    // Each row lists only the settings that differ from the defaults after loading; an empty map
    // means the file still loads but changes nothing, as with "USB_VID=12ab", where the whole
    // value is refused.
    void loadRules_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Snapshot>("changes");
        QTest::addRow("spaces around key and value")
            << QByteArray(" USB_FILTER = &MI_00 \n") << Snapshot{{cfg::USB_FILTER, "&MI_00"}};
        QTest::addRow("value holding =")
            << QByteArray("DFU_FILE_PATH=a=b\n") << Snapshot{{cfg::DFU_FILE_PATH, "a=b"}};
        QTest::addRow("empty value clears text")
            << QByteArray("DFU_OUT_EXE_TITLE=\n") << Snapshot{{cfg::DFU_OUT_EXE_TITLE, ""}};
        QTest::addRow("equals first") << QByteArray("=5\n") << Snapshot{};
        QTest::addRow("no equals") << QByteArray("LANGUAGE\n") << Snapshot{};
        QTest::addRow("wrong case") << QByteArray("language=1\n") << Snapshot{};
        QTest::addRow("unknown key") << QByteArray("USB_SPEED=1\n") << Snapshot{};
        QTest::addRow("hex is not decimal") << QByteArray("USB_VID=0x46D\n") << Snapshot{};
        QTest::addRow("trailing junk") << QByteArray("USB_VID=12ab\n") << Snapshot{};
        QTest::addRow("no range check")
            << QByteArray("USB_VID=70000\n") << Snapshot{{cfg::USB_VID, "70000"}};
        QTest::addRow("signs") << QByteArray("USB_PID=+12\nDFU_TRANS_WAIT= -5 \n")
                               << Snapshot{{cfg::USB_PID, "12"}, {cfg::DFU_TRANS_WAIT, "-5"}};
        QTest::addRow("only language, no final line feed")
            << QByteArray("LANGUAGE=1") << Snapshot{{cfg::LANGUAGE, "1"}};
        QTest::addRow("CR LF") << QByteArray("LANGUAGE=1\r\nUSB_VID=7\r\n")
                               << Snapshot{{cfg::LANGUAGE, "1"}, {cfg::USB_VID, "7"}};
        QTest::addRow("CR alone") << QByteArray("LANGUAGE=1\rUSB_VID=7")
                                  << Snapshot{{cfg::LANGUAGE, "1"}, {cfg::USB_VID, "7"}};
        QTest::addRow("Unicode line separator")
            << QByteArray("LANGUAGE=1\xE2\x80\xA8USB_VID=7")
            << Snapshot{{cfg::LANGUAGE, "1"}, {cfg::USB_VID, "7"}};
        QTest::addRow("tabs around the line")
            << QByteArray("\tUSB_VID=7\t\n") << Snapshot{{cfg::USB_VID, "7"}};
        // The three mark bytes stay in front of the first key, so LANGUAGE is not recognised
        // there, yet the next line still loads.
        QTest::addRow("byte-order mark spoils the first key")
            << QByteArray("\xEF\xBB\xBFLANGUAGE=1\nUSB_VID=7\n") << Snapshot{{cfg::USB_VID, "7"}};
        QTest::addRow("later line wins")
            << QByteArray("USB_VID=1\nUSB_VID=2\n") << Snapshot{{cfg::USB_VID, "2"}};
        // A line whose value fails to parse is skipped, so USB_VID keeps 1 from the line before
        // it.
        QTest::addRow("bad later line keeps earlier value")
            << QByteArray("USB_VID=1\nUSB_VID=x\n") << Snapshot{{cfg::USB_VID, "1"}};
        QTest::addRow("Chinese text") << QByteArray("USB_DEV=\xE9\xBC\xA0\xE6\xA0\x87 A\n")
                                      << Snapshot{{cfg::USB_DEV, QString::fromUtf8(u8"鼠标 A")}};
        QTest::addRow("empty file") << QByteArray() << Snapshot{};
    }

    // The expected map is the default snapshot with the row's changes laid over it, so any other
    // setting that moves also fails the row; loading must succeed for every row, even the empty
    // file.
    void loadRules() {
        QFETCH(QByteArray, content);
        QFETCH(Snapshot, changes);
        Snapshot expected = snapshot();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            expected[it.key()] = it.value();
        QVERIFY(cfg.loadConfig(writeFile(content)));
        QCOMPARE(snapshot(), expected);
    }

    // Loading merges: keys that are absent from the file keep values set earlier instead of going
    // back to defaults.
    void loadMergesOverCurrentValues() {
        cfg.setIntCfg(cfg::USB_VID, 1);
        cfg.setStrCfg(cfg::USB_DEV, QStringLiteral("dev"));
        QVERIFY(cfg.loadConfig(writeFile("LANGUAGE=1\n")));
        QCOMPARE(cfg.getIntCfg(cfg::LANGUAGE), std::optional<int>(1));
        QCOMPARE(cfg.getIntCfg(cfg::USB_VID), std::optional<int>(1));
        QCOMPARE(cfg.getStrCfg(cfg::USB_DEV), std::optional<QString>(QStringLiteral("dev")));
    }

    // An empty content writes no file, so the path points at a none.ini that was just removed.
    void refusedFilesChangeNothing_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<bool>("directory");
        QTest::addRow("missing") << QByteArray() << false;
        QTest::addRow("invalid UTF-8") << QByteArray("LANGUAGE=1\nUSB_DEV=\xFF\xFE\n") << false;
        QTest::addRow("cut UTF-8 sequence") << QByteArray("LANGUAGE=1\nUSB_DEV=\xE9\xBC") << false;
        QTest::addRow("overlong encoding") << QByteArray("LANGUAGE=1\nUSB_DEV=\xC0\xAF\n") << false;
        QTest::addRow("a folder") << QByteArray() << true;
    }

    // none.ini is removed first because the folder is shared across rows; the invalid rows show a
    // file is refused as a whole, since even their valid LANGUAGE=1 line must not apply.
    void refusedFilesChangeNothing() {
        QFETCH(QByteArray, content);
        QFETCH(bool, directory);
        QString path = dir.filePath(QStringLiteral("none.ini"));
        QFile::remove(path);
        if (directory)
            path = dir.path();
        else if (!content.isEmpty())
            path = writeFile(content);
        Snapshot before = snapshot();
        QVERIFY(!cfg.loadConfig(path));
        QCOMPARE(snapshot(), before);
    }

    // A negative int, and text holding '=', spaces and parentheses, must survive save, reset and
    // load unchanged.
    void roundTrip() {
        cfg.setIntCfg(cfg::LANGUAGE, 1);
        cfg.setIntCfg(cfg::DFU_TRANS_WAIT, -3);
        cfg.setIntCfg(cfg::DFU_BUUF_SIZE, 1024);
        cfg.setStrCfg(cfg::USB_DEV, QString::fromUtf8(u8"设备 = 1 (MI_02)"));
        cfg.setStrCfg(cfg::DFU_FILE_PATH, QStringLiteral("fw/app v2.bin"));
        Snapshot written = snapshot();
        QString path = dir.filePath(QStringLiteral("round.ini"));
        QVERIFY(cfg.saveConfig(path));
        FaceConfig::resetDefaults();
        QVERIFY(cfg.loadConfig(path));
        QCOMPARE(snapshot(), written);
    }

    // A device name is outside input; a line break in it must not plant a
    // setting of its own in the file.
    void lineBreakInValueCannotPlantSetting() {
        // Each line-break character is saved as a space: "\n" becomes one space and "\r\n" two,
        // giving "mouse USB_VID=1  LANGUAGE=1", so the file keeps its 12 lines and VID and
        // LANGUAGE stay at their defaults.
        cfg.setStrCfg(cfg::USB_DEV, QStringLiteral("mouse\nUSB_VID=1\r\nLANGUAGE=1"));
        QString path = dir.filePath(QStringLiteral("flat.ini"));
        QVERIFY(cfg.saveConfig(path));
        FaceConfig::resetDefaults();
        QVERIFY(cfg.loadConfig(path));
        QCOMPARE(cfg.getIntCfg(cfg::USB_VID), std::optional<int>(1133));
        QCOMPARE(cfg.getIntCfg(cfg::LANGUAGE), std::optional<int>(0));
        QCOMPARE(cfg.getStrCfg(cfg::USB_DEV),
                 std::optional<QString>(QStringLiteral("mouse USB_VID=1  LANGUAGE=1")));
        QCOMPARE(readFile(path).count('\n'), 12);
    }

    // The /dev/full row exists only where that device does; there, opening succeeds but writing
    // fails, so the failure has to come from the write, not the open.
    void saveFailuresAreReported_data() {
        QTest::addColumn<QString>("path");
        QTest::addRow("folder missing") << dir.filePath(QStringLiteral("no/such/dir/x.ini"));
        QTest::addRow("a folder") << dir.path();
        if (QFile::exists(QStringLiteral("/dev/full")))
            QTest::addRow("disk full") << QStringLiteral("/dev/full");
    }

    void saveFailuresAreReported() {
        QFETCH(QString, path);
        QVERIFY(!cfg.saveConfig(path));
    }

    // stored is the value after the call: rejected text leaves the default 256, and "4294967296"
    // is 2^32, one past the range of an unsigned 32-bit value.
    void setIntStrCfg_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("stored");
        QTest::addRow("decimal") << QStringLiteral("512") << true << 512;
        QTest::addRow("spaces and sign") << QStringLiteral(" -7 ") << true << -7;
        QTest::addRow("hex") << QStringLiteral("0x10") << false << 256;
        QTest::addRow("empty") << QString() << false << 256;
        QTest::addRow("too large") << QStringLiteral("4294967296") << false << 256;
    }

    void setIntStrCfg() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, stored);
        QCOMPARE(cfg.setIntStrCfg(cfg::DFU_BUUF_SIZE, text), accepted);
        QCOMPARE(cfg.getIntCfg(cfg::DFU_BUUF_SIZE), std::optional<int>(stored));
    }

    // Only spaces are stripped from the key and the value, so " \t1 " yields "\t1"; a key made
    // only of spaces is not a setting, but an empty value is.
    void filterCfg_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addRow("plain") << QStringLiteral("A=1") << true << "A"
                               << "1";
        QTest::addRow("blank") << QStringLiteral("   ") << false << ""
                               << "";
        QTest::addRow("spaces only key") << QStringLiteral("  = 1") << false << ""
                                         << "";
        QTest::addRow("key of spaces before =") << QStringLiteral("x  =") << true << "x"
                                                << "";
        QTest::addRow("tab inside value kept") << QStringLiteral("A= \t1 ") << true << "A"
                                               << "\t1";
    }

    // An empty optional marks a line that is not a setting; otherwise the key and value must match
    // the row exactly.
    void filterCfg() {
        QFETCH(QString, line);
        QFETCH(bool, setting);
        QFETCH(QString, key);
        QFETCH(QString, value);
        auto kv = FaceConfig::filterCfg(line);
        QCOMPARE(kv.has_value(), setting);
        if (kv) {
            QCOMPARE(kv->first, key);
            QCOMPARE(kv->second, value);
        }
    }
};

// Runs without a GUI application, since the settings store needs no widgets.
QTEST_GUILESS_MAIN(FaceConfigTest)
#include "face_config_test.moc"
