// The DFU page's settings value without any widget: a round trip through the
// settings store, and what a device run and an export get from it.
#include <QtTest>

#include "config_keys.h"
#include "face_config.h"
#include "face_settings.h"

namespace {

// Builds a settings value whose every field holds a value other than its default, so a round trip
// that dropped or swapped a field would show. The tests below then overwrite one field at a time
// to probe a single rule.
FaceSettings sample() {
    FaceSettings s;
    s.usb_vid = 0x1234;
    s.usb_pid = 0xABCD;
    s.usb_filter = QStringLiteral("&MI_01");
    s.usb_device = QStringLiteral("Board (mi_01)");
    s.program_path = QStringLiteral("fw/app.bin");
    s.device_buff_size = 512;
    s.trans_wait = 7;
    // Mode 1 is the completion the run turns into leaving DFU mode when done; the third runRequest
    // row sets 0 to get the opposite.
    s.dld_completed_mode = 1;
    // With this mode exportRequest leaves customTarget empty for the caller to fill;
    // exportRequest() switches to 0 to get the default name.
    s.out_exe_mode = 1;
    // A non-ASCII title checks that text survives the store, the load and the conversion to
    // std::string in exportRequest.
    s.out_exe_title = QString::fromUtf8(u8"升级");
    return s;
}

}  // namespace

class FaceSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function, so each starts from FaceConfig's defaults whatever an
    // earlier test stored.
    void init() { FaceConfig::resetDefaults(); }

    // store writes every field into the FaceConfig and load builds a fresh value from it.
    // Comparing field by field names the one that was lost.
    void storeThenLoadKeepsEveryValue() {
        FaceConfig store;
        const FaceSettings s = sample();
        s.store(store);
        const FaceSettings back = FaceSettings::load(store);
        QCOMPARE(back.usb_vid, s.usb_vid);
        QCOMPARE(back.usb_pid, s.usb_pid);
        QCOMPARE(back.usb_filter, s.usb_filter);
        QCOMPARE(back.usb_device, s.usb_device);
        QCOMPARE(back.program_path, s.program_path);
        QCOMPARE(back.device_buff_size, s.device_buff_size);
        QCOMPARE(back.trans_wait, s.trans_wait);
        QCOMPARE(back.dld_completed_mode, s.dld_completed_mode);
        QCOMPARE(back.out_exe_mode, s.out_exe_mode);
        QCOMPARE(back.out_exe_title, s.out_exe_title);
        // Under the keys a settings file holds them.
        QCOMPARE(store.getIntCfg(cfg::DFU_BUUF_SIZE), std::optional<int>(512));
        // getIntCfg and getStrCfg return optionals, so a key that store never wrote fails here
        // instead of passing as 0 or an empty string.
        QCOMPARE(store.getStrCfg(cfg::USB_DEV), std::optional<QString>(s.usb_device));
    }

    // Values as stored reach the run as the transport and the engine take them.
    void runRequest_data() {
        // The first three columns are what is stored; the last three are what the row expects the
        // transport and the engine to receive.
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("buffSize");
        QTest::addColumn<int>("completion");
        QTest::addColumn<int>("transportVid");
        QTest::addColumn<int>("sectorSize");
        QTest::addColumn<bool>("leaveDfu");
        // Values inside their ranges reach the request unchanged.
        QTest::addRow("as typed") << 0x046D << 256 << 0 << 0x046D << 256 << false;
        // 70000 does not fit 16 bits, and the row expects the top value 0xFFFF to reach the
        // transport. Completion 1 turns on leaveDfuWhenDone.
        QTest::addRow("out of range, leave DFU mode") << 70000 << 512 << 1 << 0xFFFF << 512 << true;
        // A negative vid is expected to reach the transport as 0. A buffer size of 0 counts as not
        // stored and gives a sector size of 128.
        QTest::addRow("no size stored") << -5 << 0 << 0 << 0 << 128 << false;
    }

    // Lays one row over sample(), then checks that pid, filter, interval and device name are
    // copied as they stand while the row's columns check the derived values.
    void runRequest() {
        QFETCH(int, vid);
        QFETCH(int, buffSize);
        QFETCH(int, completion);
        FaceSettings s = sample();
        s.usb_vid = vid;
        s.device_buff_size = buffSize;
        s.dld_completed_mode = completion;
        const RunRequest r = s.runRequest();
        QTEST(int(r.vid), "transportVid");
        QCOMPARE(int(r.pid), 0xABCD);
        QCOMPARE(QString::fromStdString(r.filter), s.usb_filter);
        QTEST(r.config.sectorSize, "sectorSize");
        QCOMPARE(r.config.transferIntervalMs, 7);
        QTEST(r.config.leaveDfuWhenDone, "leaveDfu");
        QCOMPARE(QString::fromStdString(r.config.preferredName), s.usb_device);
        QCOMPARE(r.config.selectedIndex, -1);  // the run lists anew and prefers the name
        QVERIFY(r.policy.stop == EnginePolicy::StopRule::BetweenSteps);  // the tool's rules
    }

    // Stored values the page's fields would never let through stop the
    // operations that use them: every operation lists devices by the
    // identifiers; an update and an export also use the buffer and the
    // interval, an export the title as its file name.
    void issuesOfStoredValues_data() {
        using Kind = FaceSettingIssue::Kind;
        // field picks which member gets the value; op and kind carry the enums as int so they fit
        // int columns, and the test casts them back.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("kind");  // -1: no issue
        const int update = int(FaceOperation::Update);
        const int function = int(FaceOperation::DeviceFunction);
        const int exporting = int(FaceOperation::Export);
        // The interval bound is inclusive: 1000 passes and 1001 fails.
        QTest::addRow("interval 1000") << "wait" << 1000 << update << -1;
        QTest::addRow("interval 1001") << "wait" << 1001 << update << int(Kind::TransWait);
        QTest::addRow("interval 99999, export")
            << "wait" << 99999 << exporting << int(Kind::TransWait);
        // The same out-of-range interval raises nothing for a device function, which checks only
        // the identifiers.
        QTest::addRow("interval 99999, function") << "wait" << 99999 << function << -1;
        QTest::addRow("interval -1") << "wait" << -1 << update << int(Kind::TransWait);
        // The buffer's range is 128 to 1024 inclusive: 127 and 1025 fail, and 128 and 1024 pass.
        QTest::addRow("buffer 128") << "buffer" << 128 << update << -1;
        QTest::addRow("buffer 1024") << "buffer" << 1024 << exporting << -1;
        // 200 passes, so the check is a range test only, not a list of allowed sizes.
        QTest::addRow("buffer 200 (no entry, in range)") << "buffer" << 200 << update << -1;
        QTest::addRow("buffer 1025") << "buffer" << 1025 << update << int(Kind::BuffSize);
        QTest::addRow("buffer 0") << "buffer" << 0 << exporting << int(Kind::BuffSize);
        QTest::addRow("buffer 127") << "buffer" << 127 << update << int(Kind::BuffSize);
        // A device function does not check the buffer, so even 4096 passes.
        QTest::addRow("buffer 4096, function") << "buffer" << 4096 << function << -1;
        // The vid check applies to every operation: 65535 passes, while 65536 and -1 fail even for
        // a device function.
        QTest::addRow("vid 65535") << "vid" << 65535 << function << -1;
        QTest::addRow("vid 65536, function") << "vid" << 65536 << function << int(Kind::UsbVid);
        QTest::addRow("vid -1, export") << "vid" << -1 << exporting << int(Kind::UsbVid);
        QTest::addRow("pid 70000, update") << "pid" << 70000 << update << int(Kind::UsbPid);
    }

    void issuesOfStoredValues() {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(int, op);
        QFETCH(int, kind);
        FaceSettings s = sample();
        // Any field name other than the first three selects usb_pid.
        int* target = field == "wait"     ? &s.trans_wait
                      : field == "buffer" ? &s.device_buff_size
                      : field == "vid"    ? &s.usb_vid
                                          : &s.usb_pid;
        *target = value;
        const std::vector<FaceSettingIssue> issues = s.issuesFor(FaceOperation(op));
        // -1 in the kind column means the operation must raise no issue at all.
        if (kind < 0) {
            QVERIFY(issues.empty());
            return;
        }
        // Exactly one issue is expected, because all of sample()'s other fields, the title
        // included, are valid for every operation.
        QCOMPARE(issues.size(), size_t(1));
        QCOMPARE(int(issues[0].kind), kind);
        // Each issue carries the rejected value and the allowed bounds, and the value must lie
        // outside them.
        QCOMPARE(issues[0].value, value);
        QVERIFY(issues[0].lower <= issues[0].upper);
        QVERIFY(value < issues[0].lower || value > issues[0].upper);
    }

    // A title holding path parts is ignored by an update, which writes no file, but an export
    // rejects it and reports the title it refused.
    void exportTitleMustNameAFile() {
        FaceSettings s = sample();
        s.out_exe_title = QStringLiteral("../home/.bashrc");
        QVERIFY(s.issuesFor(FaceOperation::Update).empty());
        const std::vector<FaceSettingIssue> issues = s.issuesFor(FaceOperation::Export);
        QCOMPARE(issues.size(), size_t(1));
        QVERIFY(issues[0].kind == FaceSettingIssue::Kind::ExportTitle);
        QCOMPARE(issues[0].title, s.out_exe_title);
        // Every value wrong at once: each is named, in the order of the fields.
        s.usb_vid = 70000;
        s.trans_wait = 5000;
        s.device_buff_size = 2048;
        std::vector<FaceSettingIssue::Kind> kinds;
        for (const FaceSettingIssue& i : s.issuesFor(FaceOperation::Export))
            kinds.push_back(i.kind);
        // The extra parentheses keep the commas of the braced vector from splitting the QVERIFY
        // macro's argument.
        QVERIFY(
            (kinds == std::vector<FaceSettingIssue::Kind>{
                          FaceSettingIssue::Kind::UsbVid, FaceSettingIssue::Kind::BuffSize,
                          FaceSettingIssue::Kind::TransWait, FaceSettingIssue::Kind::ExportTitle}));
    }

    // exportRequest takes a language code and an output folder. The code lands in
    // settings.language, and the other values are widened to int64_t.
    void exportRequest() {
        FaceSettings s = sample();
        const updater_export::Request r = s.exportRequest(1, QStringLiteral("/srv/exports"));
        QCOMPARE(QString::fromStdString(r.title), s.out_exe_title);
        QCOMPARE(r.settings.usb_vid, int64_t(0x1234));
        QCOMPARE(r.settings.usb_pid, int64_t(0xABCD));
        QCOMPARE(r.settings.language, int64_t(1));
        QCOMPARE(r.settings.device_buff_size, int64_t(512));
        QCOMPARE(r.settings.trans_wait, int64_t(7));
        QCOMPARE(QString::fromStdString(r.settings.usb_filter), s.usb_filter);
        // A custom output: the caller adds the chosen file.
        QVERIFY(r.customTarget.empty() && r.image.empty());
        QVERIFY(!r.programFolder);
        // The default name: the title in the given folder, named in full.
        s.out_exe_mode = 0;
        QCOMPARE(
            QString::fromStdString(s.exportRequest(1, QStringLiteral("/srv/exports")).customTarget),
            QString::fromUtf8(u8"/srv/exports/升级"));
    }

    // Where an export under the default name goes, whatever the working
    // folder: beside a program folder the user unpacked, else the working folder.
    void defaultExportFolder_data() {
        // selfMode, package flag, program folder and working folder go in; the folder an export
        // under the default name goes to is expected out.
        QTest::addColumn<int>("selfMode");
        QTest::addColumn<bool>("package");
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("workDir");
        QTest::addColumn<QString>("folder");
        const QString prog = QStringLiteral("/opt/tools/KELTODFUTool_V0.0.014");
        // With selfMode 2 and no system package, the parent of the program folder is chosen
        // whatever the working folder is.
        QTest::addRow("program folder, started from home") << 2 << false << prog << "/home/u"
                                                           << "/opt/tools";
        QTest::addRow("program folder, started inside it")
            << 2 << false << prog << prog << "/opt/tools";
        QTest::addRow("program folder, started from a subfolder")
            << 2 << false << prog << "/home/u/a/b"
            << "/opt/tools";
        // A trailing separator still yields the same parent, not the program folder itself.
        QTest::addRow("program folder with a trailing separator")
            << 2 << false << prog + '/' << "/home/u"
            << "/opt/tools";
        // A system package's folder is not used; the working folder is chosen.
        QTest::addRow("the system package's folder") << 2 << true << "/usr/lib/keltodfu"
                                                     << "/home/u"
                                                     << "/home/u";
        // selfMode 1 also falls back to the working folder.
        QTest::addRow("single program file") << 1 << false << prog << "/home/u"
                                             << "/home/u";
        // With selfMode 0 the working folder is returned in normalised form: "/work/x/.." becomes
        // "/work".
        QTest::addRow("development run") << 0 << false << prog << "/work/x/.."
                                         << "/work";
    }

    // The leading :: is needed because this member function's own name hides the namespace-scope
    // defaultExportFolder inside the class.
    void defaultExportFolder() {
        QFETCH(int, selfMode);
        QFETCH(bool, package);
        QFETCH(QString, programDir);
        QFETCH(QString, workDir);
        QFETCH(QString, folder);
        QCOMPARE(::defaultExportFolder(selfMode, package, programDir, workDir), folder);
    }
};

// No application object is created, since the settings value needs neither widgets nor an event
// loop.
QTEST_APPLESS_MAIN(FaceSettingsTest)
#include "face_settings_test.moc"
