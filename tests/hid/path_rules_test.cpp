// The text rules of the transport: identity text, interface filter, lock
// names and report frames.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "identity.h"
#include "lock_name.h"
#include "report_frame.h"

namespace {

// Appended both to the Windows-style path and to every expected composed identity text.
const std::string kGuid = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// A Windows-style interface path carrying mi_02, shared by the identity, filter and lock cases.
const std::string kWin = "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&1a2b3c4d&0&0000" + kGuid;

struct IdentityCase {
    const char* label;
    std::string path;
    int interface_number;
    std::string expected;
};
// Google Test prints a failing parameter through this overload, so a failure shows the case label
// instead of raw bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.label;
}

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, ComposesOnlyForNonWindowsPaths) {
    const IdentityCase& c = GetParam();
    // Per the cases, a Windows-form path comes back unchanged whatever the interface number (5
    // here). Any other path gets a prefix with lowercase vid and pid (046d, c077), then "&mi_NN"
    // only when the number is not -1, then "#", the path and kGuid.
    EXPECT_EQ(identityText(c.path, 0x046D, 0xC077, c.interface_number), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Identity,
    ::testing::Values(IdentityCase{"windows_path_unchanged", kWin, 5, kWin},
                      IdentityCase{"hidraw_path", "/dev/hidraw3", 2,
                                   "\\\\?\\hid#vid_046d&pid_c077&mi_02#/dev/hidraw3" + kGuid},
                      IdentityCase{"no_interface_number", "/dev/hidraw3", -1,
                                   "\\\\?\\hid#vid_046d&pid_c077#/dev/hidraw3" + kGuid}),
    [](const auto& info) { return std::string(info.param.label); });

struct FilterCase {
    const char* label;
    std::string text;
    std::string filter;
    bool matches;
};
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.label;
}

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, MatchesByTheCaseRules) {
    // Per the cases, an empty filter matches everything. The filter's first character must match
    // exactly and the rest in any case, at any position including the end of the text. A filter
    // longer than the text never matches.
    EXPECT_EQ(filterMatches(GetParam().text, GetParam().filter), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Filter,
    ::testing::Values(FilterCase{"empty_filter_matches_all", kWin, "", true},
                      FilterCase{"upper_filter_lower_path", kWin, "&MI_02", true},
                      FilterCase{"same_case", "\\\\?\\HID#VID_046D&PID_C077&MI_02#X", "&MI_02",
                                 true},
                      FilterCase{"other_interface", kWin, "&MI_00", false},
                      FilterCase{"first_character_must_match_exactly", kWin, "MI_02", false},
                      FilterCase{"first_character_exact_rest_any_case", kWin, "mI_02", true},
                      FilterCase{"filter_longer_than_text", "&mi", "&MI_02", false},
                      FilterCase{"match_at_the_very_end", "x&mi_02", "&MI_02", true},
                      FilterCase{"hidraw_identity_carries_the_interface",
                                 identityText("/dev/hidraw0", 0x046D, 0xC077, 2), "&MI_02", true}),
    [](const auto& info) { return std::string(info.param.label); });

struct LockCase {
    const char* label;
    std::string path;
    bool opens;
    std::string name;
    bool collection;
};
void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.label;
}

class Lock : public ::testing::TestWithParam<LockCase> {};

TEST_P(Lock, NameAndCollectionFlag) {
    const LockCase& c = GetParam();
    // Per the cases, a path yields a name only when it holds a lowercase 'h' followed by "id" in
    // any case. The name is the text from that point on with every backslash removed. The
    // collection flag is set only for a lowercase "&col".
    auto lock = lockNameForPath(c.path);
    ASSERT_EQ(lock.has_value(), c.opens);
    // When no name is expected there is nothing more to compare.
    if (!lock)
        return;
    EXPECT_EQ(lock->name, c.name);
    EXPECT_EQ(lock->collection, c.collection);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Lock,
    ::testing::Values(
        LockCase{"windows_interface", kWin, true,
                 "hid#vid_046d&pid_c077&mi_02#7&1a2b3c4d&0&0000" + kGuid, false},
        LockCase{"windows_collection", "\\\\?\\hid#vid_046d&pid_c077&mi_02&col02#8&2" + kGuid, true,
                 "hid#vid_046d&pid_c077&mi_02&col02#8&2" + kGuid, true},
        LockCase{"upper_case_col_is_no_collection", "\\\\?\\hid#VID_046D&MI_02&COL02#8", true,
                 "hid#VID_046D&MI_02&COL02#8", false},
        LockCase{"only_upper_case_hid_refused", "\\\\?\\HID#VID_046D&PID_C077&MI_02#7" + kGuid,
                 false, "", false},
        LockCase{"lower_h_any_case_after", "\\\\?\\hID#x", true, "hID#x", false},
        LockCase{"hid_inside_a_word", "/dev/usb/hiddev0x", true, "hiddev0x", false},
        LockCase{"nothing_like_hid", "/dev/usb0", false, "", false},
        LockCase{"hidraw_node", "/dev/hidraw0", true, "hidraw0", false},
        LockCase{"backslashes_removed_everywhere", "x\\hid\\a\\b", true, "hidab", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReportFrame, ShortRequestOnBothKinds) {
    const uint8_t req[] = {0x0A, 0x55};
    // Collection frames are 64 bytes with the request at offset 0. Plain frames are 65 bytes: a
    // leading zero byte, then the request. All other bytes stay zero.
    Bytes coll(64, 0), plain(65, 0);
    coll[0] = 0x0A, coll[1] = 0x55;
    plain[1] = 0x0A, plain[2] = 0x55;
    EXPECT_EQ(buildReportFrame(req, 2, true), coll);
    EXPECT_EQ(buildReportFrame(req, 2, false), plain);
}

}  // namespace
