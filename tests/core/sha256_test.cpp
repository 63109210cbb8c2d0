// SHA-256 against the standard's test vectors, whole and in pieces: the
// image writer and checks rely on it on every platform.
#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "sha256.h"

namespace {

// One standard vector: its message is repeated `repeat` times before hashing, so the million-'a'
// vector needs no huge literal.
struct Vector {
    std::string message;
    size_t repeat;
    const char* digest;
};

const Vector kVectors[] = {
    {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Joins repeat copies of message; an empty message gives an empty buffer.
Bytes messageOf(const Vector& v) {
    Bytes m;
    for (size_t i = 0; i < v.repeat; ++i)
        m.insert(m.end(), v.message.begin(), v.message.end());
    return m;
}

}  // namespace

TEST(Sha256, StandardVectorsInOneBlock) {
    for (const Vector& v : kVectors) {
        const Bytes m = messageOf(v);
        uint8_t digest[SHA256_SIZE];
        // The one-call form hashes the whole buffer at once, and the empty message still has a
        // digest.
        ASSERT_TRUE(sha256(m.data(), m.size(), digest));
        EXPECT_EQ(toHex(digest, SHA256_SIZE), v.digest) << v.message << " x" << v.repeat;
    }
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
    for (const Vector& v : kVectors) {
        const Bytes m = messageOf(v);
        // Pieces that cross the 64-byte block edges at different places.
        for (size_t piece : {size_t(1), size_t(63), size_t(65), size_t(4099)}) {
            // A fresh hasher for each piece size, so state from one split never carries into the
            // next.
            Sha256 h;
            // The last piece is cut to what remains, so "abc" in 63-byte pieces is a single add of
            // 3. An empty message makes no add at all and only calls finish.
            for (size_t at = 0; at < m.size(); at += piece)
                ASSERT_TRUE(h.add(m.data() + at, std::min(piece, m.size() - at)));
            uint8_t digest[SHA256_SIZE];
            ASSERT_TRUE(h.finish(digest));
            EXPECT_EQ(toHex(digest, SHA256_SIZE), v.digest) << "pieces of " << piece;
        }
    }
}
