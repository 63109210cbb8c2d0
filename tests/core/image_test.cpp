#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "dfu_program.h"
#include "image_writer.h"

namespace fs = std::filesystem;

namespace {

Bytes body(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

ImageSpec sampleSpec() {
    ImageSpec s;
    s.load_addr = 0x3000;
    s.major = 1;
    s.minor = 2;
    s.revision = 3;
    s.build = 4;
    return s;
}

// Recomputes the digest after a header field was changed on purpose.
void resign(Bytes& img) {
    const uint64_t p = uint64_t(readLe16(&img[8])) + readLe32(&img[12]);
    ASSERT_LE(p + 40, img.size());
    SHA256(img.data(), size_t(p), img.data() + p + 8);
}

enum class Damage {
    None,
    Truncated31,
    BadMagicBit,
    HeaderSize31,
    ImageSizeZero,
    NoDigest,
    DigestBit,
    BodyBit
};

struct DamageCase {
    const char* name;
    Damage damage;
    ImageError expected;
};

Bytes damaged(Damage d) {
    Bytes img = buildImage(body(100), sampleSpec());
    switch (d) {
        case Damage::None:
            break;
        case Damage::Truncated31:
            img.resize(31);
            break;
        case Damage::BadMagicBit:
            img[0] ^= 0x01;
            resign(img);
            break;
        case Damage::HeaderSize31:
            img[8] = 31;
            break;
        case Damage::ImageSizeZero: {
            // A digest of the header alone follows, and still the image is refused.
            Bytes h = buildImage({}, sampleSpec());
            img = h;
            break;
        }
        case Damage::NoDigest:
            img.resize(img.size() - 1);
            break;
        case Damage::DigestBit:
            img[32 + 100 + 8] ^= 0x80;
            break;
        case Damage::BodyBit:
            img[40] ^= 0x01;
            break;
    }
    return img;
}

class ImageValidation : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ImageValidation, RefusesEachDamageWithItsReason) {
    DfuProgram p;
    EXPECT_EQ(p.setAndCheckProgramDatas(damaged(GetParam().damage)),
              GetParam().expected == ImageError::None);
    EXPECT_EQ(p.lastError(), GetParam().expected);
    EXPECT_EQ(p.isExist(), GetParam().expected == ImageError::None);
}

INSTANTIATE_TEST_SUITE_P(
    DfuProgram, ImageValidation,
    ::testing::Values(
        DamageCase{"valid", Damage::None, ImageError::None},
        DamageCase{"truncated_31", Damage::Truncated31, ImageError::TooShort},
        DamageCase{"magic_one_bit", Damage::BadMagicBit, ImageError::BadMagic},
        DamageCase{"header_size_31", Damage::HeaderSize31, ImageError::HeaderSizeTooSmall},
        DamageCase{"image_size_0", Damage::ImageSizeZero, ImageError::ImageSizeZero},
        DamageCase{"no_room_for_digest", Damage::NoDigest, ImageError::TooShortForDigest},
        DamageCase{"digest_bit", Damage::DigestBit, ImageError::DigestMismatch},
        DamageCase{"body_bit", Damage::BodyBit, ImageError::DigestMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DfuProgramHead, ParseStopsAtTheFirstFailingField) {
    Bytes img = buildImage(body(10), sampleSpec());
    DfuProgramHead h;
    h.ih_flags = 77;
    img[8] = 31;  // header size too small: later fields keep their old values
    EXPECT_FALSE(h.setHeadDatas(img));
    EXPECT_EQ(h.ih_magic, DfuProgramHead::IMAGE_MAGIC);
    EXPECT_EQ(h.ih_load_addr, 0x3000u);
    EXPECT_EQ(h.ih_hdr_size, 31);
    EXPECT_EQ(h.ih_flags, 77u);
}

TEST(DfuProgram, HeaderOnlyImageNeedsSeventyThreeBytes) {
    // Right magic, header size 32, body size 1: 32 + 1 + 40 bytes are needed.
    Bytes img = buildImage(body(1), sampleSpec());
    ASSERT_EQ(img.size(), 73u);
    DfuProgram p;
    EXPECT_TRUE(p.setAndCheckProgramDatas(img));
    img.resize(32);
    EXPECT_FALSE(p.setAndCheckProgramDatas(img));
    EXPECT_EQ(p.lastError(), ImageError::TooShortForDigest);
}

TEST(DfuProgram, LargerHeaderMovesBodyAndDigest) {
    ImageSpec s = sampleSpec();
    s.hdr_size = 0x200;
    s.protect_tlv_size = 0x1234;  // never moves the digest
    Bytes img = buildImage(body(300), s);
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(img));
    EXPECT_EQ(p.dfu_head.ih_hdr_size, 0x200);
    unsigned char digest[32];
    SHA256(img.data(), 0x200 + 300, digest);
    EXPECT_EQ(p.pg_hash_str, toHex(digest, 32));
    EXPECT_EQ(0, memcmp(digest, img.data() + 0x200 + 300 + 8, 32));
}

TEST(DfuProgram, FurtherTrailerBytesCountInSizeAndCrc) {
    ImageSpec s = sampleSpec();
    s.extra_trailer = 64;
    Bytes img = buildImage(body(100), s);
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(img));
    EXPECT_EQ(p.file_datas_size, 32u + 100 + 40 + 64);
    EXPECT_EQ(p.file_datas_crc32, crc32Once(img));
    // The 8 bytes before the digest are not examined.
    img[132] ^= 0xFF;
    EXPECT_TRUE(p.setAndCheckProgramDatas(img));
}

TEST(DfuProgram, CheckVersionComparesAllFourFields) {
    ImageSpec s = sampleSpec();
    s.build = 258;
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(buildImage(body(10), s)));
    EXPECT_TRUE(p.checkVersion({1, 2, 3, 0, 0x02, 0x01, 0, 0}));
    EXPECT_FALSE(p.checkVersion({1, 2, 3, 0, 0x01, 0x02, 0, 0}));
    EXPECT_FALSE(p.checkVersion({1, 2, 3, 1, 0x02, 0x01, 0, 0}));
    EXPECT_FALSE(p.checkVersion({1, 2, 3, 0, 0x02, 0x01, 0}));
    EXPECT_EQ(p.dfu_head.ih_ver.toText(), "01-02-0003-00000102");
}

class DfuProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("dfu_program_test_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        path = (dir / "fw.img").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const Bytes& b) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    fs::path dir;
    std::string path;
};

TEST_F(DfuProgramFile, LoadTouchDeleteAndFailedReload) {
    Bytes img = buildImage(body(500), sampleSpec());
    write(img);
    DfuProgram p;
    ASSERT_TRUE(p.loadProgramFile(path));
    EXPECT_EQ(p.file_path, path);
    EXPECT_EQ(p.file_datas, img);
    EXPECT_EQ(p.checkFileChanged(), 0);

    // Touching without changing the content counts as a change.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_EQ(p.checkFileChanged(), 1);

    // A reload of a file that became invalid leaves no image.
    img[40] ^= 1;
    write(img);
    EXPECT_FALSE(p.reloadProgramFile());
    EXPECT_FALSE(p.isExist());
    EXPECT_EQ(p.file_datas_size, 0u);
    EXPECT_TRUE(p.pg_hash_str.empty());

    ASSERT_TRUE(fs::remove(path));
    DfuProgram q;
    EXPECT_FALSE(q.loadProgramFile(path));
    EXPECT_EQ(q.lastError(), ImageError::NotFound);
}

TEST_F(DfuProgramFile, DeletedFileAndMemoryImageReportMissing) {
    write(buildImage(body(50), sampleSpec()));
    DfuProgram p;
    ASSERT_TRUE(p.loadProgramFile(path));
    fs::remove(path);
    EXPECT_EQ(p.checkFileChanged(), -1);

    DfuProgram mem;
    ASSERT_TRUE(mem.setAndCheckProgramDatas(buildImage(body(50), sampleSpec())));
    EXPECT_TRUE(mem.file_path.empty());
    EXPECT_EQ(mem.checkFileChanged(), -1);
}

TEST(DfuProgram, ScrambledImageRoundTrip) {
    Bytes img = buildImage(body(200), sampleSpec());
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(img));
    Bytes enc = p.getEncodeDatas();
    EXPECT_NE(enc, img);
    EXPECT_EQ(DfuProgram::encodeDatas(enc), img);

    DfuProgram q;
    EXPECT_TRUE(q.setAndCheckEncodeDatas(enc));
    EXPECT_EQ(q.file_datas, img);
    EXPECT_FALSE(q.setAndCheckEncodeDatas({}));
    EXPECT_FALSE(q.setAndCheckEncodeDatas(img));  // not scrambled: bad magic

    DfuProgram empty;
    EXPECT_TRUE(empty.getEncodeDatas().empty());
}

TEST(DfuProgram, SizeWordsRoundTrip) {
    for (int64_t n : {int64_t(0), int64_t(13), int64_t(0x12345678), int64_t(0xFFFFFFFF)}) {
        Bytes w = DfuProgram::encodeSize(n);
        ASSERT_EQ(w.size(), 4u);
        EXPECT_EQ(DfuProgram::decodeSize(w), std::make_pair(true, uint32_t(n)));
    }
    EXPECT_TRUE(DfuProgram::encodeSize(-1).empty());
    EXPECT_EQ(DfuProgram::decodeSize({1, 2, 3}), std::make_pair(false, 0u));
}

}  // namespace

namespace {

TEST(DfuProgram, UpdaterFormTakesAnImageThatEndsBeforeItsDigest) {
    Bytes img = buildImage(body(18), sampleSpec());
    img.resize(50);  // header and body only
    DfuProgram p;
    EXPECT_FALSE(p.setAndCheckProgramDatas(img));
    ASSERT_TRUE(p.setAndCheckProgramDatas(img, DigestRule::IfPresent));
    EXPECT_EQ(p.file_datas_size, 50u);
    EXPECT_TRUE(p.pg_hash_str.empty());
    // A digest that is there is still compared.
    Bytes full = buildImage(body(18), sampleSpec());
    full[40] ^= 1;
    EXPECT_FALSE(p.setAndCheckProgramDatas(full, DigestRule::IfPresent));
    EXPECT_EQ(p.lastError(), ImageError::DigestMismatch);
}

}  // namespace
