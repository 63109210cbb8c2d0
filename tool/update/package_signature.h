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

// True only for a valid signature of `data` by the holder of `publicKey`.
bool verifyPackageSignature(const QByteArray& data, const QByteArray& signature,
                            const QByteArray& publicKey);

// Signing side, for the maker's signing command and the tests: the private
// key is a PEM file (PKCS#8, as "openssl genpkey -algorithm ed25519" writes).
// Empty results on failure.
QByteArray signWithPrivateKeyPem(const QByteArray& data, const QByteArray& privateKeyPem,
                                 QByteArray* publicKey = nullptr);
// A fresh key pair as PEM text (private) and raw 32 bytes (public).
bool generateSigningKey(QByteArray& privateKeyPem, QByteArray& publicKey);
