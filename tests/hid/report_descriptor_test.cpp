/*
 * Tests the two descriptor helpers. One checks whether a HID report descriptor declares Report
 * IDs, counting a Report ID only where it stands as an item. The other checks that only a real
 * hidraw node path is read for its descriptor.
 */
#include <gtest/gtest.h>

#include "hidraw_descriptor.h"
#include "report_descriptor.h"

namespace {

struct DescriptorCase {
    const char* name;
    Bytes descriptor;
    bool numbered;
};

class ReportIds : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ReportIds, FoundOnlyAsAnItem) {
    // The byte 0x85 has to count only where an item starts. The cases put it inside other items'
    // data, inside a long item's data, and as a last byte with no data after it; all of these give
    // false. In "after_long_item", the 0x85 that follows the long item gives true.
    EXPECT_EQ(descriptorDeclaresReportIds(GetParam().descriptor), GetParam().numbered);
}

// Usage Page (vendor) 06 00 FF, Usage 09 01, Collection A1 01, ..., End C0.
INSTANTIATE_TEST_SUITE_P(
    HidDescriptor, ReportIds,
    ::testing::Values(
        DescriptorCase{"unnumbered",
                       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                        0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0},
                       false},
        DescriptorCase{"report_id_10",
                       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x0A, 0x75, 0x08, 0x95,
                        0x3F, 0x09, 0x01, 0x91, 0x02, 0xC0},
                       true},
        // 0x85 as the data of other items is not a Report ID.
        DescriptorCase{"0x85_as_data", {0x05, 0x85, 0x26, 0x85, 0x00, 0x09, 0x85, 0xC0}, false},
        DescriptorCase{"after_long_item", {0xFE, 0x02, 0x10, 0x85, 0x01, 0x85, 0x02}, true},
        DescriptorCase{"long_item_hides_0x85", {0xFE, 0x02, 0x10, 0x85, 0x01}, false},
        DescriptorCase{"truncated_report_id", {0x09, 0x01, 0x85}, false},
        DescriptorCase{"empty", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HidrawDescriptor, OnlyHidrawNodesAreRead) {
    std::vector<unsigned char> out;
    for (const char* path : {"", "/dev/hidraw", "/dev/hidraw1/../../etc/passwd",
                             "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&1&0&0000#{x}", "/dev/hidrawx"}) {
        // Empty text, a missing number, a path that climbs out, a Windows path and a non-digit
        // suffix are all refused without being read.
        EXPECT_FALSE(platform::readHidrawDescriptor(path, out)) << path;
    }
}

}  // namespace
