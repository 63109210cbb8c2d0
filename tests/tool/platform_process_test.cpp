// Running, starting, opening, listing and ending programs through platform/
// and the tool's Fun services. Probes are copies of system programs under
// unique names, so nothing else on the machine is ever matched; the desktop's
// programs are stand-ins on PATH.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "fun.h"
#include "process.h"
#include "shell.h"

namespace {

// Builds "kdfu<stem>_<pid>": stem "tree" under pid 4321 gives "kdfutree_4321". The process id
// keeps two test runs at once from matching each other's probes.
QString uniqueName(const char* stem) {
    return QStringLiteral("kdfu%1_%2").arg(QLatin1String(stem)).arg(::getpid());
}

// A copy of a system program under a new name.
QString copyProgram(const QTemporaryDir& dir, const QString& from, const QString& name) {
    QString to = dir.filePath(name);
    if (!QFile::copy(from, to))
        return {};
    // Gives the owner read, write and execute rights so the test can start the copy.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return to;
}

// A missing /proc entry counts as gone. Otherwise the state letter is read two bytes past the last
// ')'. In "77 (kdfuleaf_1) Z 1 ..." that byte is 'Z'. The last ')' is used because the command
// name itself may hold parentheses.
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
    // A missing or unreadable file gives an empty array, which the QTRY checks treat as not
    // written yet.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stand-ins for the desktop's programs, found first on PATH while the object
// lives. Each writes its arguments, one per line, to "<name>.args" beside it
// and exits with the given code.
class DesktopStubs {
public:
    // Puts the folder first on PATH so the stubs shadow the system's programs. The destructor
    // restores the saved PATH. Copying is deleted because two copies would each restore it.
    explicit DesktopStubs(const QString& folder) : folder_(folder), oldPath_(qgetenv("PATH")) {
        QDir().mkpath(folder_);
        qputenv("PATH", folder_.toUtf8() + ':' + oldPath_);
    }
    ~DesktopStubs() { qputenv("PATH", oldPath_); }
    DesktopStubs(const DesktopStubs&) = delete;
    DesktopStubs& operator=(const DesktopStubs&) = delete;

    bool add(const QString& name, int exitCode = 0) {
        QString out = folder_ + '/' + name + QStringLiteral(".args");
        QFile f(folder_ + '/' + name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // printf '%s\n' "$@" puts each argument on its own line, so "xdg-open /w/guide.pdf" leaves
        // "/w/guide.pdf\n". Writing to ".tmp" and then renaming means a polling reader never sees
        // a half-written file.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1.tmp\" && mv \"%1.tmp\" "
                               "\"%1\"\nexit %2\n")
                    .arg(out)
                    .arg(exitCode)
                    .toUtf8());
        f.close();
        // A stub that cannot be made executable reports false, because PATH lookup would skip it.
        return QFile::setPermissions(f.fileName(),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Stays empty until the stub has run at least once.
    QByteArray args(const QString& name) const {
        return readFile(folder_ + '/' + name + QStringLiteral(".args"));
    }

private:
    QString folder_;
    QByteArray oldPath_;
};

}  // namespace

// `dir` lives as long as the test object. It holds the copied probes and the path that
// showMissingFileDoesNothing never creates.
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
        // "; exit 4" reaches echo as one plain argument, not through a shell, so the exit code
        // stays 0.
        QTest::addRow("no shell for arguments") << "echo" << QStringList{"; exit 4"} << 0;
        // A program that is not found and an empty name both give -1.
        QTest::addRow("missing program") << "kdfu-no-such-program" << QStringList() << -1;
        QTest::addRow("empty") << "" << QStringList() << -1;
    }

    void runAndWaitReportsExitCode() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QCOMPARE(Fun::runSystemCmdNoViewShell(program, args), code);
    }

    // The child writes to pwd.tmp and renames it, so the wait never reads a partial file. The
    // result is compared with the canonical path because the temporary folder's path may pass
    // through a symbolic link.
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
        // A working folder that does not exist makes the start fail.
        QVERIFY(!platform::startDetached("true", {}, "/kdfu/no/such/folder"));
    }

    void openPathStartsExecutable() {
        QTemporaryDir work;
        // The space in the name checks that openPath hands over the path whole.
        QString script = work.filePath(QStringLiteral("run me.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script finds its own folder through "$0", so the mark lands beside it whatever the
        // working folder is.
        f.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n");
        f.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(platform::openPath(script.toStdString()));
        QTRY_VERIFY(QFile::exists(work.filePath(QStringLiteral("started.txt"))));
    }

    // A file with its execute bits set is not always a program: FAT and NTFS
    // mounts set them on every file. Such a file is opened by the desktop, and
    // its contents are never run by a shell.
    void openPathGivesNonProgramsToDesktop_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executable");
        QTest::addRow("text without #! line, executable") << QByteArray("touch ran\n") << true;
        QTest::addRow("empty file, executable") << QByteArray() << true;
        QTest::addRow("binary data, executable") << QByteArray("%PDF-1.4\n\x01\x02") << true;
        QTest::addRow("plain document") << QByteArray("touch ran\n") << false;
    }

    void openPathGivesNonProgramsToDesktop() {
        QFETCH(QByteArray, content);
        QFETCH(bool, executable);
        QTemporaryDir work;
        DesktopStubs desktop(work.filePath(QStringLiteral("stubs")));
        QVERIFY(desktop.add(QStringLiteral("xdg-open")));

        QString doc = work.filePath(QStringLiteral("guide.pdf"));
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            perms |= QFile::ExeOwner;
        QFile::setPermissions(doc, perms);

        const QString oldCwd = QDir::currentPath();
        // If the content were run by a shell, "touch ran" would create "ran" here, and the last
        // check looks for that file. The old folder is restored before any QVERIFY can leave the
        // function early.
        QDir::setCurrent(work.path());  // where the text would leave its mark
        const bool started = platform::openPath(doc.toStdString());
        QDir::setCurrent(oldCwd);
        QVERIFY(started);
        // The expected text is exactly one argument, the document's path.
        QTRY_COMPARE(desktop.args(QStringLiteral("xdg-open")), doc.toUtf8() + '\n');
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("ran"))));
    }

    // The file manager is asked over D-Bus for the file's URI, as one array
    // element even when the name holds a comma; without a file manager the
    // folder is opened.
    void showInFileManager_data() {
        QTest::addColumn<bool>("fileManager");
        QTest::addRow("file manager answers") << true;
        QTest::addRow("no file manager") << false;
    }

    void showInFileManager() {
        QFETCH(bool, fileManager);
        QTemporaryDir work;
        DesktopStubs desktop(work.filePath(QStringLiteral("stubs")));
        // An exit code of 0 from the dbus-send stub stands for a file manager that answers. An
        // exit code of 1 stands for none, which must lead to the folder being opened with
        // xdg-open.
        QVERIFY(desktop.add(QStringLiteral("dbus-send"), fileManager ? 0 : 1));
        QVERIFY(desktop.add(QStringLiteral("xdg-open")));
        const QString folder = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        // The name holds a space, a comma and a non-ASCII character. The expected URI carries them
        // percent-encoded as %20, %2C and the character's UTF-8 bytes.
        const QString file = folder + QString::fromUtf8(u8"/a b,c 文.bin");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QVERIFY(platform::showInFileManager(file.toStdString()));
        const QByteArray call = desktop.args(QStringLiteral("dbus-send"));
        // Each argument sits on its own line, so the method name and the single array element must
        // each match a whole line.
        QVERIFY(call.contains("\norg.freedesktop.FileManager1.ShowItems\n"));
        QVERIFY2(call.contains("\narray:string:file://" + folder.toUtf8() +
                               "/a%20b%2Cc%20%E6%96%87.bin\n"),
                 call.constData());
        // When the file manager answers, xdg-open is not checked.
        if (fileManager)
            return;
        QTRY_COMPARE(desktop.args(QStringLiteral("xdg-open")), folder.toUtf8() + '\n');
    }

    void showMissingFileDoesNothing() {
        // A path that does not exist makes showInFileManager return false.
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
        // The shell starts the sleeper in the background, writes its pid with $! and waits. The
        // parent therefore stays alive as the root of the tree until it is killed.
        parent.start(sh,
                     {QStringLiteral("-c"),
                      QStringLiteral("\"%1\" 60 & echo $! > \"%2\"; wait").arg(sleeper, pidFile)});
        QVERIFY(parent.waitForStarted());
        QTRY_VERIFY(!readFile(pidFile).trimmed().isEmpty());
        const qint64 childPid = readFile(pidFile).trimmed().toLongLong();
        QVERIFY(childPid > 0);

        // The prefix matches only this run's parent. The listing yields the bare program name, not
        // its path.
        QTRY_COMPARE(Fun::getWindowsRunProgram(QStringLiteral("kdfutree_")),
                     QStringList{parentName});
        // An empty filter lists every process, the child among them.
        QVERIFY(Fun::getWindowsRunProgram(QString()).contains(childName));

        Fun::killTask(sh);  // by path: the file name part is matched
        QVERIFY(parent.waitForFinished());
        // The parent ends by a signal, which QProcess reports as CrashExit.
        QCOMPARE(parent.exitStatus(), QProcess::CrashExit);
        QTRY_VERIFY(processGone(childPid));  // the child went with it
    }

    void nameMustMatchWhole() {
        const QString name = uniqueName("whole");
        QString sleeper = copyProgram(dir, QStringLiteral("/bin/sleep"), name);
        QProcess p;
        p.start(sleeper, {QStringLiteral("60")});
        QVERIFY(p.waitForStarted());
        // The name short of its last character must end nothing: the count is 0 and the probe
        // keeps running.
        QCOMPARE(platform::killProcessesNamed(name.left(name.size() - 1).toStdString()), 0);
        QCOMPARE(p.state(), QProcess::Running);
        // The full name ends exactly the one probe started here.
        QCOMPARE(platform::killProcessesNamed(name.toStdString()), 1);
        QVERIFY(p.waitForFinished());
    }
};

// Runs the test object under a Qt application without a GUI.
QTEST_GUILESS_MAIN(PlatformProcessTest)
#include "platform_process_test.moc"
