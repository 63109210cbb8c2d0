/*
 * Supports the self-update tests in three ways. A python3 HTTP server runs as a child process and
 * announces its port on its first output line. Zip archives are built wholly in memory, with each
 * member's Unix mode in its external attributes. One signing key pair, made on first use and
 * shared by the whole test program, signs package bytes into signature file text.
 */
#include "update_fixture.h"

#include <QFile>

#include <zip.h>

#include "package_signature.h"
#include "package_signing.h"

// Ends a server that is still running, so no child process outlives the test, waiting at most 3 s
// for it.
LoopbackServer::~LoopbackServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool LoopbackServer::start(const QString& root) {
    process_.setProgram(QStringLiteral("python3"));
    process_.setArguments({QStringLiteral(UPDATE_SERVER_SCRIPT), root});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(5000))
        return false;
    // Each wait allows 5 s, so a silent script fails the start instead of hanging.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(5000))
            return false;
    }
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return false;
    base_ = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
    return true;
}

QByteArray makeZip(const QList<ZipMember>& members) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    // Keeps the buffer alive after zip_close drops the archive's reference, so the finished bytes
    // can be read back below.
    zip_source_keep(out);
    for (const ZipMember& m : members) {
        const QByteArray name = m.name.toUtf8();
        zip_source_t* src = zip_source_buffer(z, m.data.isEmpty() ? "" : m.data.constData(),
                                              zip_uint64_t(m.data.size()), 0);
        const zip_int64_t index = name.endsWith('/')
                                      ? zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8)
                                      : zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8);
        // A directory entry takes no data, so its unused source is freed here.
        if (name.endsWith('/'))
            zip_source_free(src);
        // The mode goes in the upper 16 bits, where 0120777 marks a symbolic link.
        zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(m.mode) << 16);
    }
    zip_close(z);
    QByteArray bytes;
    zip_stat_t st;
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        bytes.resize(int(st.size));
        zip_source_read(out, bytes.data(), st.size);
        zip_source_close(out);
    }
    zip_source_free(out);
    zip_error_fini(&err);
    return bytes;
}

// Truncates an existing file, and reports false on a failed open or a short write.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

const TestKey& testKey() {
    static const TestKey key = [] {
        TestKey k;
        generateSigningKey(k.privatePem, k.publicKey);
        return k;
    }();
    return key;
}

// The base64 text ends in a newline, as a signature file would.
QByteArray signatureText(const QByteArray& data) {
    return signWithPrivateKeyPem(data, testKey().privatePem).toBase64() + '\n';
}
