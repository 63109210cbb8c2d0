#include <gtest/gtest.h>

#include "transfer_meter.h"

namespace {

TEST(TransferMeter, ByteCounts) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"},
        {1048576, "1.00 MiB"}, {9000000, "8.58 MiB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(byteCountText(bytes), text) << bytes;
}

// The rate follows the last two seconds, not the whole run: a transfer that
// slowed down shows its present speed and the time left at that speed.
TEST(TransferMeter, RateAndTimeLeftFollowTheRecentWindow) {
    TransferMeter m;
    EXPECT_EQ(m.text(), "");
    m.sample(0, 0, 100000);
    EXPECT_EQ(m.rate(), 0);
    EXPECT_LT(m.secondsLeft(), 0);
    EXPECT_EQ(m.text(), "0 B / 97.7 KiB");
    // Fast for a second: 40000 bytes/s.
    m.sample(1000, 40000, 100000);
    EXPECT_DOUBLE_EQ(m.rate(), 40000);
    EXPECT_DOUBLE_EQ(m.secondsLeft(), 1.5);
    // Then slow: 1000 bytes/s for four seconds. Only the window counts.
    for (int s = 2; s <= 5; ++s)
        m.sample(s * 1000, 40000 + uint64_t(s - 1) * 1000, 100000);
    EXPECT_DOUBLE_EQ(m.rate(), 1000);
    EXPECT_DOUBLE_EQ(m.secondsLeft(), 56);
    EXPECT_EQ(m.text(), "43.0 KiB / 97.7 KiB  1000 B/s  0:56 left");
    m.sample(6000, 100000, 100000);
    EXPECT_EQ(m.secondsLeft(), 0);
}

}  // namespace
