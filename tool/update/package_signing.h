// Signing update packages with the maker's Ed25519 key: the maker's signing
// command and the tests use it; the tool itself only verifies.
#pragma once

#include <QByteArray>

// The private key is a PEM file (PKCS#8, as "openssl genpkey -algorithm ed25519" writes).
// Empty results on failure.
QByteArray signWithPrivateKeyPem(const QByteArray& data, const QByteArray& privateKeyPem,
                                 QByteArray* publicKey = nullptr);
// A fresh key pair as PEM text (private) and raw 32 bytes (public).
bool generateSigningKey(QByteArray& privateKeyPem, QByteArray& publicKey);
