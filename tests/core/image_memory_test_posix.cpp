// Large image files under a memory limit (sparse files: no disk is used).
// The header is judged before a load allocates the file's size, and a load
// whose bytes cannot be had says so instead of blaming the file's size.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_bytes.h"
#include "image_file.h"
#include "image_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t GiB = 1ull << 30;

// The process's address space now, from /proc/self/statm (pages).
uint64_t addressSpaceBytes() {
    std::ifstream in("/proc/self/statm");
    uint64_t pages = 0;
    in >> pages;
    return pages * uint64_t(::sysconf(_SC_PAGESIZE));
}

// The address and thread sanitizers reserve far more address space than
// the limit allows, and end the program on an allocation that fails instead
// of throwing: these checks say nothing under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELTODFU_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELTODFU_SANITIZED 1
#endif
#endif
#ifdef KELTODFU_SANITIZED
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// Runs in the death test's child only: another 512 MiB at most.
void limitMemory() {
    const rlim_t limit = rlim_t(addressSpaceBytes() + 512 * 1024 * 1024);
    const struct rlimit r = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &r) != 0) {
        std::perror("setrlimit");
        std::exit(100);
    }
}

struct BigCase {
    const char* name;
    uint64_t size;
    bool validHead;  // a valid small image at the start, then zeros
    ImageFileMode mode;
    ImageError expected;
};

class LargeImageFile : public ::testing::TestWithParam<BigCase> {};

TEST_P(LargeImageFile, IsJudgedWithoutHoldingItWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BigCase& c = GetParam();
    if (kUnderSanitizer && c.expected == ImageError::OutOfMemory)
        GTEST_SKIP() << "a failed allocation ends a sanitized program";
    const fs::path path = fs::temp_directory_path() /
                          ("large_image_" + std::to_string(::getpid()) + "_" + c.name + ".img");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (c.validHead) {
            ImageLayout layout;
            layout.major = 1;
            const Bytes img = buildImage(Bytes(100, 0x5A), layout);
            out.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
        }
    }
    fs::resize_file(path, c.size);
    EXPECT_EXIT(
        {
            limitMemory();
            ImageFileScan scan;
            const ImageError e = scanImageFile(path.string(), c.mode, 0xFFFFFFFFu, scan);
            std::fprintf(stderr, "%s\n", imageErrorText(e));
            std::exit(int(e));
        },
        ::testing::ExitedWithCode(int(c.expected)), "")
        << "expected: " << imageErrorText(c.expected);
    fs::remove(path);
}

using E = ImageError;
using M = ImageFileMode;
INSTANTIATE_TEST_SUITE_P(
    ImageFile, LargeImageFile,
    ::testing::Values(
        // Not an image: refused by its header, not by its size or the memory.
        BigCase{"zeros_4GiB_minus_1_load", 4 * GiB - 1, false, M::Load, E::BadMagic},
        BigCase{"zeros_4GiB_minus_1_inspect", 4 * GiB - 1, false, M::Inspect, E::BadMagic},
        BigCase{"zeros_2GiB_load", 2 * GiB, false, M::Load, E::BadMagic},
        // An image: within the size limit, but the memory is not there.
        BigCase{"image_2GiB_load", 2 * GiB, true, M::Load, E::OutOfMemory},
        BigCase{"image_4GiB_minus_1_load", 4 * GiB - 1, true, M::Load, E::OutOfMemory},
        // One byte past the largest image: refused by its size, before reading.
        BigCase{"image_4GiB_load", 4 * GiB, true, M::Load, E::TooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

// The plain whole-file read (templates, updater files) says the same.
TEST(FileBytes, ReadBeyondTheMemoryIsRefusedWithThatReason) {
    if (kUnderSanitizer)
        GTEST_SKIP() << "a failed allocation ends a sanitized program";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path path =
        fs::temp_directory_path() / ("large_file_" + std::to_string(::getpid()) + ".bin");
    { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
    fs::resize_file(path, 2 * GiB);
    EXPECT_EXIT(
        {
            limitMemory();
            Bytes out;
            std::exit(int(readRegularFile(path.string(), 4 * GiB, out)));
        },
        ::testing::ExitedWithCode(int(FileReadError::OutOfMemory)), "");
    fs::remove(path);
}

}  // namespace
