#include "sha256.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace {

bool succeeded(NTSTATUS s) {
    return s >= 0;
}

// The algorithm provider is opened once and shared: CNG allows concurrent
// hashes on one provider handle, each with its own hash object.
BCRYPT_ALG_HANDLE provider() {
    static const BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!succeeded(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            h = nullptr;
        return h;
    }();
    return alg;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
    ~State() {
        if (hash)
            BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
    // With no object buffer given, CNG allocates and frees the hash object.
    BCRYPT_ALG_HANDLE alg = provider();
    s_->ok = alg && succeeded(BCryptCreateHash(alg, &s_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

bool Sha256::add(const uint8_t* data, size_t n) {
    // BCryptHashData takes at most ULONG_MAX bytes per call.
    while (s_->ok && n > 0) {
        const ULONG part = ULONG(std::min<size_t>(n, ULONG_MAX));
        s_->ok = succeeded(BCryptHashData(s_->hash, const_cast<PUCHAR>(data), part, 0));
        data += part;
        n -= part;
    }
    return s_->ok;
}

bool Sha256::finish(uint8_t (&digest)[SHA256_SIZE]) {
    const bool ok = s_->ok && succeeded(BCryptFinishHash(s_->hash, digest, SHA256_SIZE, 0));
    s_->ok = false;
    return ok;
}

bool sha256(const uint8_t* data, size_t n, uint8_t* digest) {
    Sha256 h;
    uint8_t out[SHA256_SIZE];
    if (!h.add(data, n) || !h.finish(out))
        return false;
    std::copy(out, out + SHA256_SIZE, digest);
    return true;
}

void sha256PrepareLibrary() {
    provider();
}

void sha256ReleaseThread() {}
