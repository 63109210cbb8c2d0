/*
 * Checks that buildDeviceName joins a manufacturer, a product and an identity part taken from the
 * interface path into one display name, and that wideToUtf8 turns wide text into UTF-8. Each case
 * is a table row run through one parameterized test. PrintTo and the naming lambda show a row's
 * label in failure output and as its test name, so labels must stay unique and use only letters,
 * digits and underscores.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "device_name.h"
#include "identity.h"

namespace {

// Shared path suffix: every expected identity part ends before the '#' that joins it to the path,
// so none of the suffix shows up.
const std::string kGuid = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Interface path whose expected identity part is the text after '&pid_c077&', with each '#' and
// '&' shown as '-'.
const std::string kPath1 = "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&1a2b3c4d&0&0000" + kGuid;
// Collection path: '&col02' stays in the identity part, so each collection of one interface gets a
// name of its own.
const std::string kPath2 = "\\\\?\\hid#vid_046d&pid_c077&mi_02&col02#8&2b3c4d5e&0&0001" + kGuid;

struct NameCase {
    const char* label;
    std::string manufacturer;
    std::string product;
    std::string identity;
    std::string expected;
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class DisplayName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, FollowsTheNameRules) {
    const NameCase& c = GetParam();
    const std::string name = buildDeviceName(c.manufacturer, c.product, c.identity);
    EXPECT_EQ(name, c.expected);
    // Several expected names, such as M255 plus a space, are 256 bytes long, so DEVICE_NAME_MAX
    // must be at least that for these rows to pass.
    EXPECT_LE(name.size(), DEVICE_NAME_MAX);
}

// Manufacturer lengths on both sides of each cut: 255 is kept and 256 left out, 242 and 243 end
// the product at byte 255 or 256, and 250 and 251 leave room for only a few identity bytes.
const std::string M242(242, 'M');
const std::string M243(243, 'M');
const std::string M250(250, 'M');
const std::string M251(251, 'M');
const std::string M255(255, 'M');
const std::string M256(256, 'M');

// Traced: with M250, ' (' brings the name to 252 bytes, 'mi_' fills it to 255 and ')' ends it at
// 256. With M242 the product ends at byte 255, '(' is the 256th, and no identity text or ')'
// follows. A path that lacks '&pid_', the '&' after it or '{' gives an empty identity part. An
// upper-case marker is still found, and its case is kept. With M251 the two-byte character fills
// bytes 254 and 255, and the three-byte one is left out together with everything after it.
INSTANTIATE_TEST_SUITE_P(
    Names, DisplayName,
    ::testing::Values(NameCase{"example_interface", "ABC", "USB Receiver", kPath1,
                               "ABC USB Receiver(mi_02-7-1a2b3c4d-0-0000)"},
                      NameCase{"example_collection", "ABC", "USB Receiver", kPath2,
                               "ABC USB Receiver(mi_02-col02-8-2b3c4d5e-0-0001)"},
                      NameCase{"no_manufacturer_keeps_the_space", "", "USB Receiver", kPath1,
                               " USB Receiver(mi_02-7-1a2b3c4d-0-0000)"},
                      NameCase{"no_product", "ABC", "", kPath1, "ABC (mi_02-7-1a2b3c4d-0-0000)"},
                      NameCase{"manufacturer_of_256_bytes_left_out", M256, "USB Receiver", kPath1,
                               " USB Receiver(mi_02-7-1a2b3c4d-0-0000)"},
                      NameCase{"manufacturer_of_255_bytes_fills_the_name", M255, "USB Receiver",
                               kPath1, M255 + " "},
                      NameCase{"product_that_does_not_fit_left_out_part_cut", M250, "USB Receiver",
                               kPath1, M250 + " (mi_)"},
                      // With the product the name reaches 255 bytes exactly, or one more.
                      NameCase{"product_ending_at_255_bytes_kept", M242, "USB Receiver", kPath1,
                               M242 + " USB Receiver("},
                      NameCase{"product_ending_at_256_bytes_left_out", M243, "USB Receiver", kPath1,
                               M243 + " (mi_02-7-1a)"},
                      NameCase{"no_pid_marker", "ABC", "USB Receiver",
                               "\\\\?\\hid#vid_046d#7&1&0" + kGuid, "ABC USB Receiver()"},
                      NameCase{"no_ampersand_after_pid", "ABC", "USB Receiver",
                               "\\\\?\\hid#vid_046d&pid_c077#7" + kGuid, "ABC USB Receiver()"},
                      NameCase{"no_brace", "ABC", "USB Receiver",
                               "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&1&0", "ABC USB Receiver()"},
                      NameCase{"upper_case_marker", "ABC", "USB Receiver",
                               "\\\\?\\HID#VID_046D&PID_C077&MI_02#7&1&0" + kGuid,
                               "ABC USB Receiver(MI_02-7-1-0)"},
                      NameCase{"hidraw_identity_names_the_node", "ABC", "USB Receiver",
                               identityText("/dev/hidraw3", 0x046D, 0xC077, 2),
                               "ABC USB Receiver(mi_02-/dev/hidraw3)"},
                      // Cut at 255 bytes, but never inside a multi-byte character.
                      NameCase{"cut_keeps_whole_characters", M251, "",
                               "&pid_1&\xC3\xA9\xE4\xB8\xAD{", M251 + " (\xC3\xA9)"},
                      NameCase{"cut_leaves_out_a_character_that_does_not_fit", M251, "",
                               "&pid_1&\xE4\xB8\xADx{", M251 + " ()"}),
    [](const auto& info) { return std::string(info.param.label); });

// A wide input and the exact UTF-8 bytes it must become.
struct WideCase {
    const char* label;
    std::wstring wide;
    std::string utf8;
};
void PrintTo(const WideCase& c, std::ostream* os) {
    *os << c.label;
}

class WideText : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideText, ConvertsToUtf8) {
    EXPECT_EQ(wideToUtf8(GetParam().wide.c_str()), GetParam().utf8);
}

// Rows cover one- to four-byte encodings and two values that are not characters: a lone surrogate
// and one past the Unicode range. Both become the same three-byte sequence.
INSTANTIATE_TEST_SUITE_P(
    Names, WideText,
    ::testing::Values(
        WideCase{"ascii", L"ABC", "ABC"}, WideCase{"two_bytes", L"\u00e9", "\xC3\xA9"},
        WideCase{"three_bytes", L"\u4e2d", "\xE4\xB8\xAD"},
        WideCase{"four_bytes", L"\U0001F600", "\xF0\x9F\x98\x80"},
        WideCase{"surrogate_replaced", std::wstring(1, wchar_t(0xD800)), "\xEF\xBF\xBD"},
        WideCase{"beyond_unicode_replaced", std::wstring(1, wchar_t(0x110000)), "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WideTextNull, IsEmpty) {
    // A null pointer gives an empty string instead of failing.
    EXPECT_EQ(wideToUtf8(nullptr), "");
}

}  // namespace
