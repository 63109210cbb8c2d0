/*
 * Checks the text form of a simulated device description: a comma-separated list of key=value
 * pairs that parseDeviceDescription fills into a SimDeviceDescription, reporting failures in an
 * error string. Numbers are hex, versions are dotted text, and some keys may repeat. One
 * description sets every key and is checked field by field, and each listed bad description must
 * be refused with a non-empty error. The version text helpers are also checked both ways.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim_description.h"
#include "version_text.h"

namespace {

TEST(SimDescription, ReadsEveryKey) {
    SimDeviceDescription s;
    std::string error;
    ASSERT_TRUE(parseDeviceDescription(
        "vid=1234,pid=ABCD,interface=3,collection=1,path=/dev/hidraw9,manufacturer=M,"
        "product=P,serial=S,kind=plain,controller=1.2.3+4,app=2.3.260+70000,buffer=512,area=0,"
        "drop=55,drop=02,connect-reply=0a56,bad-sector=3,bad-crc=1,ack-delay=7,"
        "disconnect-after=100,restart=new-path,restart-delay=9,link-ms=1,start-delay=11,"
        "port=1-1.3,return-port=2-4",
        s, error))
        << error;
    EXPECT_EQ(s.vid, 0x1234);
    EXPECT_EQ(s.pid, 0xABCD);
    EXPECT_EQ(s.interface_number, 3);
    EXPECT_TRUE(s.collection);
    EXPECT_EQ(s.path, "/dev/hidraw9");
    EXPECT_EQ(s.manufacturer + s.product + s.serial, "MPS");
    EXPECT_EQ(s.kind, SimKind::Plain);
    EXPECT_EQ(s.controller_version, (Bytes{1, 2, 3, 0, 4, 0, 0, 0}));
    // Version bytes hold major and minor as one byte each, revision as 16 bits and build as 32
    // bits, little-endian. So revision 260 is 0x0104, giving 4,1, and build 70000 is 0x011170,
    // giving 0x70,0x11,0x01,0.
    EXPECT_EQ(s.app_version, (Bytes{2, 3, 4, 1, 0x70, 0x11, 0x01, 0}));
    EXPECT_EQ(s.buffer, 512u);
    EXPECT_EQ(s.area, 0);
    // drop may repeat, and each hex value is gathered into one set, so 55 becomes 0x55.
    EXPECT_EQ(s.drop, (std::set<uint8_t>{0x02, 0x55}));
    EXPECT_EQ(s.connect_reply, (Bytes{0x0A, 0x56}));
    EXPECT_EQ(s.bad_sector, 3u);
    EXPECT_TRUE(s.bad_crc);
    EXPECT_EQ(s.ack_delay_ms, 7);
    EXPECT_EQ(s.disconnect_after, 100u);
    EXPECT_EQ(s.restart, SimRestart::NewPath);
    EXPECT_EQ(s.restart_delay_ms, 9);
    EXPECT_EQ(s.link_ms, 1);
    EXPECT_EQ(s.start_delay_ms, 11);
    EXPECT_EQ(s.port, "1-1.3");
    EXPECT_FALSE(s.port_unknown);
    EXPECT_EQ(s.return_port, "2-4");
    // The same object is parsed again: port=none sets port_unknown and leaves port empty instead
    // of storing the word.
    ASSERT_TRUE(parseDeviceDescription("port=none,restart=lowest-free", s, error)) << error;
    EXPECT_TRUE(s.port_unknown);
    EXPECT_EQ(s.port, "");
    EXPECT_EQ(s.restart, SimRestart::LowestFree);
}

class BadDescription : public ::testing::TestWithParam<const char*> {};

TEST_P(BadDescription, IsRefusedWithTheKey) {
    SimDeviceDescription s;
    std::string error;
    EXPECT_FALSE(parseDeviceDescription(GetParam(), s, error));
    EXPECT_FALSE(error.empty());
}

// Each case breaks one rule: a value too wide for its field, a flag or area outside 0 and 1, a
// version with too few parts, an unknown key, a pair without '=', an odd count of hex digits, a
// zero buffer, an unknown restart mode, an empty path or port, and none where only port accepts
// it.
INSTANTIATE_TEST_SUITE_P(SimDescription, BadDescription,
                         ::testing::Values("vid=10000", "pid=xyz", "interface=256", "collection=2",
                                           "kind=mouse", "app=1.2", "controller=256.0.0+0",
                                           "app=1.2.3+4294967296", "colour=red", "novalue",
                                           "buffer=0", "area=2", "restart=later",
                                           "connect-reply=0a5", "drop=100",
                                           "path=", "port=", "return-port=none"));

TEST(SimDescription, VersionTextRoundTrip) {
    // The largest revision and build survive the round trip, so neither is stored in fewer bits. A
    // missing build reads as zero, and a fourth dotted part is refused.
    EXPECT_EQ(versionDecimalText(*parseVersionText("1.2.65535+4294967295")),
              "1.2.65535+4294967295");
    EXPECT_EQ(parseVersionText("3.4.5"), (Bytes{3, 4, 5, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(parseVersionText("1.2.3.4"));
}

}  // namespace
