// The self-update against a loopback HTTP server started by the test: the
// version query, the start-up check's rule, downloads with their failures and
// time limits, and the signed package that is verified before it is unpacked.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

#include "face_config.h"
#include "gol.h"
#include "update_fixture.h"
#include "version_update.h"

namespace {

const char kQuery[] = "/software/version.php?api=1&name=KELTODFUToolP&ini=1";

}  // namespace

class VersionUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;  // what the server serves
    QTemporaryDir work;  // the tool's working folder
    QString oldCwd;
    LoopbackServer server;

    std::shared_ptr<VersionUpdate> makeUpdate(const QString& prefix = QString()) {
        auto u = std::make_shared<VersionUpdate>();
        u->query_url = server.base() + prefix + QLatin1String(kQuery);
        u->public_key = testKey().publicKey;
        u->query_timeout_ms = 1000;
        u->download_idle_ms = 1000;
        u->self_mode = 1;  // unpacked into the working folder
        return u;
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start(root.path()));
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

    void download() {
        QFETCH(QString, prefix);
        QFETCH(bool, ok);
        QByteArray body(300 * 1024 + 7, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 13);
        QVERIFY(writeFile(root.filePath("data.bin"), body));
        auto u = makeUpdate();
        qint64 lastTotal = -1, lastDone = -1;
        int calls = 0;
        auto [done, path] = u->downloadUpdateFile(
            server.base() + prefix + "/data.bin",
            [&](qint64 total, qint64 got) {
                lastTotal = total;
                lastDone = got;
                ++calls;
            },
            work.path());
        QCOMPARE(done, ok);
        QCOMPARE(path, work.filePath("data.bin"));
        if (ok) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), body);
            QCOMPARE(lastTotal, qint64(body.size()));
            QCOMPARE(lastDone, qint64(body.size()));
            QVERIFY(calls >= body.size() / 1024);  // chunks of at most 1024 bytes
            QFile::remove(path);
        } else {
            QVERIFY(!QFile::exists(path));  // no partial file is left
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
        u->update_url = server.base() + "/pkg.zip";
        std::atomic<int> result{100};
        QVERIFY(u->startUpdate(nullptr, [&](int c) { result = c; }));
        QTRY_VERIFY_WITH_TIMEOUT(result != 100, 15000);
        QCOMPARE(int(result), code);
        const QString program = QDir(work.path()).filePath("KELTODFUTool_V0.0.014/KELTODFUTool");
        if (code == 1) {
            QCOMPARE(QFileInfo(u->update_name).absoluteFilePath(), program);
            QVERIFY(QFileInfo(program).isExecutable());
            QVERIFY(QDir(work.path() + "/KELTODFUTool_V0.0.014").removeRecursively());
        } else {
            QVERIFY2(!QFileInfo::exists(program), qPrintable(u->last_error));
            QVERIFY(u->update_name.isEmpty());
        }
        // The package and its signature file do not stay in the working folder.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{});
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
};

QTEST_GUILESS_MAIN(VersionUpdateTest)
#include "version_update_test.moc"
