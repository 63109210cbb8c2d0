// The self-update's rules on outside input, without a window: the server's
// reply lines, package member paths, unpacking and package signatures.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "package_install.h"
#include "package_signature.h"
#include "package_signing.h"
#include "release_name.h"
#include "server_reply.h"
#include "unpack_zip.h"
#include "update_fixture.h"
#include "zip_member_path.h"

namespace {

// Every file below `root`, relative, sorted.
QStringList filesUnder(const QString& root) {
    QStringList out;
    // Hidden and system files count too, so a dotfile written by unpacking is seen; folders are
    // not listed, so an empty folder leaves no entry.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // Sorting makes the comparison independent of directory order.
    out.sort();
    return out;
}

}  // namespace

// Each slot ending in _data fills a table; Qt Test then runs the slot of the same name once per
// row, and QFETCH reads that row's columns by name.
class UpdatePackageTest : public QObject {
    Q_OBJECT

private slots:
    // Rows expect -1 for a missing, non-numeric, signed, empty or oversized version, and an empty
    // address when no usable fileurl line exists; a bad version line is skipped so a later valid
    // one counts, and otherwise the first value of each key wins.
    void serverReplyLines_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("url");
        const QString u = QStringLiteral("http://h/p/KELTODFUTool.zip");
        QTest::addRow("plain") << QByteArray("version=13001\nfileurl=http://h/p/KELTODFUTool.zip\n")
                               << 13001 << u;
        QTest::addRow("spaces and CR")
            << QByteArray("version = 14000 \r\nfileurl= " + u.toUtf8() + " \r\n") << 14000 << u;
        QTest::addRow("no version line") << QByteArray("fileurl=" + u.toUtf8() + "\n") << -1 << u;
        QTest::addRow("no lines") << QByteArray() << -1 << QString();
        // A fileurl line before the version line is not taken, though its address contains the
        // word version; the same line placed after it is.
        QTest::addRow("address naming version before the version line")
            << QByteArray("fileurl=http://h/version/a.zip\nversion=14000\n") << 14000 << QString();
        QTest::addRow("address naming version after the version line")
            << QByteArray("version=14000\nfileurl=http://h/version/a.zip\n") << 14000
            << QStringLiteral("http://h/version/a.zip");
        QTest::addRow("version not a number, a later one counts")
            << QByteArray("version=abc\nversion=12\nfileurl=" + u.toUtf8()) << 12 << u;
        QTest::addRow("signed or empty version")
            << QByteArray("version=+5\nversion=-5\nversion=\nfileurl=" + u.toUtf8()) << -1 << u;
        QTest::addRow("equals first in the line")
            << QByteArray("=version=3\n=fileurl=x\n") << -1 << QString();
        QTest::addRow("first values win")
            << QByteArray("version=1\nfileurl=a\nversion=2\nfileurl=b\n") << 1
            << QStringLiteral("a");
        QTest::addRow("key is case-sensitive")
            << QByteArray("Version=3\nFILEURL=x\n") << -1 << QString();
        QTest::addRow("too large for a version")
            << QByteArray("version=99999999999\nfileurl=" + u.toUtf8()) << -1 << u;
    }

    void serverReplyLines() {
        QFETCH(QByteArray, body);
        QFETCH(int, version);
        QFETCH(QString, url);
        const ServerReply r = parseServerReply(body);
        QCOMPARE(r.version, version);
        QCOMPARE(r.file_url, url);
    }

    // The expected name is the address's last path segment without query or fragment; a trailing
    // slash, ".." or a backslash in it gives an empty name.
    void fileNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addRow("plain") << "http://h/a/b.zip"
                               << "b.zip";
        QTest::addRow("query dropped") << "http://h/a/b.zip?x=1#f"
                                       << "b.zip";
        QTest::addRow("folder address") << "http://h/a/"
                                        << "";
        QTest::addRow("climbing name") << "http://h/a/.."
                                       << "";
        QTest::addRow("backslash") << "http://h/a\\..\\b.zip"
                                   << "";
    }

    void fileNames() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(fileNameOfUrl(url), name);
    }

    // Only a release name survives; anything else the address says becomes
    // the fixed name.
    void keptNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kept");
        // Any address that is not a release of the named program is saved under this one name.
        const QString fixed = QStringLiteral("KELTODFUTool_update.zip");
        QTest::addRow("release") << "http://h/f/KELTODFUTool_V0.0.014.zip"
                                 << "KELTODFUTool_V0.0.014.zip";
        QTest::addRow("release with a query") << "http://h/KELTODFUTool_V1.2.003.zip?x=1"
                                              << "KELTODFUTool_V1.2.003.zip";
        QTest::addRow("hidden file") << "http://h/.bashrc" << fixed;
        QTest::addRow("settings file") << "http://h/KELTODFUTool.temp" << fixed;
        QTest::addRow("climbing") << "http://h/a/../x" << fixed;
        // Encoded slashes, an encoded NUL, a missing or empty version part, a prefix before the
        // program name, an extra ending or a trailing slash all fall back to the fixed name.
        QTest::addRow("encoded slash") << "http://h/x%2F..%2F.profile" << fixed;
        QTest::addRow("encoded NUL") << "http://h/KELTODFUTool_V1.zip%00.sh" << fixed;
        QTest::addRow("no version digits") << "http://h/KELTODFUTool_V.zip" << fixed;
        QTest::addRow("empty version part") << "http://h/KELTODFUTool_V1..2.zip" << fixed;
        QTest::addRow("other program") << "http://h/xKELTODFUTool_V1.zip" << fixed;
        QTest::addRow("other ending") << "http://h/KELTODFUTool_V1.zip.sh" << fixed;
        QTest::addRow("folder address") << "http://h/KELTODFUTool_V1.zip/" << fixed;
    }

    void keptNames() {
        QFETCH(QString, url);
        QFETCH(QString, kept);
        // The second argument is the program name that a kept release name has to begin with.
        QCOMPARE(keptFileName(url, QStringLiteral("KELTODFUTool")), kept);
    }

    void releaseVersions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("version");
        QTest::addRow("folder") << "KELTODFUTool_V0.0.014" << 14000;
        QTest::addRow("package") << "KELTODFUTool_V0.0.014.zip" << 14000;
        QTest::addRow("with patch") << "KELTODFUTool_V1.2.003.004" << 12003004;
        QTest::addRow("short part") << "KELTODFUTool_V0.0.14" << -1;
        QTest::addRow("plain number") << "KELTODFUTool_V14000" << -1;
        QTest::addRow("other program") << "Other_V0.0.014" << -1;
        QTest::addRow("trailing text") << "KELTODFUTool_V0.0.014x" << -1;
    }

    void releaseVersions() {
        QFETCH(QString, name);
        QFETCH(int, version);
        QCOMPARE(versionOfReleaseName(name, QStringLiteral("KELTODFUTool")), version);
    }

    // Rows expect parent parts to be dropped rather than resolved, so "a/../../b" keeps a and
    // gives a/b; leading slashes and drive letters are stripped, backslashes become slashes, and a
    // name of only dots leaves an empty path.
    void memberPaths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contained");
        QTest::addRow("plain") << "a/b.txt"
                               << "a/b.txt";
        QTest::addRow("parent parts") << "../../etc/passwd"
                                      << "etc/passwd";
        QTest::addRow("parent in the middle") << "a/../../b"
                                              << "a/b";
        QTest::addRow("absolute") << "/etc/passwd"
                                  << "etc/passwd";
        QTest::addRow("drive letter") << "C:\\Windows\\x.exe"
                                      << "Windows/x.exe";
        QTest::addRow("drive after separator") << "/C:/x"
                                               << "x";
        QTest::addRow("backslashes") << "a\\b\\c"
                                     << "a/b/c";
        QTest::addRow("dots only") << "./../."
                                   << "";
    }

    void memberPaths() {
        QFETCH(QString, name);
        QFETCH(QString, contained);
        // The function works on std::string, so the name goes through a standard string and back
        // for the comparison.
        QCOMPARE(QString::fromStdString(containedMemberPath(name.toStdString())), contained);
    }

    // Rows accept the program at the top, one folder deep, or named as a versioned release, and
    // reject it two folders deep or with another ending. With the .exe suffix, a row expects a
    // differently named member one folder deep ending in .EXE to count, while a .txt member does
    // not.
    void programMembers_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("program");
        QTest::addRow("top") << "KELTODFUTool"
                             << "" << true;
        QTest::addRow("one folder deep") << "KELTODFUTool_V0.0.014/KELTODFUTool"
                                         << "" << true;
        QTest::addRow("versioned name") << "KELTODFUTool_V0.0.014"
                                        << "" << true;
        QTest::addRow("two folders deep") << "a/b/KELTODFUTool"
                                          << "" << false;
        QTest::addRow("other file") << "a/readme.txt"
                                    << "" << false;
        QTest::addRow("folder marker") << "KELTODFUTool.folder"
                                       << "" << false;
        QTest::addRow("Windows form") << "dir/New.EXE"
                                      << ".exe" << true;
        QTest::addRow("Windows form, not a program") << "dir/New.txt"
                                                     << ".exe" << false;
    }

    void programMembers() {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QFETCH(bool, program);
        QCOMPARE(isProgramMember(path.toStdString(), "KELTODFUTool", suffix.toStdString()),
                 program);
    }

    // Contained or refused; a refused package leaves the folder empty.
    void unpacking_data() {
        // Rows where no program is found expect a refusal with the unpacked files still present;
        // only the symbolic link, not-a-zip and nameless rows expect an empty folder.
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("files");
        const QByteArray exe("#!/bin/sh\n");
        // A directory member with mode 040755 precedes the program and a nested resource file.
        QTest::addRow("program one folder deep")
            << makeZip({{"new/", {}, 040755},
                        {"new/KELTODFUTool", exe, 0100755},
                        {"new/res/file/a.pdf", "pdf"}})
            << true << "new/KELTODFUTool" << QStringList{"new/KELTODFUTool", "new/res/file/a.pdf"};
        // Expected names follow the memberPaths rows: ../KELTODFUTool becomes KELTODFUTool and
        // /etc/x.conf becomes etc/x.conf.
        QTest::addRow("climbing and absolute members stay inside")
            << makeZip({{"../KELTODFUTool", exe}, {"/etc/x.conf", "x"}, {"a/../../b.txt", "b"}})
            << true << "KELTODFUTool" << QStringList{"KELTODFUTool", "a/b.txt", "etc/x.conf"};
        // The link's data is its target; the row expects the whole package refused with nothing
        // written, not even the program listed before the link.
        QTest::addRow("symbolic link refused")
            << makeZip({{"KELTODFUTool", exe}, {"link", "/etc/passwd", 0120777}}) << false << ""
            << QStringList{};
        QTest::addRow("program two folders deep") << makeZip({{"a/b/KELTODFUTool", exe}}) << false
                                                  << "" << QStringList{"a/b/KELTODFUTool"};
        QTest::addRow("no program")
            << makeZip({{"readme.txt", "r"}}) << false << "" << QStringList{"readme.txt"};
        QTest::addRow("not a zip")
            << QByteArray("PK\x03\x04 but nothing more") << false << "" << QStringList{};
        // ".." contains to an empty path, so the member has no name and the package is refused.
        QTest::addRow("member without a name")
            << makeZip({{"..", "x"}}) << false << "" << QStringList{};
    }

    void unpacking() {
        QFETCH(QByteArray, zip);
        QFETCH(bool, ok);
        QFETCH(QString, program);
        QFETCH(QStringList, files);
        // The target is a subfolder, so a member escaping it would show up in outer's listing,
        // which is checked below.
        QTemporaryDir outer;
        const QString target = outer.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        const UnpackResult r = unpackZipArchive(zip, target, QStringLiteral("KELTODFUTool"), {});
        QCOMPARE(r.ok, ok);
        if (ok) {
            QCOMPARE(r.program, QDir(target).filePath(program));
            // The climbing row stores the program with the default mode 0100644, so this expects
            // unpacking to make the program executable itself.
            QVERIFY(QFileInfo(r.program).isExecutable());
        }
        QCOMPARE(filesUnder(target), files);
        // Nothing lands beside the target folder.
        QCOMPARE(filesUnder(outer.path()).filter(QRegularExpression("^(?!target/)")),
                 QStringList{});
    }

    // Installing replaces nothing and leaves nothing behind when it fails.
    void installing_data() {
        // Rows expect a refusal when the version folder or a top file the package would write
        // already exists, and the user's file must stay unchanged. The last row fails on its
        // second member, because a file already stands where a folder is needed, and it expects
        // the first member gone too.
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("files");
        const QByteArray exe("#!/bin/sh\n");
        const QByteArray pkg = makeZip({{"KELTODFUTool_V0.0.014/KELTODFUTool", exe, 0100755},
                                        {"KELTODFUTool_V0.0.014/res/a.txt", "a"},
                                        {"notes.txt", "n"}});
        QTest::addRow("fresh target")
            << pkg << QStringList{} << true
            << QStringList{"KELTODFUTool_V0.0.014/KELTODFUTool", "KELTODFUTool_V0.0.014/res/a.txt",
                           "notes.txt"};
        QTest::addRow("folder of the version exists")
            << pkg << QStringList{"KELTODFUTool_V0.0.014/mine.txt"} << false
            << QStringList{"KELTODFUTool_V0.0.014/mine.txt"};
        QTest::addRow("top file exists")
            << pkg << QStringList{"notes.txt"} << false << QStringList{"notes.txt"};
        QTest::addRow("member fails half-way")
            << makeZip({{"KELTODFUTool_V0.0.014/KELTODFUTool", exe, 0100755},
                        {"KELTODFUTool_V0.0.014/KELTODFUTool/x", "y"}})
            << QStringList{} << false << QStringList{};
    }

    void installing() {
        QFETCH(QByteArray, zip);
        QFETCH(QStringList, existing);
        QFETCH(bool, ok);
        QFETCH(QStringList, files);
        QTemporaryDir target;
        for (const QString& e : existing) {
            // Creates each existing file's parent folder first, so nested entries such as
            // KELTODFUTool_V0.0.014/mine.txt can be written.
            QVERIFY(QDir().mkpath(QFileInfo(target.filePath(e)).path()));
            QVERIFY(writeFile(target.filePath(e), "mine"));
        }
        const InstallResult r =
            installPackage(zip, target.path(), QStringLiteral("KELTODFUTool"), {});
        QCOMPARE(r.ok, ok);
        // On success the reported program lies inside the package's version folder under the
        // target.
        if (ok)
            QCOMPARE(r.program, target.filePath("KELTODFUTool_V0.0.014/KELTODFUTool"));
        QCOMPARE(filesUnder(target.path()), files);
        // No staging folder stays behind.
        QCOMPARE(QDir(target.path())
                     .entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)
                     .filter(QRegularExpression("^\\.")),
                 QStringList{});
        // Each file present before the install must still hold the bytes "mine" it was written
        // with.
        for (const QString& e : existing) {
            QFile f(target.filePath(e));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("mine"));
        }
    }

    // The damage number selects one case of the switch in signatures; 0 leaves both package and
    // signature intact.
    void signatures_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("valid");
        QTest::addRow("valid") << 0 << true;
        QTest::addRow("package changed") << 1 << false;
        QTest::addRow("signature truncated") << 2 << false;
        QTest::addRow("signature missing") << 3 << false;
        QTest::addRow("signature of another key") << 4 << false;
        QTest::addRow("signature not base64") << 5 << false;
    }

    void signatures() {
        QFETCH(int, damage);
        QFETCH(bool, valid);
        QByteArray package = makeZip({{"KELTODFUTool", "x"}});
        // The signature is computed before any damage, so each case afterwards spoils either the
        // package or the text.
        QByteArray text = signatureText(package);
        switch (damage) {
            case 1:
                package[10] = char(package[10] ^ 1);
                break;
            case 2:
                text = text.left(text.size() / 2);
                break;
            case 3:
                text.clear();
                break;
            case 4: {
                // A second key pair gives a well-formed signature that the test key's public half
                // has to reject.
                QByteArray pem, pub;
                QVERIFY(generateSigningKey(pem, pub));
                text = signWithPrivateKeyPem(package, pem).toBase64();
                break;
            }
            case 5:
                // Replaces the first character with "!", which is not a base64 character.
                text = "!" + text.mid(1);
                break;
            default:
                break;
        }
        // Verification always uses the test key's public half, whatever key made the text.
        QCOMPARE(verifyPackageSignature(package, signatureFromFileText(text), testKey().publicKey),
                 valid);
    }

    // Public keys parse from hex text in either letter case; a truncated string, one ending in the
    // non-hex "zz", or an empty one each give an empty key.
    void publicKeyText() {
        const QString hex = QString::fromLatin1(testKey().publicKey.toHex());
        QCOMPARE(publicKeyFromHex(hex), testKey().publicKey);
        QCOMPARE(publicKeyFromHex(hex.toUpper()), testKey().publicKey);
        QVERIFY(publicKeyFromHex(hex.left(62)).isEmpty());
        QVERIFY(publicKeyFromHex(hex.left(62) + "zz").isEmpty());
        QVERIFY(publicKeyFromHex(QString()).isEmpty());
        // Without a key nothing is valid.
        const QByteArray package("p");
        // The signature here is otherwise correct, so the empty key alone has to cause the
        // rejection.
        QVERIFY(!verifyPackageSignature(package, signatureFromFileText(signatureText(package)),
                                        QByteArray()));
    }
};

// Runs the test slots with a core application only, since nothing here needs a window.
QTEST_GUILESS_MAIN(UpdatePackageTest)
#include "update_package_test.moc"
