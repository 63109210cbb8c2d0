// Without libFuzzer: runs a fuzz target over generated inputs (the seeds, their
// truncations and bit flips), so the targets stay built and exercised by the
// ordinary test run.
#include <cstdio>

#include "seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main() {
    size_t runs = 0;
    for (const Bytes& seed : fuzzSeeds()) {
        for (size_t len = 0; len <= seed.size(); len += 7) {
            LLVMFuzzerTestOneInput(seed.data(), len);
            ++runs;
        }
        for (size_t at = 0; at < seed.size(); at += 3) {
            Bytes b = seed;
            b[at] ^= uint8_t(1u << (at % 8));
            LLVMFuzzerTestOneInput(b.data(), b.size());
            ++runs;
        }
    }
    std::printf("%zu inputs replayed\n", runs);
    return 0;
}
