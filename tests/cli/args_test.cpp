#include <gtest/gtest.h>

#include "args.h"

namespace {

struct NumberCase {
    const char* text;
    uint64_t max;
    bool hex;
    std::optional<uint64_t> expected;
};

class NumberParsing : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberParsing, StaysWithinItsMaximum) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(c.hex ? parseHex(c.text, c.max) : parseNumber(c.text, c.max), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Args, NumberParsing,
    ::testing::Values(
        NumberCase{"0", 1, false, 0}, NumberCase{"1", 1, false, 1},
        NumberCase{"2", 1, false, std::nullopt}, NumberCase{"255", 255, false, 255},
        NumberCase{"256", 255, false, std::nullopt},
        NumberCase{"0x3000", 0xFFFFFFFF, false, 0x3000},
        NumberCase{"0x", 0xFF, false, std::nullopt}, NumberCase{"12a", 0xFFFF, false, std::nullopt},
        NumberCase{"", 10, false, std::nullopt},
        NumberCase{"18446744073709551615", UINT64_MAX, false, UINT64_MAX},
        NumberCase{"18446744073709551616", UINT64_MAX, false, std::nullopt},
        NumberCase{"046d", 0xFFFF, true, 0x046D}, NumberCase{"0xC077", 0xFFFF, true, 0xC077},
        NumberCase{"F", 9, true, std::nullopt}, NumberCase{"10000", 0xFFFF, true, std::nullopt},
        NumberCase{"-1", 0xFFFF, true, std::nullopt}));

TEST(Args, OptionsValuesAndErrors) {
    Args a;
    std::string error;
    ASSERT_TRUE(a.parse({"info", "--vid", "046d", "--json", "--filter=&MI_02", "--", "--x"},
                        {"vid", "filter"}, {"json"}, error));
    EXPECT_EQ(a.positional(), (std::vector<std::string>{"info", "--x"}));
    EXPECT_EQ(a.value("vid"), "046d");
    EXPECT_EQ(a.value("filter"), "&MI_02");
    EXPECT_TRUE(a.has("json"));
    EXPECT_FALSE(a.has("path"));

    Args r;
    ASSERT_TRUE(r.parse({"--tlv", "1=aa", "--tlv=2=bb", "--vid", "1", "--vid", "2"}, {"tlv", "vid"},
                        {}, error));
    EXPECT_EQ(r.values("tlv"), (std::vector<std::string>{"1=aa", "2=bb"}));
    EXPECT_EQ(r.value("vid"), "2");  // a repeated single option keeps its last value
    EXPECT_TRUE(r.values("filter").empty());

    Args b;
    EXPECT_FALSE(b.parse({"--vid"}, {"vid"}, {}, error));
    EXPECT_NE(error.find("needs a value"), std::string::npos);
    Args c;
    EXPECT_FALSE(c.parse({"--json=1"}, {}, {"json"}, error));
    Args d;
    EXPECT_FALSE(d.parse({"--bogus"}, {}, {}, error));
    EXPECT_NE(error.find("--bogus"), std::string::npos);
}

}  // namespace
