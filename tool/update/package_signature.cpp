/*
 * Parses the text forms of an Ed25519 public key and signature into raw bytes, returning an empty
 * array for anything that is not exactly 32 or 64 bytes.
 */
#include "package_signature.h"

namespace {

constexpr int kKeySize = 32;
constexpr int kSignatureSize = 64;

}  // namespace

QByteArray publicKeyFromHex(const QString& hex) {
    const QString t = hex.trimmed();
    if (t.size() != kKeySize * 2)
        return QByteArray();
    // The digits are checked here because fromHex skips invalid characters rather than failing.
    for (QChar c : t)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return QByteArray();
    return QByteArray::fromHex(t.toLatin1());
}

QByteArray signatureFromFileText(const QByteArray& text) {
    const QByteArray t = text.trimmed();
    auto decoded = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kSignatureSize)
        return QByteArray();
    return decoded.decoded;
}
