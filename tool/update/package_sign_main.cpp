// keltodfu-sign: signs an update package for the tool's self-update.
//   keltodfu-sign KEY.pem PACKAGE.zip   writes PACKAGE.zip.sig, prints the public key
//   keltodfu-sign --public KEY.pem      prints the public key
// KEY.pem is an Ed25519 private key ("openssl genpkey -algorithm ed25519").
// The public key, 64 hexadecimal digits, is what the tool is built with
// (-DKELTODFU_UPDATE_KEY=...).
#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>

#include "package_signature.h"
#include "package_signing.h"

namespace {

bool readFile(const char* path, QByteArray& out) {
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool publicOnly = argc == 3 && std::strcmp(argv[1], "--public") == 0;
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: keltodfu-sign KEY.pem PACKAGE.zip\n"
                     "       keltodfu-sign --public KEY.pem\n");
        return 2;
    }
    QByteArray pem;
    if (!readFile(argv[publicOnly ? 2 : 1], pem)) {
        std::fprintf(stderr, "keltodfu-sign: cannot read the key file\n");
        return 1;
    }
    QByteArray package;
    if (!publicOnly && !readFile(argv[2], package)) {
        std::fprintf(stderr, "keltodfu-sign: cannot read %s\n", argv[2]);
        return 1;
    }
    QByteArray publicKey;
    const QByteArray sig = signWithPrivateKeyPem(package, pem, &publicKey);
    if (sig.isEmpty()) {
        std::fprintf(stderr, "keltodfu-sign: the key file holds no Ed25519 private key\n");
        return 1;
    }
    if (!publicOnly) {
        const QString sigPath = QFile::decodeName(argv[2]) + QStringLiteral(".sig");
        QFile out(sigPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(sig.toBase64() + '\n') < 0 || !out.flush()) {
            std::fprintf(stderr, "keltodfu-sign: cannot write %s\n", qPrintable(sigPath));
            return 1;
        }
        std::printf("signature: %s\n", qPrintable(sigPath));
    }
    std::printf("public key: %s\n", publicKey.toHex().constData());
    return 0;
}
