// Running, starting, listing and ending programs through platform/ and the
// tool's Fun services. Probes are copies of system programs under unique
// names, so nothing else on the machine is ever matched.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "fun.h"
#include "process.h"
#include "shell.h"

namespace {

QString uniqueName(const char* stem) {
    return QStringLiteral("kdfu%1_%2").arg(QLatin1String(stem)).arg(::getpid());
}

// A copy of a system program under a new name.
QString copyProgram(const QTemporaryDir& dir, const QString& from, const QString& name) {
    QString to = dir.filePath(name);
    if (!QFile::copy(from, to))
        return {};
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return to;
}

bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    QByteArray s = stat.readAll();
    int close = s.lastIndexOf(')');
    return close >= 0 && s.mid(close + 2, 1) == "Z";  // ended, not yet reaped
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class PlatformProcessTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void runAndWaitReportsExitCode_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addRow("success") << "true" << QStringList() << 0;
        QTest::addRow("exit code") << "sh" << QStringList{"-c", "exit 3"} << 3;
        QTest::addRow("no shell for arguments") << "echo" << QStringList{"; exit 4"} << 0;
        QTest::addRow("missing program") << "kdfu-no-such-program" << QStringList() << -1;
        QTest::addRow("empty") << "" << QStringList() << -1;
    }

    void runAndWaitReportsExitCode() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QCOMPARE(Fun::runSystemCmdNoViewShell(program, args), code);
    }

    void startDetachedRunsInFolder() {
        QTemporaryDir work;
        QString out = work.filePath(QStringLiteral("pwd.txt"));
        QVERIFY(platform::startDetached("sh", {"-c", "pwd > pwd.tmp && mv pwd.tmp pwd.txt"},
                                        work.path().toStdString()));
        QTRY_VERIFY(QFile::exists(out));
        QCOMPARE(readFile(out).trimmed(), QDir(work.path()).canonicalPath().toUtf8());
    }

    void startDetachedReportsFailure() {
        QVERIFY(!platform::startDetached("kdfu-no-such-program", {}));
        QVERIFY(!platform::startDetached("true", {}, "/kdfu/no/such/folder"));
    }

    void openPathStartsExecutable() {
        QTemporaryDir work;
        QString script = work.filePath(QStringLiteral("run me.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n");
        f.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(platform::openPath(script.toStdString()));
        QTRY_VERIFY(QFile::exists(work.filePath(QStringLiteral("started.txt"))));
    }

    void showMissingFileDoesNothing() {
        QVERIFY(
            !platform::showInFileManager(dir.filePath(QStringLiteral("missing")).toStdString()));
    }

    void listsAndEndsProcessTree() {
        const QString parentName = uniqueName("tree");
        const QString childName = uniqueName("leaf");
        QString sh = copyProgram(dir, QStringLiteral("/bin/sh"), parentName);
        QString sleeper = copyProgram(dir, QStringLiteral("/bin/sleep"), childName);
        QVERIFY(!sh.isEmpty() && !sleeper.isEmpty());
        QString pidFile = dir.filePath(QStringLiteral("child.pid"));

        QProcess parent;
        parent.start(sh,
                     {QStringLiteral("-c"),
                      QStringLiteral("\"%1\" 60 & echo $! > \"%2\"; wait").arg(sleeper, pidFile)});
        QVERIFY(parent.waitForStarted());
        QTRY_VERIFY(!readFile(pidFile).trimmed().isEmpty());
        const qint64 childPid = readFile(pidFile).trimmed().toLongLong();
        QVERIFY(childPid > 0);

        QTRY_COMPARE(Fun::getWindowsRunProgram(QStringLiteral("kdfutree_")),
                     QStringList{parentName});
        QVERIFY(Fun::getWindowsRunProgram(QString()).contains(childName));

        Fun::killTask(sh);  // by path: the file name part is matched
        QVERIFY(parent.waitForFinished());
        QCOMPARE(parent.exitStatus(), QProcess::CrashExit);
        QTRY_VERIFY(processGone(childPid));  // the child went with it
    }

    void nameMustMatchWhole() {
        const QString name = uniqueName("whole");
        QString sleeper = copyProgram(dir, QStringLiteral("/bin/sleep"), name);
        QProcess p;
        p.start(sleeper, {QStringLiteral("60")});
        QVERIFY(p.waitForStarted());
        QCOMPARE(platform::killProcessesNamed(name.left(name.size() - 1).toStdString()), 0);
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(platform::killProcessesNamed(name.toStdString()), 1);
        QVERIFY(p.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(PlatformProcessTest)
#include "platform_process_test.moc"
