// Loads a generated image (16 MiB unless told otherwise) with the image
// holder and prints its time next to sha256sum and zlib's crc32 over the same
// file, all measured in this run.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dfu_program.h"
#include "image_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double bestOfMs(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 16;
    const size_t bodySize = mib * 1024 * 1024 - 32 - 40;
    Bytes body(bodySize);
    uint32_t x = 12345;
    for (auto& b : body) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    ImageSpec layout;
    layout.major = 1;
    Bytes image = buildImage(body, layout);
    const std::string path =
        (std::filesystem::temp_directory_path() / "keltodfu_bench_image.img").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }

    const int runs = 5;
    bool ok = true;
    double load = bestOfMs(runs, [&] {
        DfuProgram p;
        ok = ok && p.loadProgramFile(path);
    });
    double sha = bestOfMs(runs, [&] {
        std::string cmd = "sha256sum '" + path + "' > /dev/null";
        ok = ok && std::system(cmd.c_str()) == 0;
    });
    uLong zcrc = 0;
    double crc = bestOfMs(runs, [&] {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::vector<char> buf(size_t(in.tellg()));
        in.seekg(0);
        in.read(buf.data(), std::streamsize(buf.size()));
        zcrc = crc32(0L, reinterpret_cast<const Bytef*>(buf.data()), uInt(buf.size()));
    });
    std::filesystem::remove(path);
    if (!ok) {
        std::fprintf(stderr, "benchmark failed: image load or sha256sum failed\n");
        return 1;
    }
    std::printf("image of %zu MiB, best of %d runs\n", mib, runs);
    std::printf("  DfuProgram::loadProgramFile (read + SHA-256 + CRC-32): %8.2f ms\n", load);
    std::printf("  sha256sum (process, read + SHA-256):                   %8.2f ms\n", sha);
    std::printf("  zlib crc32 (read + CRC-32):                            %8.2f ms\n", crc);
    std::printf("  baseline sha256sum + crc32:                            %8.2f ms\n", sha + crc);
    std::printf("  ratio load / baseline:                                 %8.2f\n",
                load / (sha + crc));
    (void)zcrc;
    return 0;
}
