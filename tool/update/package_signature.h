// Ed25519 signatures of update packages. The maker signs a package with a
// private key kept off the build; the tool checks it against the public key
// built into it before anything in the package is unpacked or started.
#pragma once

#include <QByteArray>
#include <QString>

// Raw 32-byte public key from 64 hexadecimal digits; empty otherwise.
QByteArray publicKeyFromHex(const QString& hex);

// The signature file's content: the 64-byte signature in base64 on one line
// (surrounding white space allowed). Empty when it is not exactly that.
QByteArray signatureFromFileText(const QByteArray& text);

// True only for a valid signature of `data` by the holder of `publicKey`
// (OpenSSL on Linux, libsodium on Windows).
bool verifyPackageSignature(const QByteArray& data, const QByteArray& signature,
                            const QByteArray& publicKey);
