/*
 * Implements Sha256 over an OpenSSL digest context, with ok recording whether every step so far
 * succeeded, so that a failure sticks until finish.
 */
#include "sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

struct Sha256::State {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
    bool ok = false;
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
    s_->ok = s_->ctx && EVP_DigestInit_ex(s_->ctx.get(), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

bool Sha256::add(const uint8_t* data, size_t n) {
    if (s_->ok && n > 0)
        s_->ok = EVP_DigestUpdate(s_->ctx.get(), data, n) == 1;
    return s_->ok;
}

bool Sha256::finish(uint8_t (&digest)[SHA256_SIZE]) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The length check guards the copy of exactly 32 bytes into digest.
    const bool ok =
        s_->ok && EVP_DigestFinal_ex(s_->ctx.get(), out, &size) == 1 && size == SHA256_SIZE;
    // Cleared in every case: the context is spent after finishing.
    s_->ok = false;
    if (ok)
        std::copy(out, out + SHA256_SIZE, digest);
    return ok;
}

bool sha256(const uint8_t* data, size_t n, uint8_t* digest) {
    // One-shot digest straight into digest, without a Sha256 object.
    return EVP_Digest(data, n, digest, nullptr, EVP_sha256(), nullptr) == 1;
}

void sha256PrepareLibrary() {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
}

void sha256ReleaseThread() {
    OPENSSL_thread_stop();
}
