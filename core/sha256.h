// SHA-256 behind one small interface: OpenSSL on Linux, the system's CNG on
// Windows. The build picks the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t SHA256_SIZE = 32;

// A running SHA-256 over bytes given in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False once any step of the hash failed; later calls then fail too.
    bool add(const uint8_t* data, size_t n);
    // The digest of everything added; the object is spent afterwards.
    bool finish(uint8_t (&digest)[SHA256_SIZE]);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The digest of one block of bytes, into SHA256_SIZE bytes at `digest`.
bool sha256(const uint8_t* data, size_t n, uint8_t* digest);

// OpenSSL sets itself up on the first thread that hashes and keeps part of
// that in the thread: a long-lived thread calls the first, and a worker
// thread that hashed calls the second before it ends. No-ops elsewhere.
void sha256PrepareLibrary();
void sha256ReleaseThread();
