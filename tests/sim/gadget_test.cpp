// The gadget side's pieces that need no USB controller: the vendor
// interface's report descriptor, the interfaces before it, the order of the
// controllers, and a gadget that cannot be made leaving nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gadget/configfs_gadget.h"
#include "gadget/gadget_functions.h"
#include "report_descriptor.h"

namespace {

// The top-level collections of a descriptor: (usage, report id or 0) each.
std::vector<std::pair<int, int>> topLevel(const Bytes& d) {
    std::vector<std::pair<int, int>> out;
    int depth = 0, usage = 0;
    for (size_t i = 0; i < d.size();) {
        const uint8_t item = d[i];
        const size_t size = (item & 3) == 3 ? 4 : item & 3;
        const int value = size > 0 ? d[i + 1] : 0;
        if ((item & 0xFC) == 0x08)
            usage = value;
        if ((item & 0xFC) == 0xA0 && depth++ == 0)
            out.push_back({usage, 0});
        if (item == 0xC0)
            --depth;
        if ((item & 0xFC) == 0x84 && depth == 1)
            out.back().second = value;
        i += 1 + size;
    }
    return out;
}

TEST(GadgetFunctions, VendorDescriptorAsTheCollectionKeySays) {
    const Bytes one = vendorReportDescriptor(false);
    EXPECT_FALSE(descriptorDeclaresReportIds(one));
    EXPECT_EQ(topLevel(one), (std::vector<std::pair<int, int>>{{1, 0}}));

    const Bytes two = vendorReportDescriptor(true);
    EXPECT_TRUE(descriptorDeclaresReportIds(two));
    EXPECT_EQ(topLevel(two), (std::vector<std::pair<int, int>>{{1, 10}, {2, 11}}));
}

TEST(GadgetFunctions, OrdinaryInterfacesComeBeforeTheVendorOne) {
    SimDeviceDescription d;
    d.interface_number = 2;
    const std::vector<GadgetFunction> f = gadgetFunctions(d);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].protocol, 1);  // keyboard
    EXPECT_EQ(f[1].protocol, 2);  // mouse
    EXPECT_TRUE(f[2].vendor);
    EXPECT_EQ(f[2].report_length, 64);
    // Where HID functions are short, loopback ones keep the interface number.
    const std::vector<GadgetFunction> spare = gadgetFunctions(d, false);
    ASSERT_EQ(spare.size(), 3u);
    EXPECT_FALSE(spare[0].hid);
    EXPECT_FALSE(spare[1].hid);
    EXPECT_TRUE(spare[2].hid && spare[2].vendor);
    d.interface_number = 0;
    EXPECT_EQ(gadgetFunctions(d).size(), 1u);
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/gadget-test-XXXXXX";
        ASSERT_NE(::mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override { ::rmdir(dir.c_str()); }
    std::string dir;
};

TEST_F(TempDir, ControllersInTheOrderOfTheirNumber) {
    for (const char* n : {"dummy_udc.10", "dummy_udc.2", "dummy_udc.0", "fe980000.usb"})
        ASSERT_EQ(::mkdir((dir + "/" + n).c_str(), 0755), 0);
    EXPECT_EQ(deviceControllers(dir), (std::vector<std::string>{"dummy_udc.0", "dummy_udc.2",
                                                                 "dummy_udc.10", "fe980000.usb"}));
    for (const char* n : {"dummy_udc.10", "dummy_udc.2", "dummy_udc.0", "fe980000.usb"})
        ::rmdir((dir + "/" + n).c_str());
}

// Outside configfs the folders the kernel would add are missing: the gadget
// fails with the one it could not make and removes every folder it made.
TEST_F(TempDir, AGadgetThatCannotBeMadeLeavesNothing) {
    ConfigfsGadget g(dir, "g1");
    SimDeviceDescription d;
    d.serial = "SN-1";
    std::string error;
    EXPECT_FALSE(g.create(d, gadgetFunctions(d), error));
    EXPECT_NE(error.find("g1/strings/0x409"), std::string::npos) << error;
    struct stat st {};
    EXPECT_NE(::stat((dir + "/g1").c_str(), &st), 0);
}

}  // namespace
