// The self-update against a loopback HTTP server started by the test: the
// version query, the start-up check's rule, downloads with their failures,
// limits and cancelling, names the server cannot choose, and the signed
// package whose own version is checked before it is unpacked beside nothing
// it would replace.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

#include "face_config.h"
#include "gol.h"
#include "update_fixture.h"
#include "deletion_script.h"
#include "version_update.h"

namespace {

const char kQuery[] = "/software/version.php?api=1&name=KELTODFUToolP&ini=1";

}  // namespace

class VersionUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;  // what the server serves
    QTemporaryDir work;  // the tool's working folder
    QTemporaryDir home;  // $HOME while the test runs
    QString oldCwd;
    LoopbackServer server;

    std::shared_ptr<VersionUpdate> makeUpdate(const QString& prefix = QString()) {
        auto u = std::make_shared<VersionUpdate>();
        u->query_url = server.base() + prefix + QLatin1String(kQuery);
        u->public_key = testKey().publicKey;
        u->query_timeout_ms = 1000;
        u->limits.idle_ms = 1000;
        u->self_mode = 2;
        u->package_installed = 0;
        u->target_folder = work.path();  // what the program folder's parent is in use
        return u;
    }

    // Runs the background update of `url` to its end: its result code.
    int runUpdate(const std::shared_ptr<VersionUpdate>& u, const QString& url,
                  const VersionUpdate::ProgressFn& progress = nullptr) {
        u->update_url = url;
        std::atomic<int> result{100};
        if (!u->startUpdate(progress, [&](int c) { result = c; }))
            return 100;
        // Generous: the update ends long before; a hang fails here.
        for (int i = 0; i < 3000 && result == 100; ++i)
            QTest::qWait(10);
        return result;
    }

    // A package whose program lies in `folder`, signed by the test key and served.
    void servePackage(const QString& name, const QByteArray& package, bool sign = true) {
        QVERIFY(writeFile(root.filePath(name), package));
        QFile::remove(root.filePath(name + ".sig"));
        if (sign)
            QVERIFY(writeFile(root.filePath(name + ".sig"), signatureText(package)));
    }

    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start(root.path()));
        qputenv("HOME", home.path().toLocal8Bit());
        oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        FaceConfig::resetDefaults();
        gol.init(nullptr);
    }

    void cleanupTestCase() { QDir::setCurrent(oldCwd); }

    void query_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("offered");
        const QByteArray file("fileurl=http://127.0.0.1/p.zip\n");
        QTest::addRow("higher") << ""
                                << "version=13001\n" + file << true << 13001 << true;
        QTest::addRow("equal") << ""
                               << "version=13000\n" + file << true << 13000 << false;
        QTest::addRow("lower") << ""
                               << "version=12999\n" + file << true << 12999 << false;
        QTest::addRow("missing") << "" << file << true << -1 << false;
        QTest::addRow("address line first")
            << "" << QByteArray("fileurl=http://h/version/p.zip\nversion=14000\n") << true << 14000
            << false;
        QTest::addRow("spaces and CR") << ""
                                       << "version = 14000 \r\n" + file << true << 14000 << true;
        QTest::addRow("failed status") << "/status/500" << QByteArray() << false << -1 << false;
        QTest::addRow("server stops answering")
            << "/stall"
            << "version=14000\n" + file + QByteArray(4096, ' ') << false << -1 << false;
    }

    void query() {
        QFETCH(QString, prefix);
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(int, version);
        QFETCH(bool, offered);
        QVERIFY(writeFile(root.filePath("version.txt"), reply));
        auto u = makeUpdate(prefix);
        const VersionUpdate::ServerVersion v = u->getServerVersion();
        QCOMPARE(v.ok, ok);
        QCOMPARE(v.version, version);
        QCOMPARE(offersUpdate(v, gol.version->version), offered);
    }

    // The background check calls back with the new version's name.
    void startUpCheckFindsHigherVersion() {
        QVERIFY(writeFile(root.filePath("version.txt"),
                          "version=14000\nfileurl=" + server.base().toUtf8() + "/p.zip\n"));
        auto u = makeUpdate();
        std::mutex m;
        QString name;
        u->startUpdateCheck([&](const QString& n) {
            std::lock_guard<std::mutex> lock(m);
            name = n;
        });
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard<std::mutex> l(m);
                                     return !name.isEmpty();
                                 })(),
                                 10000);
        QCOMPARE(name, QStringLiteral("KELTODFUTool_V0.0.014"));
        QCOMPARE(u->update_url, server.base() + "/p.zip");
    }

    void download_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("ok");
        QTest::addRow("whole file") << "" << true;
        QTest::addRow("without content-length") << "/nolength" << false;
        QTest::addRow("missing file") << "/status/404" << false;
        QTest::addRow("server stops answering") << "/stall" << false;
    }

    // Into the private folder only, readable by the owner alone.
    void download() {
        QFETCH(QString, prefix);
        QFETCH(bool, ok);
        QByteArray body(300 * 1024 + 7, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 13);
        QVERIFY(writeFile(root.filePath("data.bin"), body));
        auto u = makeUpdate();
        std::unique_ptr<QTemporaryDir> folder = VersionUpdate::makePrivateFolder();
        QVERIFY(folder);
        QCOMPARE(QFileInfo(folder->path()).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        qint64 lastTotal = -1, lastDone = -1;
        int calls = 0;
        auto [done, path] = u->downloadUpdateFile(
            server.base() + prefix + "/data.bin",
            [&](qint64 total, qint64 got) {
                lastTotal = total;
                lastDone = got;
                ++calls;
            },
            folder->path());
        QCOMPARE(done, ok);
        QCOMPARE(path, QDir(folder->path()).filePath("KELTODFUTool_update.zip"));
        if (ok) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), body);
            QCOMPARE(f.permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
            QCOMPARE(lastTotal, qint64(body.size()));
            QCOMPARE(lastDone, qint64(body.size()));
            QVERIFY(calls >= body.size() / 1024);  // chunks of at most 1024 bytes
        } else {
            QVERIFY(!QFile::exists(path));  // no partial file is left
        }
        QCOMPARE(entries(work.path()), QStringList{});
    }

    // A trickling or oversized reply is stopped by the overall deadline, the
    // size limit or the cancel flag; nothing of it is kept.
    void downloadLimits_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("error");
        QTest::addRow("overall deadline")
            << "/trickle" << 1500 << qint64(1 << 20) << false << "download took too long";
        QTest::addRow("announced size above the limit")
            << "" << 60000 << qint64(1000) << false << "announced size above the limit";
        QTest::addRow("cancelled") << "/trickle" << 60000 << qint64(1 << 20) << true << "cancelled";
    }

    void downloadLimits() {
        QFETCH(QString, prefix);
        QFETCH(int, totalMs);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, cancel);
        QFETCH(QString, error);
        QVERIFY(writeFile(root.filePath("big.zip"), QByteArray(5000, 'b')));
        auto u = makeUpdate();
        u->limits.idle_ms = 60000;  // a byte every 0.5 s never trips it
        u->limits.total_ms = totalMs;
        u->limits.max_bytes = maxBytes;
        std::unique_ptr<QTemporaryDir> folder = VersionUpdate::makePrivateFolder();
        QVERIFY(folder);
        // The flag is set once bytes flow, from the progress callback's thread
        // as a dialog's button would from the window thread.
        auto [ok, path] = u->downloadUpdateFile(
            server.base() + prefix + "/big.zip",
            [&](qint64, qint64 done) {
                if (cancel && done >= 2)
                    u->cancel();
            },
            folder->path());
        QVERIFY(!ok);
        QCOMPARE(u->last_error, error);
        QCOMPARE(u->cancelled(), cancel);
        QCOMPARE(entries(folder->path()), QStringList{});
    }

    // The server's address never names a file the tool writes: whatever it
    // says, the working folder and the home folder keep what they hold.
    void serverNamesNoFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addRow("hidden file of the home folder") << "/.bashrc";
        QTest::addRow("climbing name") << "/a/..%2F..%2Fx";
        QTest::addRow("name with a slash") << "/a%2Fb";
        QTest::addRow("name with a NUL") << "/x%00.zip";
        QTest::addRow("settings file of the tool") << "/KELTODFUTool.temp";
    }

    void serverNamesNoFile() {
        QFETCH(QString, path);
        const QByteArray mine("mine\n");
        for (const QString& dir : {work.path(), home.path()}) {
            QVERIFY(writeFile(dir + "/.bashrc", mine));
            QVERIFY(writeFile(dir + "/KELTODFUTool.temp", mine));
        }
        QVERIFY(writeFile(root.filePath(".bashrc"), "echo owned\n"));
        QVERIFY(writeFile(root.filePath("KELTODFUTool.temp"), "owned\n"));
        auto u = makeUpdate();
        const int code = runUpdate(u, server.base() + path);
        QVERIFY2(code == VersionUpdate::DOWNLOAD_FAILED || code == VersionUpdate::PACKAGE_REFUSED,
                 qPrintable(QString::number(code)));
        for (const QString& dir : {work.path(), home.path()}) {
            QCOMPARE(entries(dir), (QStringList{".bashrc", "KELTODFUTool.temp"}));
            for (const QString& name :
                 {QStringLiteral(".bashrc"), QStringLiteral("KELTODFUTool.temp")}) {
                QFile f(dir + '/' + name);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), mine);
            }
            QFile::remove(dir + "/.bashrc");
            QFile::remove(dir + "/KELTODFUTool.temp");
        }
    }

    // The whole background update: download, signature check, unpacking.
    void signedPackage_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<int>("code");
        QTest::addRow("valid signature") << 0 << 1;
        QTest::addRow("wrong signature") << 1 << -1;
        QTest::addRow("missing signature") << 2 << -1;
        QTest::addRow("truncated signature") << 3 << -1;
        QTest::addRow("package tampered after signing") << 4 << -1;
    }

    void signedPackage() {
        QFETCH(int, damage);
        QFETCH(int, code);
        QByteArray package =
            makeZip({{"KELTODFUTool_V0.0.014/KELTODFUTool", "#!/bin/sh\n", 0100755},
                     {"KELTODFUTool_V0.0.014/res/file/x.txt", "x"}});
        QByteArray sig = signatureText(package);
        switch (damage) {
            case 1:
                sig = signatureText(package + "x");
                break;
            case 2:
                sig.clear();
                break;
            case 3:
                sig = sig.left(40);
                break;
            case 4:
                package.replace("res/file/x.txt", "res/file/y.txt");
                break;
            default:
                break;
        }
        QVERIFY(writeFile(root.filePath("pkg.zip"), package));
        QFile::remove(root.filePath("pkg.zip.sig"));
        if (damage != 2)
            QVERIFY(writeFile(root.filePath("pkg.zip.sig"), sig));

        auto u = makeUpdate();
        QCOMPARE(runUpdate(u, server.base() + "/pkg.zip"), code);
        const QString program = QDir(work.path()).filePath("KELTODFUTool_V0.0.014/KELTODFUTool");
        if (code == 1) {
            QCOMPARE(QFileInfo(u->update_name).absoluteFilePath(), program);
            QVERIFY(QFileInfo(program).isExecutable());
            QVERIFY(QDir(work.path() + "/KELTODFUTool_V0.0.014").removeRecursively());
        } else {
            QVERIFY2(!QFileInfo::exists(program), qPrintable(u->last_error));
            QVERIFY(u->update_name.isEmpty());
            // The user is told it was the signature, not the download.
            QCOMPARE(u->failure, VersionUpdate::Failure::Signature);
        }
        // Neither the package, its signature file nor an unpacking folder stays behind.
        QCOMPARE(entries(work.path()), QStringList{});
    }

    // The version the signed package carries in its program's folder (or
    // file) name decides, not the unsigned reply: an old signed package is
    // never unpacked again.
    void carriedVersion_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("code");
        QTest::addRow("higher, in its folder") << "KELTODFUTool_V0.0.014/KELTODFUTool" << 1;
        QTest::addRow("higher, as its file name") << "KELTODFUTool_V0.0.013.001" << 1;
        QTest::addRow("the running version") << "KELTODFUTool_V0.0.013/KELTODFUTool" << -1;
        QTest::addRow("older") << "KELTODFUTool_V0.0.012/KELTODFUTool" << -1;
        QTest::addRow("no version") << "new/KELTODFUTool" << -1;
        QTest::addRow("version not in the tool's form") << "KELTODFUTool_V14/KELTODFUTool" << -1;
    }

    void carriedVersion() {
        QFETCH(QString, program);
        QFETCH(int, code);
        servePackage("KELTODFUTool_V0.0.014.zip",
                     makeZip({{program, "#!/bin/sh\n", 0100755}, {"readme.txt", "r"}}));
        auto u = makeUpdate();
        QCOMPARE(runUpdate(u, server.base() + "/KELTODFUTool_V0.0.014.zip"), code);
        const QString top = program.section('/', 0, 0);
        if (code == 1) {
            QCOMPARE(u->update_name, work.filePath(program));
            QCOMPARE(entries(work.path()), (QStringList{top, "readme.txt"}));
            QVERIFY(QFileInfo(work.filePath(top)).isDir()
                        ? QDir(work.filePath(top)).removeRecursively()
                        : QFile::remove(work.filePath(top)));
            QVERIFY(QFile::remove(work.filePath("readme.txt")));
        } else {
            QVERIFY(u->update_name.isEmpty());
            QCOMPARE(u->failure, VersionUpdate::Failure::Version);
        }
        QCOMPARE(entries(work.path()), QStringList{});
    }

    // What lies beside the program already is never replaced by an update.
    void existingFilesKept() {
        const QString old = work.filePath("KELTODFUTool_V0.0.014/KELTODFUTool");
        QVERIFY(QDir().mkpath(QFileInfo(old).path()));
        QVERIFY(writeFile(old, "old"));
        servePackage("pkg.zip", makeZip({{"KELTODFUTool_V0.0.014/KELTODFUTool", "new", 0100755}}));
        auto u = makeUpdate();
        QCOMPARE(runUpdate(u, server.base() + "/pkg.zip"), -1);
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QCOMPARE(entries(work.path()), QStringList{"KELTODFUTool_V0.0.014"});
        QVERIFY(QDir(work.filePath("KELTODFUTool_V0.0.014")).removeRecursively());
    }

    // A failed unpacking ends no process: another instance of the tool, or
    // anything named like the new version, runs on.
    void failedUnpackEndsNoProcess() {
        QTemporaryDir dir;
        QList<QProcess*> decoys;
        for (const QString& n :
             {QStringLiteral("KELTODFUTool"), QStringLiteral("KELTODFUTool_V0.0.014"),
              QStringLiteral("KELTODFUTool_other")}) {
            QVERIFY(QFile::copy("/bin/sleep", dir.filePath(n)));
            auto* p = new QProcess(this);
            p->start(dir.filePath(n), {"60"});
            QVERIFY(p->waitForStarted());
            decoys << p;
        }
        // The program is found, then a member needs a folder where a file is.
        servePackage("pkg.zip", makeZip({{"KELTODFUTool_V0.0.014/KELTODFUTool", "x", 0100755},
                                         {"KELTODFUTool_V0.0.014/KELTODFUTool/x", "y"}}));
        auto u = makeUpdate();
        QCOMPARE(runUpdate(u, server.base() + "/pkg.zip"), -1);
        for (QProcess* p : decoys) {
            QCOMPARE(p->state(), QProcess::Running);
            p->kill();
            p->waitForFinished();
        }
        QCOMPARE(entries(work.path()), QStringList{});
    }

    // A copy that the package manager installed downloads and unpacks nothing.
    void installedCopyDownloadsNothing() {
        servePackage("pkg.zip", makeZip({{"KELTODFUTool_V0.0.014/KELTODFUTool", "x", 0100755}}));
        QFile::remove(root.filePath("requests.log"));
        auto u = makeUpdate();
        u->package_installed = 1;
        u->update_url = server.base() + "/pkg.zip";
        QVERIFY(!u->startUpdate(nullptr, [](int) {}));
        QVERIFY(!QFile::exists(root.filePath("requests.log")));
        QVERIFY(writeFile(work.filePath("p.zip"),
                          makeZip({{"KELTODFUTool_V0.0.014/KELTODFUTool", "x"}})));
        QVERIFY(!u->checkFileAndUnZip(work.filePath("p.zip")));
        QVERIFY(QFile::remove(work.filePath("p.zip")));
        QCOMPARE(entries(work.path()), QStringList{});
    }

    void notAZipPackage() {
        auto u = makeUpdate();
        QVERIFY(writeFile(work.filePath("pkg.tar"), "x"));
        QVERIFY(!u->checkFileAndUnZip(work.filePath("pkg.tar")));
        QFile::remove(work.filePath("pkg.tar"));
    }

    // Copies of sleep under chosen names stand in for running programs.
    void killNameTaskEndsProgramsNamedAfterIt() {
        QTemporaryDir dir;
        const QStringList names{"kdfuprobe", "kdfuprobe_V0.0.014", "otherprobe"};
        QList<QProcess*> procs;
        for (const QString& n : names) {
            QVERIFY(QFile::copy("/bin/sleep", dir.filePath(n)));
            auto* p = new QProcess(this);
            p->start(dir.filePath(n), {"30"});
            QVERIFY(p->waitForStarted());
            procs << p;
        }
        QTRY_VERIFY(Fun::getWindowsRunProgram("kdfuprobe").size() == 2);
        Fun::killNameTask(dir.filePath("kdfuprobe"));
        QVERIFY(procs[0]->waitForFinished(5000));
        QVERIFY(procs[1]->waitForFinished(5000));
        QCOMPARE(procs[2]->state(), QProcess::Running);
        procs[2]->kill();
        procs[2]->waitForFinished();
        Fun::killNameTask(QString());  // no program: nothing ends, the test goes on
    }

    void deletionScriptRemovesTarget_data() {
        QTest::addColumn<bool>("folder");
        QTest::addRow("file") << false;
        QTest::addRow("folder") << true;
    }

    void deletionScriptRemovesTarget() {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        // A name with a quote and spaces: the script quotes it.
        const QString target = dir.filePath(QStringLiteral("old 'tool' $x"));
        if (folder) {
            QVERIFY(QDir().mkpath(target + "/res"));
            QVERIFY(writeFile(target + "/res/a", "a"));
        } else {
            QVERIFY(writeFile(target, "old"));
        }
        const QString script = dir.filePath("tmp.sh");
        QVERIFY(writeFile(script, deletionScript(target, folder, script).toUtf8()));
        QCOMPARE(QProcess::execute("/bin/sh", {script}), 0);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(script));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    // The Windows form is run under Wine by the Windows self-update test;
    // here its text: what cmd.exe would misread is kept out.
    void deletionBatchText() {
        const QString batch = deletionBatch(QStringLiteral("C:/Tools/50% off & (new)/KELTODFUTool"), true);
        QVERIFY(batch.endsWith(QStringLiteral("\r\n")));
        QCOMPARE(batch.count(QStringLiteral("\r\n")), batch.count('\n'));  // CR LF throughout
        QVERIFY(batch.contains(QStringLiteral("set \"target=C:\\Tools\\50%% off & (new)\\KELTODFUTool\"")));
        QVERIFY(batch.contains(QStringLiteral("rmdir /S /Q \"%target%\"")));
        QVERIFY(!batch.contains(QStringLiteral("set path"), Qt::CaseInsensitive));
        QVERIFY(!batch.contains(QStringLiteral(".vbs")));  // no helper file beside the user's
        QVERIFY(deletionBatch(QStringLiteral("C:/a.exe"), false)
                    .contains(QStringLiteral("del /F /Q \"%target%\"")));
    }
};

QTEST_GUILESS_MAIN(VersionUpdateTest)
#include "version_update_test.moc"
