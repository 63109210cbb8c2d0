/*
 * Checks an Ed25519 detached signature with libsodium after the same size checks on signature and
 * key. It returns false on wrong sizes, a failed library start or a mismatch.
 */
#include <sodium.h>

#include "package_signature.h"

bool verifyPackageSignature(const QByteArray& data, const QByteArray& signature,
                            const QByteArray& publicKey) {
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    // sodium_init may be called repeatedly; a negative result means the library cannot be used.
    if (sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long long>(data.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}
