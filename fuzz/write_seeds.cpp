// Writes the generated seeds into a folder, as a starting corpus for the
// libFuzzer targets: write_fuzz_seeds DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_fuzz_seeds DIR\n");
        return 2;
    }
    std::error_code ec;
    // create_directories also succeeds when the folder already exists, so only a real error stops
    // the run. That case exits 1, and wrong usage exits 2.
    std::filesystem::create_directories(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    const std::vector<Bytes> seeds = fuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Files are named seed0, seed1 and so on in fuzzSeeds order, and trunc replaces files left
        // by an earlier run.
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(i);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
        // The stream state after write covers both a file that failed to open and a short write.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
