// Pieces of the self-update tests: the loopback HTTP server (a python3 script
// started by the test), zip packages built in memory, and signing with a key
// made for the test run.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

class LoopbackServer {
public:
    ~LoopbackServer();
    // Serves `root`; false when the server did not come up.
    bool start(const QString& root);
    // "http://127.0.0.1:<port>"
    QString base() const { return base_; }

private:
    QProcess process_;
    QString base_;
};

struct ZipMember {
    QString name;
    QByteArray data;
    unsigned mode = 0100644;  // Unix mode: 0120000 makes a symbolic link
};

QByteArray makeZip(const QList<ZipMember>& members);
bool writeFile(const QString& path, const QByteArray& data);

// A key pair made once per test program.
struct TestKey {
    QByteArray privatePem;
    QByteArray publicKey;
};
const TestKey& testKey();
// The signature file's text for `data`, by the test key.
QByteArray signatureText(const QByteArray& data);
