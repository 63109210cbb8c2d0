/*
 * Produces Ed25519 signatures and key pairs with OpenSSL's EVP interface. For signing, a PEM
 * private key is read from memory, checked to be Ed25519, and used in one EVP_DigestSign call over
 * the whole data. Key generation writes the new key out as PEM through a memory BIO. Both paths
 * take the raw 32-byte public key from the same helper. Every OpenSSL object is held by a
 * unique_ptr with its free function, so each early return releases what was made.
 */
#include "package_signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

constexpr int kKeySize = 32;
constexpr int kSignatureSize = 64;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Fills a 32-byte buffer and keeps it only when OpenSSL reports success with exactly 32 bytes;
// otherwise an empty array stands for failure.
QByteArray rawPublicKey(EVP_PKEY* key) {
    QByteArray out(kKeySize, '\0');
    size_t len = size_t(out.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &len) != 1 ||
        len != size_t(kKeySize))
        return QByteArray();
    return out;
}

}  // namespace

QByteArray signWithPrivateKeyPem(const QByteArray& data, const QByteArray& privateKeyPem,
                                 QByteArray* publicKey) {
    Bio bio(BIO_new_mem_buf(privateKeyPem.constData(), privateKeyPem.size()), BIO_free);
    if (!bio)
        return QByteArray();
    PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // Any other key type is refused, so a PEM holding an RSA or EC key gives an empty result
    // rather than a signature of another form.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return QByteArray();
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is passed because Ed25519 works on the message itself, so signing must be one call
    // over all the data.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QByteArray();
    QByteArray sig(kSignatureSize, '\0');
    size_t len = size_t(sig.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, bytes(data),
                       size_t(data.size())) != 1 ||
        len != size_t(kSignatureSize))
        return QByteArray();
    // The public key is filled only after signing worked; on an earlier failure *publicKey keeps
    // its old value.
    if (publicKey)
        *publicKey = rawPublicKey(key.get());
    return sig;
}

bool generateSigningKey(QByteArray& privateKeyPem, QByteArray& publicKey) {
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    if (!key)
        return false;
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    char* mem = nullptr;
    // BIO_get_mem_data points into the BIO's own memory, so the PEM text is copied into
    // privateKeyPem before the BIO is freed on return.
    const long n = BIO_get_mem_data(bio.get(), &mem);
    privateKeyPem = QByteArray(mem, int(n));
    publicKey = rawPublicKey(key.get());
    // Success depends on the public key; privateKeyPem may already be set when this returns false.
    return !publicKey.isEmpty();
}
