/*
 * Checks the CRC-32 calculator against the standard check values and its lookup table. It also
 * checks that a calculation split over several calls with head, middle and tail modes ends at the
 * same value as one call. Empty or null input returns 0 and leaves the running value alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "crc32.h"

namespace {

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(Crc32, StandardCheckValuesAndTable) {
    Crc32 c;
    EXPECT_EQ(c.calcCrc32(text("123456789"), Crc32::ONCE_CALC_MODE), 0xCBF43926u);
    EXPECT_EQ(c.calcCrc32(text("abc"), Crc32::ONCE_CALC_MODE), 0x352441C2u);
    // Entry 128 of a reflected CRC-32 table equals the reflected polynomial itself, so these two
    // entries pin the table to the standard one.
    EXPECT_EQ(Crc32::table()[1], 0x77073096u);
    EXPECT_EQ(Crc32::table()[128], 0xEDB88320u);
}

TEST(Crc32, SplitChunksEqualOneShot) {
    Crc32 c;
    c.calcCrc32(text("1234"), Crc32::SPLIT_MODE_HEAD);
    EXPECT_EQ(c.calcCrc32(text("56789"), Crc32::SPLIT_MODE_TAIL), 0xCBF43926u);

    c.calcCrc32(text("12"), Crc32::SPLIT_MODE_HEAD);
    c.calcCrc32(text("345"), Crc32::SPLIT_MODE_MID);
    c.calcCrc32(text("67"), Crc32::SPLIT_MODE_MID);
    EXPECT_EQ(c.calcCrc32(text("89"), Crc32::SPLIT_MODE_TAIL), 0xCBF43926u);
    EXPECT_EQ(c.value(), 0xCBF43926u);
}

TEST(Crc32, EmptyInputGivesZeroAndKeepsTheRunningValue) {
    for (int mode : {0, 1, 2, 3, 7}) {
        Crc32 c;
        c.calcCrc32(text("1234"), Crc32::SPLIT_MODE_HEAD);
        const uint32_t before = c.value();
        EXPECT_EQ(c.calcCrc32(Bytes{}, mode), 0u) << "mode " << mode;
        EXPECT_EQ(c.value(), before) << "mode " << mode;
        // A null pointer with a nonzero length is treated like empty input, whatever the mode.
        EXPECT_EQ(c.calcCrc32(nullptr, 5, mode), 0u) << "mode " << mode;
    }
    // An empty tail does not finish a split calculation.
    Crc32 c;
    c.calcCrc32(text("123456789"), Crc32::SPLIT_MODE_HEAD);
    c.calcCrc32(Bytes{}, Crc32::SPLIT_MODE_TAIL);
    EXPECT_NE(c.value(), 0xCBF43926u);
    // The running value left after the head is the raw register: XOR with all ones gives the
    // finished value, so the empty tail skipped that final step.
    EXPECT_EQ(c.value() ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(Crc32, MidOrTailOnANewCalculatorStartsFromZero) {
    Crc32 mid, tail, ref;
    const uint32_t standard = ref.calcCrc32(text("123456789"), Crc32::ONCE_CALC_MODE);
    EXPECT_NE(mid.calcCrc32(text("123456789"), Crc32::SPLIT_MODE_MID), standard);
    EXPECT_NE(tail.calcCrc32(text("123456789"), Crc32::SPLIT_MODE_TAIL), standard);
    // Unknown modes act as the middle mode.
    Crc32 odd;
    // An unknown mode gives the same value as the middle mode on a fresh calculator.
    EXPECT_EQ(odd.calcCrc32(text("123456789"), 42), mid.value());
}

}  // namespace
