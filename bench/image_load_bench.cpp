// Loads generated images of 1, 16 and 64 MiB (or the sizes given) with the
// image holder and prints its time against an in-process baseline over the
// same file in the same run: one read, OpenSSL SHA-256 and zlib's crc32.
// Then times `keltodfu image verify` against `openssl dgst -sha256` of the
// same file, both as whole processes.
#include <openssl/sha.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dfu_program.h"
#include "file_bytes.h"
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

// Runs a program with its output discarded; false when it could not run or
// did not exit 0.
bool runQuietly(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int e = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return e == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::string g_keltodfu;  // the command-line program next to this one

bool benchOne(size_t mib) {
    Bytes body(mib * 1024 * 1024 - 32 - 40);
    uint32_t x = 12345;
    for (auto& b : body) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    ImageLayout layout;
    layout.major = 1;
    const Bytes image = buildImage(body, layout);
    const std::string path =
        (std::filesystem::temp_directory_path() / "keltodfu_bench_image.img").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    const int runs = 5;
    bool ok = true;
    const double load = bestOfMs(runs, [&] {
        DfuProgram p;
        ok = ok && p.loadProgramFile(path);
    });
    uLong zcrc = 0;
    const double baseline = bestOfMs(runs, [&] {
        Bytes buf;
        ok = ok && readRegularFile(path, UINT32_MAX, buf) == FileReadError::None;
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(buf.data(), buf.size(), digest);
        zcrc = crc32_z(0L, buf.data(), buf.size());
    });
    bool verified = true, digested = true;
    const double verify = bestOfMs(runs, [&] {
        verified = verified && runQuietly({g_keltodfu, "image", "verify", path});
    });
    const double dgst = bestOfMs(runs, [&] {
        digested = digested && runQuietly({"openssl", "dgst", "-sha256", path});
    });
    std::filesystem::remove(path);
    if (!ok) {
        std::fprintf(stderr, "benchmark failed: the image could not be loaded\n");
        return false;
    }
    std::printf("%4zu MiB  load %8.2f ms  baseline %8.2f ms  ratio %5.2f", mib, load, baseline,
                load / baseline);
    if (verified && digested)
        std::printf("  |  verify %8.2f ms  openssl dgst %8.2f ms  ratio %5.2f\n", verify, dgst,
                    verify / dgst);
    else
        std::printf("  |  verify not timed (%s did not run)\n",
                    verified ? "openssl" : g_keltodfu.c_str());
    (void)zcrc;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    g_keltodfu = (std::filesystem::path(argv[0]).parent_path() / "keltodfu").string();
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(size_t(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty())
        sizes = {1, 16, 64};
    std::printf(
        "image load against one read + OpenSSL SHA-256 + zlib crc32, and keltodfu image verify "
        "against openssl dgst -sha256; best of 5\n");
    for (size_t mib : sizes) {
        if (mib == 0 || !benchOne(mib))
            return 1;
    }
    return 0;
}
