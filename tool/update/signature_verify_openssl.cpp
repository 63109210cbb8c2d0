/*
 * Checks an Ed25519 detached signature with OpenSSL. The raw 32-byte public key becomes an
 * EVP_PKEY, and the 64-byte signature is checked over the whole data in one EVP_DigestVerify call.
 * Wrong sizes, allocation failure or a mismatch all give false.
 */
#include <openssl/evp.h>

#include <memory>

#include "package_signature.h"

namespace {

constexpr int kKeySize = 32;
constexpr int kSignatureSize = 64;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

}  // namespace

bool verifyPackageSignature(const QByteArray& data, const QByteArray& signature,
                            const QByteArray& publicKey) {
    // Sizes are checked first, so OpenSSL never receives a key or signature of another length.
    if (signature.size() != kSignatureSize || publicKey.size() != kKeySize)
        return false;
    PKey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), size_t(kKeySize)),
        EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx)
        return false;
    // Ed25519 signs the message itself: no digest is named.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of exactly 1 counts, since OpenSSL reports a mismatch as 0 and errors as
    // negative values.
    return EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(data),
                            size_t(data.size())) == 1;
}
