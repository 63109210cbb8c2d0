/*
 * Tests the payload that appendPayload adds after a template file and that readPayload takes back
 * out: a 128-byte title, the image, a settings record, then three little-endian words at the very
 * end. From the last 12 bytes, those words are the image size, the settings size (both stored
 * XORed with ENCODE_KEY_VALUE) and the checksum, which is the ones' complement of the byte sum of
 * everything before it. sample and exportFile build the same 3932-byte file each time, so each
 * test changes just one part of it.
 */
#include <gtest/gtest.h>

#include "dfu_program.h"
#include "image_writer.h"
#include "payload.h"

namespace {

using namespace payload;

// The inputs of one exported file, kept so that tests can compare them with what readPayload
// returns.
struct Fixture {
    Bytes templ;
    Bytes image;
    Settings settings;
    Bytes title;
};

// The template is 3000 bytes of i*31 cut to eight bits. The image wraps a 700-byte counting body
// with major version 1. The settings are vendor 0x046D, product 0xC077, language 1, buffer 256,
// wait 5 and the given filter.
Fixture sample(const std::string& filter = "&MI_02") {
    Fixture f;
    for (int i = 0; i < 3000; ++i)
        f.templ.push_back(uint8_t(i * 31));
    Bytes body(700);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i);
    ImageLayout s;
    s.major = 1;
    f.image = buildImage(body, s);
    f.settings = {0x046D, 0xC077, 1, 256, 5, filter};
    f.title = {'U', 'p', 'd', 'a', 't', 'e', 'r'};
    return f;
}

Bytes exportFile(const Fixture& f) {
    Bytes out = f.templ;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(appendPayload(out, f.title, f.image, f.settings));
    return out;
}

// Rewrites the checksum word so that only the size checks decide.
void fixChecksum(Bytes& file) {
    // Sums every byte before the final word, template included, so the file needs at least four
    // bytes.
    writeLe32(&file[file.size() - 4], calcCheckSumCrc(file.data(), file.size() - 4));
}

TEST(Payload, RoundTripKeepsEveryField) {
    Fixture f = sample();
    Bytes file = exportFile(f);
    // For this sample the size is 3000 + 128 + 773 + 13 + 6 + 12 = 3932: the settings record is 13
    // bytes plus the six characters of "&MI_02", and the trailer is three 32-bit words.
    ASSERT_EQ(file.size(), f.templ.size() + 128 + f.image.size() + 13 + 6 + 12);
    // The template must sit unchanged at the front of the file.
    EXPECT_TRUE(std::equal(f.templ.begin(), f.templ.end(), file.begin()));

    Contents c;
    ASSERT_EQ(readPayload(file, c), ReadError::None);
    EXPECT_EQ(c.image, f.image);
    EXPECT_EQ(c.settings, f.settings);
    EXPECT_EQ(c.title, f.title);
    DfuProgram p;
    // The recovered image must also pass DfuProgram's own check, not just compare equal.
    EXPECT_TRUE(p.setAndCheckProgramDatas(c.image));
}

TEST(Payload, EmptyFilterGivesThirteenByteRecord) {
    Fixture f = sample("");
    Bytes record;
    ASSERT_TRUE(buildSettingsRecord(f.settings, record));
    // Vendor as four little-endian bytes, product as four, language as one, buffer size 256 as two
    // (00 01), wait as one, then a final zero: 13 bytes in all.
    EXPECT_EQ(record, (Bytes{0x6D, 0x04, 0, 0, 0x77, 0xC0, 0, 0, 1, 0x00, 0x01, 5, 0}));
    Contents c;
    ASSERT_EQ(readPayload(exportFile(f), c), ReadError::None);
    EXPECT_TRUE(c.settings.usb_filter.empty());
}

TEST(Payload, TitleIsCutOrPaddedTo128Bytes) {
    Fixture f = sample();
    // 200 bytes overflow the 128-byte title field, so only the first 128 are kept.
    f.title.assign(200, 'x');
    Bytes file = exportFile(f);
    Contents c;
    ASSERT_EQ(readPayload(file, c), ReadError::None);
    EXPECT_EQ(c.title, Bytes(128, 'x'));  // 128 bytes with no zero are shown whole

    f.title.clear();
    ASSERT_EQ(readPayload(exportFile(f), c), ReadError::None);
    EXPECT_TRUE(c.title.empty());  // all-zero title: the default one stays
}

TEST(Payload, ChecksumComparesOnlyItsLowestByte) {
    Bytes file = exportFile(sample());
    Contents c;
    Bytes upper = file;
    // Bytes L-3 to L-1 are the upper three bytes of the little-endian checksum word, so changing
    // them still reads as None.
    upper[upper.size() - 1] ^= 0x5A;
    upper[upper.size() - 3] ^= 0x01;
    EXPECT_EQ(readPayload(upper, c), ReadError::None);
    Bytes lowest = file;
    // L-4 holds the lowest checksum byte, the only one compared.
    lowest[lowest.size() - 4] ^= 0x01;
    EXPECT_EQ(readPayload(lowest, c), ReadError::BadChecksum);
}

TEST(Payload, AnySingleChangedByteFailsTheChecksum) {
    const Fixture f = sample();
    const Bytes file = exportFile(f);
    // P is where the payload starts. L-13 is the last settings byte, L-12 and L-9 are the two ends
    // of the image size word, and L-5 is the last byte of the settings size word.
    const size_t P = f.templ.size();
    // Template, title, image, settings and both size words.
    for (size_t at : {size_t(0), P - 1, P, P + 127, P + 128, P + 128 + f.image.size() - 1,
                      file.size() - 13, file.size() - 12, file.size() - 9, file.size() - 5}) {
        Bytes bad = file;
        // XOR with 0x10 moves the byte sum by exactly 16, which always changes its lowest byte.
        // BadChecksum is expected even where a size word changed, so the checksum is judged before
        // the sizes.
        bad[at] ^= 0x10;
        Contents c;
        EXPECT_EQ(readPayload(bad, c), ReadError::BadChecksum) << "offset " << at;
    }
}

// Decoded sizes to force into the trailer, with the error readPayload must then return.
struct SizeCase {
    const char* name;
    uint32_t imageSize;  // decoded value written into the image size word
    uint32_t settingsSize;
    ReadError expected;
};

class PayloadSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PayloadSizes, RefusesSizesThatDoNotFit) {
    Fixture f = sample();
    Bytes file = exportFile(f);
    const size_t L = file.size();
    // The test value is XORed with ENCODE_KEY_VALUE just as the writer stores it.
    writeLe32(&file[L - 12], GetParam().imageSize ^ ENCODE_KEY_VALUE);
    writeLe32(&file[L - 8], GetParam().settingsSize ^ ENCODE_KEY_VALUE);
    fixChecksum(file);
    Contents c;
    EXPECT_EQ(readPayload(file, c), GetParam().expected);
}

// Sample file: 3000 template + 128 title + 773 image + 19 settings + 12 trailer.
INSTANTIATE_TEST_SUITE_P(
    Payload, PayloadSizes,
    ::testing::Values(SizeCase{"as_written", 772, 19, ReadError::None},
                      SizeCase{"image_zero", 0, 19, ReadError::EmptyImage},
                      SizeCase{"settings_12", 772, 12, ReadError::SettingsTooShort},
                      SizeCase{"sum_reaches_end", 3000 + 772, 19, ReadError::SizesOutOfRange},
                      SizeCase{"sum_just_below_end", 3000 + 772 - 1, 19, ReadError::None},
                      SizeCase{"wraps_in_32_bits", 0xFFFFFFFFu, 200, ReadError::SizesOutOfRange},
                      SizeCase{"both_huge", 0x80000000u, 0x80000000u, ReadError::SizesOutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Payload, ShortFilesAreRefused) {
    Contents c;
    for (size_t len : {size_t(0), size_t(4), size_t(12)}) {
        Bytes file(len, 0);
        // fixChecksum writes into the last four bytes, so lengths 0 and 4 stay all-zero. The
        // 12-byte file gets a valid checksum and must still be refused.
        if (len >= 5)
            fixChecksum(file);
        EXPECT_NE(readPayload(file, c), ReadError::None) << len;
    }
    // A bare template (no payload) is refused in the checksum or size checks.
    EXPECT_NE(readPayload(sample().templ, c), ReadError::None);
}

TEST(Payload, WriterRefusesValuesOutsideTheirFields) {
    // Unary plus turns each captureless lambda into a plain function pointer, so the braced list
    // has a single element type to deduce.
    for (auto change :
         {+[](Settings& s) { s.usb_vid = 0x100000000ll; }, +[](Settings& s) { s.usb_pid = -1; },
          +[](Settings& s) { s.language = 256; }, +[](Settings& s) { s.device_buff_size = 65536; },
          +[](Settings& s) { s.trans_wait = -5; }}) {
        // Each change puts one value past its field: vendor beyond 32 bits, a negative product,
        // language above one byte, buffer above 16 bits, a negative wait.
        Fixture f = sample();
        change(f.settings);
        Bytes out = f.templ;
        EXPECT_FALSE(appendPayload(out, f.title, f.image, f.settings));
        // A refused append must leave the output exactly as given, with no partial payload.
        EXPECT_EQ(out, f.templ);
    }
}

TEST(Payload, ChecksumIsOnesComplementOfByteSum) {
    // With no bytes the sum is 0 and its complement is 0xFFFFFFFF; for the second case 1 + 2 +
    // 0xFF = 0x102.
    EXPECT_EQ(calcCheckSumCrc(Bytes{}), 0xFFFFFFFFu);
    EXPECT_EQ(calcCheckSumCrc(Bytes{1, 2, 0xFF}), ~uint32_t(0x102));
}

}  // namespace
