/*
 * Tests the firmware image check in its forms: a DfuProgram fed bytes or a file path, and the
 * streaming file scan in its check, inspect and load modes. An image is a header of at least 32
 * bytes, the body, an optional protected TLV area, and an unprotected TLV area whose SHA-256 entry
 * must match a digest over header, body and protected area. Each damage case must give the same
 * ImageError from every form, except where the updater's form, which takes an image that ends
 * before its digest, is meant to differ. Other tests cover file state, the scrambled payload, size
 * words, chunk boundaries in the file scan and the TLV walk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "dfu_program.h"
#include "fifo_node.h"
#include "file_bytes.h"
#include "image_file.h"
#include "image_writer.h"
#include "sha256.h"
#include "tlv_area.h"

namespace fs = std::filesystem;

namespace {

// A body whose bytes differ from their neighbours, so a shifted or dropped byte changes the
// digest.
Bytes body(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

ImageLayout sampleLayout() {
    ImageLayout s;
    s.load_addr = 0x3000;
    s.major = 1;
    s.minor = 2;
    s.revision = 3;
    s.build = 4;
    return s;
}

// Recomputes the digest after a header field was changed on purpose.
void resign(Bytes& img) {
    // Header size is the 16-bit field at offset 8 and body size the 32-bit field at 12. The digest
    // sits 8 bytes after their sum, past the TLV area head and the entry head, and is 32 bytes
    // long, hence p + 40 bytes at least.
    const uint64_t p = uint64_t(readLe16(&img[8])) + readLe32(&img[12]);
    ASSERT_LE(p + 40, img.size());
    ASSERT_TRUE(sha256(img.data(), size_t(p), &img[p + 8]));
}

// What the streaming file reader says about `img` in the given mode.
ImageError scanAsFile(const Bytes& img, ImageFileMode mode, ImageFileScan* scanOut = nullptr) {
    // The process ID and test name keep parallel runs and tests from sharing a file.
    const fs::path path =
        fs::temp_directory_path() /
        ("image_scan_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".img");
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    }
    ImageFileScan scan;
    // The scan gets the same size limit as the program, so a size refusal would match the
    // in-memory form.
    const ImageError e = scanImageFile(path.string(), mode, DfuProgram::MAX_FILE_SIZE, scan);
    fs::remove(path);
    // Only callers that want the scan's facts get them; the others only need the error.
    if (scanOut)
        *scanOut = std::move(scan);
    return e;
}

// Each value is one way to damage a valid 172-byte image (32 + 100 + 40), with the error it must
// give listed in the suite below.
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
    Bytes img = buildImage(body(100), sampleLayout());
    switch (d) {
        case Damage::None:
            break;
        case Damage::Truncated31:
            img.resize(31);
            break;
        case Damage::BadMagicBit:
            // The digest is recomputed, so only the magic is wrong and a BadMagic result cannot
            // come from the digest check.
            img[0] ^= 0x01;
            resign(img);
            break;
        case Damage::HeaderSize31:
            // Not re-signed: the header size check must come before the digest is compared.
            img[8] = 31;
            break;
        case Damage::ImageSizeZero: {
            // A digest of the header alone follows, and still the image is refused.
            Bytes h = buildImage({}, sampleLayout());
            img = h;
            break;
        }
        case Damage::NoDigest:
            // Dropping one byte leaves 31 digest bytes, too few for the digest.
            img.resize(img.size() - 1);
            break;
        case Damage::DigestBit:
            // 32 + 100 + 8 is the first digest byte.
            img[32 + 100 + 8] ^= 0x80;
            break;
        case Damage::BodyBit:
            // Offset 40 is body byte 8, inside the span the digest covers.
            img[40] ^= 0x01;
            break;
    }
    return img;
}

class ImageValidation : public ::testing::TestWithParam<DamageCase> {};

// A refused image must leave no image behind, so isExist follows the verdict.
TEST_P(ImageValidation, RefusesEachDamageWithItsReason) {
    DfuProgram p;
    EXPECT_EQ(p.setAndCheckProgramDatas(damaged(GetParam().damage)),
              GetParam().expected == ImageError::None);
    EXPECT_EQ(p.lastError(), GetParam().expected);
    EXPECT_EQ(p.isExist(), GetParam().expected == ImageError::None);
    // Read from a file, a check, an inspection and a load refuse it for the same reason.
    const Bytes img = damaged(GetParam().damage);
    EXPECT_EQ(scanAsFile(img, ImageFileMode::Check), GetParam().expected);
    EXPECT_EQ(scanAsFile(img, ImageFileMode::Inspect), GetParam().expected);
    EXPECT_EQ(scanAsFile(img, ImageFileMode::Load), GetParam().expected);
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

// Fields are parsed in order and the parse returns at the first bad one. Magic and load address
// are stored, the bad header size is stored too, and the flags field after it keeps the 77 set
// here.
TEST(DfuProgramHead, ParseStopsAtTheFirstFailingField) {
    Bytes img = buildImage(body(10), sampleLayout());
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
    Bytes img = buildImage(body(1), sampleLayout());
    ASSERT_EQ(img.size(), 73u);
    DfuProgram p;
    EXPECT_TRUE(p.setAndCheckProgramDatas(img));
    // 32 bytes leave a valid header but no room for body and digest.
    img.resize(32);
    EXPECT_FALSE(p.setAndCheckProgramDatas(img));
    EXPECT_EQ(p.lastError(), ImageError::TooShortForDigest);
}

TEST(DfuProgram, LargerHeaderMovesBodyAndDigest) {
    ImageLayout s = sampleLayout();
    // A 0x200-byte header moves the body to 0x200 and the digest to 0x200 + 300 + 8, and the
    // digest covers all 0x200 + 300 bytes before the TLV area.
    s.hdr_size = 0x200;
    Bytes img = buildImage(body(300), s);
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(img));
    EXPECT_EQ(p.dfu_head.ih_hdr_size, 0x200);
    uint8_t digest[32];
    ASSERT_TRUE(sha256(img.data(), 0x200 + 300, digest));
    EXPECT_EQ(p.pg_hash_str, toHex(digest, 32));
    EXPECT_EQ(0, memcmp(digest, img.data() + 0x200 + 300 + 8, 32));
}

TEST(DfuProgram, FurtherTrailerBytesCountInSizeAndCrc) {
    ImageLayout s = sampleLayout();
    s.extra_trailer = 64;
    Bytes img = buildImage(body(100), s);
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(img));
    // Size and CRC cover the whole file, 64 bytes past the digest included.
    EXPECT_EQ(p.file_datas_size, 32u + 100 + 40 + 64);
    EXPECT_EQ(p.file_datas_crc32, crc32Once(img));
    // The 8 bytes before the digest are not examined.
    img[132] ^= 0xFF;
    EXPECT_TRUE(p.setAndCheckProgramDatas(img));
}

TEST(DfuProgram, CheckVersionComparesAllFourFields) {
    ImageLayout s = sampleLayout();
    // Build 258 is 0x0102, written little-endian as 02 01 in bytes 4 to 5 of the 8 version bytes.
    s.build = 258;
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(buildImage(body(10), s)));
    // Layout: major byte, minor byte, 16-bit revision, 32-bit build, all little-endian; swapped
    // build bytes, a nonzero revision high byte and a 7-byte version each fail.
    EXPECT_TRUE(p.checkVersion({1, 2, 3, 0, 0x02, 0x01, 0, 0}));
    EXPECT_FALSE(p.checkVersion({1, 2, 3, 0, 0x01, 0x02, 0, 0}));
    EXPECT_FALSE(p.checkVersion({1, 2, 3, 1, 0x02, 0x01, 0, 0}));
    EXPECT_FALSE(p.checkVersion({1, 2, 3, 0, 0x02, 0x01, 0}));
    // The text form prints the four fields in hex at widths 2, 2, 4 and 8.
    EXPECT_EQ(p.dfu_head.ih_ver.toText(), "01-02-0003-00000102");
}

// Each test gets its own directory named from the random seed and test name, and TearDown removes
// it with everything in it.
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

// checkFileChanged gives 0 for an unchanged file, 1 for a changed one and -1 for a missing one or
// an image with no path.
TEST_F(DfuProgramFile, LoadTouchDeleteAndFailedReload) {
    Bytes img = buildImage(body(500), sampleLayout());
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
    // A failed reload clears the old image: no data, size 0 and no hash.
    EXPECT_FALSE(p.reloadProgramFile());
    EXPECT_FALSE(p.isExist());
    EXPECT_EQ(p.file_datas_size, 0u);
    EXPECT_TRUE(p.pg_hash_str.empty());

    ASSERT_TRUE(fs::remove(path));
    DfuProgram q;
    EXPECT_FALSE(q.loadProgramFile(path));
    EXPECT_EQ(q.lastError(), ImageError::NotFound);
}

// A directory, a missing path and an empty path are refused from their file status; a pipe is
// added only where the file system has them.
TEST_F(DfuProgramFile, WhatIsNotARegularFileIsRefusedWithoutReadingIt) {
    // A pipe without a writer would block a plain open for ever.
    struct Case {
        std::string path;
        ImageError error;
    };
    std::vector<Case> cases = {Case{dir.string(), ImageError::NotRegularFile},
                               Case{(dir / "missing").string(), ImageError::NotFound},
                               Case{"", ImageError::NotFound}};
    if (fileSystemHasFifos()) {
        const std::string pipe = (dir / "pipe").string();
        ASSERT_TRUE(makeFifoNode(pipe));
        cases.push_back(Case{pipe, ImageError::NotRegularFile});
    }
    for (const Case& c : cases) {
        DfuProgram p;
        EXPECT_FALSE(p.loadProgramFile(c.path)) << c.path;
        EXPECT_EQ(p.lastError(), c.error) << c.path;
        EXPECT_FALSE(p.isExist());
    }
    // A file above the limit is refused before its bytes are taken.
    write(buildImage(body(100), sampleLayout()));
    Bytes out;
    EXPECT_EQ(readRegularFile(path, 99, out), FileReadError::TooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(readRegularFile(path, 1u << 20, out), FileReadError::None);
    EXPECT_EQ(out.size(), fs::file_size(path));
}

// Deleting the file after a load gives -1, as does an image set from memory, which has an empty
// file_path.
TEST_F(DfuProgramFile, DeletedFileAndMemoryImageReportMissing) {
    write(buildImage(body(50), sampleLayout()));
    DfuProgram p;
    ASSERT_TRUE(p.loadProgramFile(path));
    fs::remove(path);
    EXPECT_EQ(p.checkFileChanged(), -1);

    DfuProgram mem;
    ASSERT_TRUE(mem.setAndCheckProgramDatas(buildImage(body(50), sampleLayout())));
    EXPECT_TRUE(mem.file_path.empty());
    EXPECT_EQ(mem.checkFileChanged(), -1);
}

// encodeDatas applied to scrambled bytes gives back the plain image, so one function scrambles and
// unscrambles. setAndCheckEncodeDatas unscrambles first, so empty input and an already plain image
// are refused.
TEST(DfuProgram, ScrambledImageRoundTrip) {
    Bytes img = buildImage(body(200), sampleLayout());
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

// Each size becomes a 4-byte word and decodes to the same value; a negative size gives no word,
// and a 3-byte word decodes to false and 0.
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
    Bytes img = buildImage(body(18), sampleLayout());
    // 50 is 32 + 18: the image stops where its TLV area would start.
    img.resize(50);  // header and body only
    DfuProgram p;
    EXPECT_FALSE(p.setAndCheckProgramDatas(img));
    // DigestRule::IfPresent takes the image without a digest, so size and CRC cover the 50 bytes
    // and no hash string is set.
    ASSERT_TRUE(p.setAndCheckProgramDatas(img, DigestRule::IfPresent));
    EXPECT_EQ(p.file_datas_size, 50u);
    EXPECT_EQ(p.file_datas_crc32, crc32Once(img));
    EXPECT_TRUE(p.pg_hash_str.empty());
    // A digest that is there is still compared.
    Bytes full = buildImage(body(18), sampleLayout());
    full[40] ^= 1;
    EXPECT_FALSE(p.setAndCheckProgramDatas(full, DigestRule::IfPresent));
    EXPECT_EQ(p.lastError(), ImageError::DigestMismatch);
}

}  // namespace

namespace {

// An image with a protected area (security counter 7, a 3-byte entry 0x60)
// and a 64-byte signature entry after the SHA-256 entry.
constexpr size_t kBody = 100;
// kP is where the body ends and the protected area starts: 132.
constexpr size_t kP = 32 + kBody;
// The 4-byte area head, the security counter entry (4-byte head, 4-byte value) and the 0x60 entry
// (4-byte head, 3 bytes): 19.
constexpr size_t kProt = 4 + (4 + 4) + (4 + 3);  // 19
// The unprotected area starts at 132 + 19 = 151.
constexpr size_t kU = kP + kProt;                // unprotected area
// Area head, SHA-256 entry and 64-byte signature entry: 108, so the image is 259 bytes.
constexpr size_t kUSize = 4 + (4 + 32) + (4 + 64);

ImageLayout guardedLayout() {
    ImageLayout s = sampleLayout();
    s.protected_tlvs = {securityCounterTlv(7), {0x60, {0xAB, 0xCD, 0xEF}}};
    s.unprotected_tlvs = {{0x20, Bytes(64, 0x5A)}};
    return s;
}

// Writes a 16-bit field little-endian, the order the header and TLV fields use.
void putLe16(Bytes& img, size_t at, uint16_t v) {
    img[at] = uint8_t(v);
    img[at + 1] = uint8_t(v >> 8);
}

enum class TlvDamage {
    None,
    ProtectedMagic,
    ProtectedAreaSize,    // the area's own size field
    HeaderProtectedSize,  // the header's field, digest recomputed to match
    ProtectedEntryLength,
    ProtectedValueBit,  // covered by the digest
    EndsInProtectedHead,
    EndsInProtectedArea,
    EndsBeforeUnprotectedArea,
    UnprotectedMagic,
    UnprotectedSizeTiny,
    UnprotectedPastFile,
    UnprotectedEntryLength,  // the signature entry after the digest
    AreaCutsEntryHead,
    NoDigestEntry,
    DigestEntryShort,
    DigestBit,
};

struct TlvCase {
    const char* name;
    TlvDamage damage;
    ImageError tool;     // the tool's load: the digest is required
    ImageError updater;  // the updater's in-memory form
};

Bytes tlvDamaged(TlvDamage d) {
    Bytes img = buildImage(body(kBody), guardedLayout());
    EXPECT_EQ(img.size(), kU + kUSize);
    switch (d) {
        case TlvDamage::None:
            break;
        case TlvDamage::ProtectedMagic:
            // The protected area gets the unprotected area's magic.
            putLe16(img, kP, TLV_INFO_MAGIC);
            break;
        case TlvDamage::ProtectedAreaSize:
            // The area now claims 23 bytes while the header says 19.
            putLe16(img, kP + 2, kProt + 4);
            break;
        case TlvDamage::HeaderProtectedSize:
            // The header claims 18 and the digest over the first kU bytes is recomputed, so the
            // size mismatch, not the digest, must refuse it.
            putLe16(img, 10, kProt - 1);
            sha256(img.data(), kU, &img[kU + 8]);
            break;
        case TlvDamage::ProtectedEntryLength:
            // kP + 12 is the 0x60 entry head (4-byte area head plus the 8-byte counter entry); +2
            // is its length field.
            putLe16(img, kP + 12 + 2, 4);  // 0x60 entry: 3 bytes left in the area
            break;
        case TlvDamage::ProtectedValueBit:
            img[kP + 8] ^= 0x01;  // security counter 7 becomes 6
            break;
        case TlvDamage::EndsInProtectedHead:
            // Ends inside the protected area head.
            img.resize(kP + 2);
            break;
        case TlvDamage::EndsInProtectedArea:
            // Ends 10 bytes into the protected area, before its 19 bytes.
            img.resize(kP + 10);
            break;
        case TlvDamage::EndsBeforeUnprotectedArea:
            // Ends inside the unprotected area head, before any digest.
            img.resize(kU + 3);
            break;
        case TlvDamage::UnprotectedMagic:
            // The unprotected area gets the protected area's magic.
            putLe16(img, kU, TLV_PROT_INFO_MAGIC);
            break;
        case TlvDamage::UnprotectedSizeTiny:
            // A size of 3 is smaller than the 4-byte area head itself.
            putLe16(img, kU + 2, 3);
            break;
        case TlvDamage::UnprotectedPastFile:
            // The area's size field still counts the removed last byte.
            img.pop_back();
            break;
        case TlvDamage::UnprotectedEntryLength:
            // kU + 40 is the signature entry head, after the 4-byte area head and the 36-byte
            // SHA-256 entry; 65 runs one byte past the area.
            putLe16(img, kU + 40 + 2, 65);
            break;
        case TlvDamage::AreaCutsEntryHead:
            // 42 ends the area 2 bytes into the signature entry's 4-byte head.
            putLe16(img, kU + 2, 4 + 36 + 2);
            break;
        case TlvDamage::NoDigestEntry:
            // The type byte of the SHA-256 entry changes, so the area holds no digest entry.
            img[kU + 4] = 0x11;
            break;
        case TlvDamage::DigestEntryShort:
            // A 28-byte SHA-256 entry that ends the area: the walk itself is sound.
            putLe16(img, kU + 4 + 2, 28);
            // The area size is cut to 36 to match, so the walk ends cleanly at the short entry.
            putLe16(img, kU + 2, 4 + 4 + 28);
            break;
        case TlvDamage::DigestBit:
            // Flips the last of the 32 digest bytes.
            img[kU + 8 + 31] ^= 0x80;
            break;
    }
    return img;
}

class ProtectedTlvValidation : public ::testing::TestWithParam<TlvCase> {};

// The file scans require the digest in every mode, so they must agree with the tool's form.
TEST_P(ProtectedTlvValidation, ToolAndUpdaterFormsRefuseWithTheReason) {
    const TlvCase& c = GetParam();
    const Bytes img = tlvDamaged(c.damage);
    DfuProgram tool;
    EXPECT_EQ(tool.setAndCheckProgramDatas(img), c.tool == ImageError::None);
    EXPECT_EQ(tool.lastError(), c.tool) << imageErrorText(tool.lastError());
    DfuProgram updater;
    EXPECT_EQ(updater.setAndCheckProgramDatas(img, DigestRule::IfPresent),
              c.updater == ImageError::None);
    EXPECT_EQ(updater.lastError(), c.updater) << imageErrorText(updater.lastError());
    EXPECT_EQ(scanAsFile(img, ImageFileMode::Check), c.tool);
    EXPECT_EQ(scanAsFile(img, ImageFileMode::Inspect), c.tool);
    EXPECT_EQ(scanAsFile(img, ImageFileMode::Load), c.tool);
}

using E = ImageError;
INSTANTIATE_TEST_SUITE_P(
    DfuProgram, ProtectedTlvValidation,
    ::testing::Values(
        TlvCase{"valid", TlvDamage::None, E::None, E::None},
        TlvCase{"protected_magic", TlvDamage::ProtectedMagic, E::ProtectedTlvBadMagic,
                E::ProtectedTlvBadMagic},
        TlvCase{"protected_area_size", TlvDamage::ProtectedAreaSize, E::ProtectedTlvSizeMismatch,
                E::ProtectedTlvSizeMismatch},
        TlvCase{"header_protected_size", TlvDamage::HeaderProtectedSize,
                E::ProtectedTlvSizeMismatch, E::ProtectedTlvSizeMismatch},
        TlvCase{"protected_entry_past_area", TlvDamage::ProtectedEntryLength, E::TlvEntryOverrun,
                E::TlvEntryOverrun},
        TlvCase{"protected_value_bit", TlvDamage::ProtectedValueBit, E::DigestMismatch,
                E::DigestMismatch},
        // The updater's form takes an image that ends before its digest could.
        TlvCase{"ends_in_protected_head", TlvDamage::EndsInProtectedHead, E::TooShortForDigest,
                E::None},
        TlvCase{"ends_in_protected_area", TlvDamage::EndsInProtectedArea, E::TlvAreaOverrun,
                E::None},
        TlvCase{"ends_before_unprotected_area", TlvDamage::EndsBeforeUnprotectedArea,
                E::TooShortForDigest, E::None},
        TlvCase{"unprotected_magic", TlvDamage::UnprotectedMagic, E::TlvBadMagic, E::TlvBadMagic},
        TlvCase{"unprotected_size_tiny", TlvDamage::UnprotectedSizeTiny, E::TlvAreaTooSmall,
                E::TlvAreaTooSmall},
        TlvCase{"unprotected_past_file", TlvDamage::UnprotectedPastFile, E::TlvAreaOverrun,
                E::TlvAreaOverrun},
        TlvCase{"entry_after_digest_past_area", TlvDamage::UnprotectedEntryLength,
                E::TlvEntryOverrun, E::TlvEntryOverrun},
        TlvCase{"area_cuts_entry_head", TlvDamage::AreaCutsEntryHead, E::TlvEntryOverrun,
                E::TlvEntryOverrun},
        TlvCase{"no_digest_entry", TlvDamage::NoDigestEntry, E::NoDigestEntry, E::NoDigestEntry},
        TlvCase{"digest_entry_short", TlvDamage::DigestEntryShort, E::DigestEntryLength,
                E::DigestEntryLength},
        TlvCase{"digest_bit", TlvDamage::DigestBit, E::DigestMismatch, E::DigestMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtectedTlv, DigestCoversHeaderBodyAndProtectedArea) {
    const Bytes img = buildImage(body(kBody), guardedLayout());
    DfuProgram p;
    ASSERT_TRUE(p.setAndCheckProgramDatas(img));
    // The header's protected size field matches the 19-byte area written by the layout.
    EXPECT_EQ(p.dfu_head.ih_protect_tlv_size, kProt);
    uint8_t digest[32];
    // The digest covers header, body and protected area: the first 151 bytes.
    ASSERT_TRUE(sha256(img.data(), kU, digest));
    EXPECT_EQ(p.pg_hash_str, toHex(digest, 32));
    EXPECT_EQ(p.file_datas_size, img.size());
    EXPECT_EQ(p.file_datas_crc32, crc32Once(img));

    // The scrambled payload form goes through the same check.
    DfuProgram fromPayload;
    EXPECT_TRUE(fromPayload.setAndCheckEncodeDatas(DfuProgram::encodeDatas(img)));
    Bytes bad = img;
    // Byte kP + 8 is the security counter value, inside the span the digest covers.
    bad[kP + 8] ^= 1;
    EXPECT_FALSE(fromPayload.setAndCheckEncodeDatas(DfuProgram::encodeDatas(bad)));
    EXPECT_EQ(fromPayload.lastError(), ImageError::DigestMismatch);
}

// Images are hashed and checksummed in one pass of 256 KiB chunks: bodies
// that put the end of the body, the protected area and the digest on either
// side of a chunk boundary give the same facts from a file as from memory,
// and the standard CRC-32 of the whole image.
class ImageFileChunks : public ::testing::TestWithParam<size_t> {};

TEST_P(ImageFileChunks, CheckAndLoadAgreeWithTheInMemoryCheck) {
    // The trailer starts after the 32-byte header and the body, at kP + GetParam() - kBody.
    const Bytes img = buildImage(body(GetParam()), guardedLayout());
    DfuProgram memory;
    ASSERT_TRUE(memory.setAndCheckProgramDatas(img));
    EXPECT_EQ(memory.file_datas_crc32, crc32Once(img));
    ImageFileScan checked, inspected, loaded;
    ASSERT_EQ(scanAsFile(img, ImageFileMode::Check, &checked), ImageError::None);
    ASSERT_EQ(scanAsFile(img, ImageFileMode::Inspect, &inspected), ImageError::None);
    ASSERT_EQ(scanAsFile(img, ImageFileMode::Load, &loaded), ImageError::None);
    EXPECT_EQ(checked.hash_hex, memory.pg_hash_str);
    EXPECT_EQ(checked.size, img.size());
    EXPECT_TRUE(checked.bytes.empty());
    // An inspection holds the trailer and the CRC-32, never the whole file.
    EXPECT_EQ(inspected.hash_hex, memory.pg_hash_str);
    EXPECT_EQ(inspected.crc32, memory.file_datas_crc32);
    EXPECT_TRUE(inspected.bytes.empty());
    EXPECT_EQ(inspected.trailer, Bytes(img.begin() + kP + GetParam() - kBody, img.end()));
    EXPECT_EQ(loaded.hash_hex, memory.pg_hash_str);
    EXPECT_EQ(loaded.crc32, memory.file_datas_crc32);
    EXPECT_EQ(loaded.bytes, img);
    EXPECT_EQ(loaded.head.ih_ver.toText(), memory.dfu_head.ih_ver.toText());

    Bytes bad = img;
    // Trailer start + 8 is the security counter value.
    bad[kP + GetParam() - kBody + 8] ^= 1;  // the security counter, inside the covered area
    EXPECT_EQ(scanAsFile(bad, ImageFileMode::Check), ImageError::DigestMismatch);
}

constexpr size_t kChunk = 256 * 1024;
// For body sizes with 32 + body = 256 KiB - 10 the protected area straddles the chunk boundary. At
// 256 KiB - 32 - 19 - 20 it ends 20 bytes before the boundary, so the digest, 8 bytes later,
// crosses it. At 256 KiB - 32 the body ends exactly on the boundary, 1 is tiny, and 2 * 256 KiB +
// 1000 spans several chunks.
INSTANTIATE_TEST_SUITE_P(DfuProgram, ImageFileChunks,
                         ::testing::Values(size_t(1), kChunk - 32 - 10, kChunk - 32 - kProt - 20,
                                           kChunk - 32, 2 * kChunk + 1000),
                         [](const auto& info) { return "body_" + std::to_string(info.param); });

// Bytes after the TLV areas (a file padded to a flash size) are part of the
// image but cannot move its digest: a check keeps only the trailer's first
// bytes however long the rest is, and still finds what a load finds.
TEST(ImageFile, LongTailAfterTheTlvAreasIsReadButNotKept) {
    Bytes img = buildImage(body(kBody), guardedLayout());
    const size_t areasEnd = img.size();
    // Pads 3 chunks and 7 bytes past the TLV areas with 0xA5.
    img.resize(areasEnd + 3 * kChunk + 7, 0xA5);
    // 19 + 65535 + 40 = 65594 bytes: room for the protected area, a largest unprotected area and
    // 40 more.
    const uint64_t span = kProt + 0xFFFFu + 40;  // protected area, TLV area, slack
    for (ImageFileMode mode : {ImageFileMode::Check, ImageFileMode::Inspect}) {
        ImageFileScan scan;
        ASSERT_EQ(scanAsFile(img, mode, &scan), ImageError::None);
        EXPECT_EQ(scan.size, img.size());
        EXPECT_EQ(scan.trailer.size(), span);
        EXPECT_TRUE(std::equal(scan.trailer.begin(), scan.trailer.end(), img.begin() + kP));
        TlvAreas areas;
        // The trailer starts at kP, so the walk starts at offset 0 within it.
        EXPECT_EQ(readTlvAreas(scan.trailer.data(), scan.trailer.size(), 0, kProt, areas),
                  ImageError::None);
        EXPECT_EQ(areas.entries.size(), 4u);
    }
    ImageFileScan inspected, loaded;
    ASSERT_EQ(scanAsFile(img, ImageFileMode::Inspect, &inspected), ImageError::None);
    ASSERT_EQ(scanAsFile(img, ImageFileMode::Load, &loaded), ImageError::None);
    // The CRC still covers the whole padded file, not only what was kept.
    EXPECT_EQ(inspected.crc32, crc32Once(img));
    EXPECT_EQ(loaded.crc32, crc32Once(img));
    EXPECT_EQ(loaded.bytes, img);
    DfuProgram memory;
    ASSERT_TRUE(memory.setAndCheckProgramDatas(img));
    EXPECT_EQ(inspected.hash_hex, memory.pg_hash_str);
}

TEST(ProtectedTlv, WalkListsBothAreasInFileOrder) {
    const Bytes img = buildImage(body(kBody), guardedLayout());
    TlvAreas areas;
    ASSERT_EQ(readTlvAreas(img.data(), img.size(), kP, kProt, areas), ImageError::None);
    EXPECT_EQ(areas.protected_size, kProt);
    EXPECT_EQ(areas.unprotected_start, kU);
    EXPECT_EQ(areas.unprotected_size, kUSize);
    struct Want {
        bool prot;
        uint8_t type;
        uint16_t length;
        size_t offset;
    };
    // Value offsets follow from the heads: kP + 4 + 4 for the counter, kP + 4 + 8 + 4 for 0x60, kU
    // + 4 + 4 for SHA-256 and kU + 4 + 36 + 4 for the signature.
    const std::vector<Want> want = {{true, TLV_SEC_CNT, 4, kP + 8},
                                    {true, 0x60, 3, kP + 16},
                                    {false, TLV_SHA256, 32, kU + 8},
                                    {false, 0x20, 64, kU + 44}};
    ASSERT_EQ(areas.entries.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const TlvEntry& e = areas.entries[i];
        EXPECT_EQ(e.in_protected, want[i].prot) << i;
        EXPECT_EQ(e.type, want[i].type) << i;
        EXPECT_EQ(e.length, want[i].length) << i;
        EXPECT_EQ(e.value_offset, want[i].offset) << i;
    }
    EXPECT_EQ(readLe32(&img[kP + 8]), 7u);
    // findUnprotectedTlv looks only in the unprotected area, so the protected counter is not
    // found.
    EXPECT_EQ(findUnprotectedTlv(areas, TLV_SHA256), &areas.entries[2]);
    EXPECT_EQ(findUnprotectedTlv(areas, TLV_SEC_CNT), nullptr);  // protected only

    // Without a protected area the walk starts right after the body.
    const Bytes plain = buildImage(body(kBody), sampleLayout());
    ASSERT_EQ(readTlvAreas(plain.data(), plain.size(), kP, 0, areas), ImageError::None);
    ASSERT_EQ(areas.entries.size(), 1u);
    EXPECT_EQ(areas.entries[0].value_offset, kP + 8);
}

TEST(ProtectedTlv, WriterRefusesAreasBeyondSixteenBits) {
    ImageLayout s = sampleLayout();
    // The 0x60 value is 0xFFFF - 8 bytes, so the 4-byte area head and 4-byte entry head bring the
    // area to exactly 0xFFFF.
    s.protected_tlvs = {{0x60, Bytes(0xFFFF - 8)}};
    EXPECT_FALSE(buildImage(body(10), s).empty());  // 4 + 4 + 0xFFF7 = 0xFFFF
    s.protected_tlvs[0].value.push_back(0);
    EXPECT_TRUE(buildImage(body(10), s).empty());
    ImageLayout u = sampleLayout();
    // 4 + 36 for the area head and SHA-256 entry, then 4 + (0xFFFF - 44) for this entry: 0xFFFF;
    // one byte more is refused.
    u.unprotected_tlvs = {{0x20, Bytes(0xFFFF - 44)}};
    EXPECT_FALSE(buildImage(body(10), u).empty());
    u.unprotected_tlvs[0].value.push_back(0);
    EXPECT_TRUE(buildImage(body(10), u).empty());
}

}  // namespace
