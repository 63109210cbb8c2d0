// The strict GB2312 rule, the same on every platform: what GB2312 assigns
// converts both ways, GBK's additions, user areas and the euro sign do not.
#include <gtest/gtest.h>

#include <string>

#include "gb2312.h"

namespace {

struct Case {
    const char* name;
    std::string utf8;
    std::string gb2312;
};

// Each converts to the other, both ways.
const Case kBoth[] = {
    {"empty", "", ""},
    {"ASCII", "KELTO dfu 1.0", "KELTO dfu 1.0"},
    {"Chinese title", "固件升级", "\xb9\xcc\xbc\xfe\xc9\xfd\xbc\xb6"},
    {"mixed", "DFU 升级 v2", "DFU \xc9\xfd\xbc\xb6 v2"},
    {"last cell of row 87", "齄", "\xf7\xfe"},
    {"last cell of row 55", "座", "\xd7\xf9"},
    // Cells A1A4 and A1AA as the Windows code page reads an exported title.
    {"middle dot", "主板·升级", "\xd6\xf7\xb0\xe5\xa1\xa4\xc9\xfd\xbc\xb6"},
    {"em dash", "A—B", "A\xa1\xaa" "B"},
};

// UTF-8 texts with a character that GB2312 lacks.
const Case kNotEncodable[] = {
    {"euro sign (one byte in code page 936)", "Euro €", ""},
    {"small roman numeral (a GBK addition in row 2)", "ⅰ", ""},
    {"character only in GBK", "丂", ""},
    {"private use", "\xee\x80\x80", ""},
    {"katakana middle dot (no cell of its own)", "主板・升级", ""},
    {"horizontal bar (no cell of its own)", "A―B", ""},
    {"outside the BMP", "\xf0\xa0\x80\x80", ""},
    {"invalid UTF-8", "\xff", ""},
};

// Byte sequences that are no GB2312 text.
const Case kNotDecodable[] = {
    {"euro sign byte", "", "\x80"},
    {"GBK lead byte", "", "\x81\x40"},
    {"user area row", "", "\xaa\xa1"},
    {"unassigned cell of row 2", "", "\xa2\xa1"},
    {"unassigned cell of row 55", "", "\xd7\xfa"},
    {"lead byte at the end", "", "abc\xb9"},
    {"trail byte below the range", "", "\xb9\x41"},
};

}  // namespace

TEST(Gb2312, AssignedTextConvertsBothWays) {
    for (const Case& c : kBoth) {
        std::string gb, utf8;
        EXPECT_TRUE(platform::utf8ToGb2312(c.utf8, gb)) << c.name;
        EXPECT_EQ(gb, c.gb2312) << c.name;
        EXPECT_TRUE(platform::gb2312ToUtf8(c.gb2312, utf8)) << c.name;
        EXPECT_EQ(utf8, c.utf8) << c.name;
    }
}

TEST(Gb2312, WhatGb2312LacksIsRefusedNeverReplaced) {
    for (const Case& c : kNotEncodable) {
        std::string gb = "unchanged";
        EXPECT_FALSE(platform::utf8ToGb2312(c.utf8, gb)) << c.name;
        EXPECT_EQ(gb, "unchanged") << c.name;
    }
    for (const Case& c : kNotDecodable) {
        std::string utf8 = "unchanged";
        EXPECT_FALSE(platform::gb2312ToUtf8(c.gb2312, utf8)) << c.name;
        EXPECT_EQ(utf8, "unchanged") << c.name;
    }
}
