// The device model alone: frame rules, the DFU commands, sector
// acknowledgements, CRC-32, faults and what a restart installs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "crc32.h"
#include "dfu_usb_com.h"
#include "image_writer.h"
#include "sim_device.h"

namespace {

using C = DfuUsbCom;

// Pads an expected reply to the full 64-byte report length, so it can be compared with what the
// device emits.
Bytes report(Bytes head) {
    head.resize(64, 0);
    return head;
}

// Fails the calling test on a bad description but still returns the partly filled object, so the
// test goes on.
SimDeviceDescription parse(const std::string& text) {
    SimDeviceDescription s;
    std::string error;
    EXPECT_TRUE(parseDeviceDescription(text, s, error)) << error;
    return s;
}

// Drives one device with requests framed for a 65-byte interface.
struct Host {
    // The fixed path lets the Restart cases tell whether the device came back under a new path.
    explicit Host(const std::string& desc) : dev(parse(desc), "\\\\?\\hid#test#{x}") {}

    // Places the request after a leading zero byte, because a plain interface takes 65-byte frames
    // with report ID 0 in front. Events are handled as the bus would handle them: Leave takes the
    // device off the bus, and a delayed report is marked delivered at once.
    std::vector<SimEvent> send(const Bytes& request) {
        Bytes frame(65, 0);
        std::copy(request.begin(), request.end(), frame.begin() + 1);
        std::vector<SimEvent> events;
        EXPECT_TRUE(dev.acceptFrame(frame.data(), frame.size(), events));
        for (const SimEvent& e : events) {
            if (e.kind == SimEvent::Kind::Leave)
                dev.leaveBus();
            // The host waits for every reply before its next request.
            if (e.kind == SimEvent::Kind::Report && e.delay_ms > 0)
                dev.reportDelivered();
        }
        return events;
    }

    // The handshake every transfer needs, in this order: mouse off, an image check carrying the
    // size and CRC-32, then DFU start. The 8 zero bytes stand for the version sent with the check.
    void announce(const Bytes& image) {
        send(C::getSetMouseEnableCmd(0));
        send(C::getCheckVersionCmd(0, Bytes(8, 0), int64_t(image.size()), crc32Once(image)));
        send(C::getDFUStartCmd());
    }

    // Streams the image; returns (position, acknowledged sector) pairs.
    std::vector<std::pair<size_t, int>> transfer(const Bytes& image) {
        std::vector<std::pair<size_t, int>> acks;
        // Stops early once the device has left, so a disconnect fault cuts the image short.
        for (size_t pos = 0; pos < image.size() && dev.present();) {
            // Each transfer request carries at most 62 image bytes, so a 1000-byte image takes 17
            // requests, the last holding 8 bytes.
            const size_t n = std::min<size_t>(62, image.size() - pos);
            auto events = send(C::getDFUTransferCmd(image.data() + pos, n));
            pos += n;
            for (const SimEvent& e : events) {
                // The acknowledged sector number is the little-endian 16-bit value in report bytes
                // 2 and 3.
                if (e.kind == SimEvent::Kind::Report && e.report[1] == C::DFU_TRAN_CMD)
                    acks.emplace_back(pos, e.report[2] | (e.report[3] << 8));
            }
        }
        return acks;
    }

    SimDevice dev;
};

// Body bytes follow i*7 mod 256, so no stretch is uniform. The layout's 2.3.4+5 becomes the
// version checked after install.
Bytes image(size_t bodySize, uint8_t major = 2) {
    ImageLayout desc;
    desc.major = major;
    desc.minor = 3;
    desc.revision = 4;
    desc.build = 5;
    Bytes body(bodySize);
    for (size_t i = 0; i < bodySize; ++i)
        body[i] = uint8_t(i * 7);
    return buildImage(body, desc);
}

struct FrameRuleCase {
    const char* label;
    bool collection;
    Bytes frame;
    bool accepted;
};
void PrintTo(const FrameRuleCase& c, std::ostream* os) {
    *os << c.label;
}

class FrameRules : public ::testing::TestWithParam<FrameRuleCase> {};

// A collection device takes only 64-byte frames that begin with its 0x0A ID byte. A plain
// interface takes only 65-byte frames led by a zero byte. A refused frame is counted and not
// recorded.
TEST_P(FrameRules, OnlyTheInterfacesOwnFrameIsTaken) {
    const FrameRuleCase& c = GetParam();
    SimDevice dev(parse(c.collection ? "collection=1" : ""), "p");
    std::vector<SimEvent> events;
    EXPECT_EQ(dev.acceptFrame(c.frame.data(), c.frame.size(), events), c.accepted);
    EXPECT_EQ(dev.refusedFrames(), c.accepted ? 0 : 1);
    EXPECT_EQ(dev.frames().size(), c.accepted ? 1u : 0u);
}

Bytes frame(size_t len, Bytes head) {
    head.resize(len, 0);
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    SimDevice, FrameRules,
    ::testing::Values(FrameRuleCase{"collection_64", true, frame(64, {0x0A, 0x55}), true},
                      FrameRuleCase{"collection_65", true, frame(65, {0x0A, 0x55}), false},
                      FrameRuleCase{"collection_without_id", true, frame(64, {0x00, 0x0A}), false},
                      FrameRuleCase{"collection_short", true, frame(2, {0x0A, 0x55}), false},
                      FrameRuleCase{"interface_65", false, frame(65, {0x00, 0x0A, 0x55}), true},
                      FrameRuleCase{"interface_64", false, frame(64, {0x00, 0x0A, 0x55}), false},
                      FrameRuleCase{"interface_with_id", false, frame(65, {0x0A, 0x55}), false}),
    [](const auto& info) { return std::string(info.param.label); });

struct AckCase {
    const char* label;
    size_t size;
    uint32_t buffer;
    std::vector<std::pair<size_t, int>> acks;
};
void PrintTo(const AckCase& c, std::ostream* os) {
    *os << c.label;
}

class SectorAcks : public ::testing::TestWithParam<AckCase> {};

// The device fills a buffer-sized sector and acknowledges it after the report that reaches or
// crosses its end, or after the image's last report. It must also store the image unchanged.
TEST_P(SectorAcks, FollowTheHostsSectorRule) {
    const AckCase& c = GetParam();
    Host host("buffer=" + std::to_string(c.buffer));
    Bytes data(c.size, 0x5A);
    host.announce(data);
    EXPECT_EQ(host.transfer(data), c.acks);
    EXPECT_EQ(host.dev.image(), data);
    EXPECT_EQ(host.dev.protocolErrors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SimDevice, SectorAcks,
    ::testing::Values(
        AckCase{"partial_last_sector", 1000, 256, {{310, 0}, {558, 1}, {806, 2}, {1000, 3}}},
        AckCase{"two_whole_sectors", 512, 256, {{310, 0}, {512, 1}}},
        AckCase{"shorter_than_a_sector", 100, 256, {{100, 0}}},
        AckCase{"last_report_passes_a_sector_end", 130, 128, {{130, 0}}},
        AckCase{"sector_of_one_report", 124, 62, {{62, 0}, {124, 1}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SimDevice, FullUpdateInstallsTheImageInTheAssignedArea) {
    // Both areas are tried, because the check reply must name the area the description assigns and
    // the image must be installed only there.
    for (int area : {0, 1}) {
        Host host("area=" + std::to_string(area));
        const Bytes img = image(700);
        host.send(C::getSetMouseEnableCmd(0));
        auto check =
            host.send(C::getCheckVersionCmd(0, Bytes(8, 0), int64_t(img.size()), crc32Once(img)));
        ASSERT_EQ(check.size(), 1u);
        EXPECT_EQ(C::checkCheckVersionReport(check[0].report), std::make_pair(true, uint8_t(area)));
        auto start = host.send(C::getDFUStartCmd());
        ASSERT_EQ(start.size(), 2u);
        EXPECT_TRUE(C::checkDFUStartReport(start[0].report));
        EXPECT_TRUE(C::checkDFUStartResult(start[1].report));
        host.transfer(img);
        auto finish = host.send(C::getDFUFinishCmd());
        ASSERT_EQ(finish.size(), 2u);
        EXPECT_EQ(C::checkDFUFinishResult(finish[1].report), std::make_pair(true, crc32Once(img)));

        auto end = host.send(C::getDFUEndCmd(0));
        // DFU end yields its reply, then Leave, then Return. Host::send has already taken the
        // device off the bus, and returnToBus brings it back.
        ASSERT_EQ(end.size(), 3u);
        EXPECT_EQ(end[1].kind, SimEvent::Kind::Leave);
        EXPECT_EQ(end[2].kind, SimEvent::Kind::Return);
        EXPECT_FALSE(host.dev.present());
        host.dev.returnToBus();
        EXPECT_TRUE(host.dev.present());
        EXPECT_EQ(host.dev.version(area), (Bytes{2, 3, 4, 0, 5, 0, 0, 0}));
        // The area that was not updated keeps the default version 1.0.0+0.
        EXPECT_EQ(host.dev.version(1 - area), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    }
}

struct RestartCase {
    const char* label;
    std::string desc;
    bool corrupt;  // one image byte differs from the announced CRC-32
    bool installs;
    bool new_path;
};
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.label;
}

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, ComesBackAsConfigured) {
    const RestartCase& c = GetParam();
    Host host(c.desc);
    Bytes img = image(200);
    host.announce(img);
    // The byte is flipped after announce, so the image streamed no longer matches the announced
    // CRC-32.
    if (c.corrupt)
        img[100] ^= 1;
    host.transfer(img);
    host.send(C::getDFUFinishCmd());
    auto end = host.send(C::getDFUEndCmd(0));
    // Only restart=never keeps the device away. The cases expect a description with no area key to
    // install into area 1, hence version(1).
    const bool returns = c.desc.find("never") == std::string::npos;
    EXPECT_EQ(end.back().kind == SimEvent::Kind::Return, returns);
    host.dev.returnToBus();
    EXPECT_EQ(host.dev.present(), returns);
    if (!returns)
        return;
    EXPECT_EQ(host.dev.version(1)[0], c.installs ? 2 : 1);
    EXPECT_EQ(host.dev.path() != "\\\\?\\hid#test#{x}", c.new_path);
}

INSTANTIATE_TEST_SUITE_P(
    SimDevice, Restart,
    ::testing::Values(RestartCase{"same_path", "restart=same-path", false, true, false},
                      RestartCase{"new_path", "restart=new-path", false, true, true},
                      RestartCase{"old_version", "restart=old-version", false, false, false},
                      RestartCase{"never", "restart=never", false, false, false},
                      RestartCase{"damaged_image_not_installed", "", true, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SimDevice, Faults) {
    {
        Host host("drop=55");
        // A dropped command gets no reply at all, while other commands are still answered.
        EXPECT_TRUE(host.send(C::getConnectCmd()).empty());
        EXPECT_EQ(host.send(C::getGetVersionCmd(1)).size(), 1u);
    }
    {
        Host host("connect-reply=0a56");
        auto e = host.send(C::getConnectCmd());
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].report, report({0x0A, 0x56}));
    }
    {
        Host host("bad-sector=1,ack-delay=7");
        Bytes data(600, 1);
        host.announce(data);
        // Sector 1 is acknowledged with the number 2, so the sector-1 ack at 558 and the final one
        // at 600 both name sector 2.
        std::vector<std::pair<size_t, int>> expected{{310, 0}, {558, 2}, {600, 2}};
        EXPECT_EQ(host.transfer(data), expected);
    }
    {
        Host host("bad-crc=1");
        Bytes data(70, 3);
        host.announce(data);
        host.transfer(data);
        auto e = host.send(C::getDFUFinishCmd());
        auto result = C::checkDFUFinishResult(e.at(1).report);
        EXPECT_TRUE(result.first);
        // With bad-crc the finish report still claims success, but it carries a CRC-32 that
        // differs from the image's.
        EXPECT_NE(result.second, crc32Once(data));
    }
    {
        Host host("disconnect-after=100");
        Bytes data(300, 3);
        host.announce(data);
        // The device leaves after the second report, at 124 bytes, the first report end past 100.
        // No 256-byte sector was completed, so nothing is acknowledged.
        auto acks = host.transfer(data);
        EXPECT_TRUE(acks.empty());
        EXPECT_EQ(host.dev.state(), SimState::Gone);
        EXPECT_EQ(host.dev.image().size(), 124u);
    }
}

TEST(SimDevice, AckDelayIsCarriedOnTheAcknowledgement) {
    Host host("ack-delay=7");
    Bytes data(10, 1);
    host.announce(data);
    // The first sector ends with this 10-byte image, so its acknowledgement is the one event.
    auto e = host.send(C::getDFUTransferCmd(data));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].delay_ms, 7);
}

TEST(SimDevice, RefusesOutOfOrderRequests) {
    Host host("");
    // An image check before DFU mode fails, and nothing can be started.
    auto check = host.send(C::getCheckVersionCmd(0, Bytes(8, 0), 10, 0));
    // checkCheckVersionReport's first member is false: the image check is refused.
    EXPECT_FALSE(C::checkCheckVersionReport(check.at(0).report).first);
    auto start = host.send(C::getDFUStartCmd());
    EXPECT_FALSE(C::checkDFUStartResult(start.at(1).report));
    // The transfer is sent with no accepted start, so it is only counted as a protocol error.
    host.send(C::getDFUTransferCmd(Bytes(10, 1)));
    EXPECT_TRUE(host.dev.image().empty());
    EXPECT_GE(host.dev.protocolErrors(), 1);
}

TEST(SimDevice, VersionsAndModes) {
    Host host("controller=1.2.3+4,app=5.6.7+8");
    auto v0 = host.send(C::getGetVersionCmd(0));
    auto v1 = host.send(C::getGetVersionCmd(1));
    EXPECT_EQ(C::checkGetVersionReport(v0.at(0).report, 0).second, (Bytes{1, 2, 3, 0, 4, 0, 0, 0}));
    EXPECT_EQ(C::checkGetVersionReport(v1.at(0).report, 1).second, (Bytes{5, 6, 7, 0, 8, 0, 0, 0}));
    EXPECT_TRUE(C::checkSetMouseEnable(host.send(C::getSetMouseEnableCmd(0)).at(0).report, 0));
    EXPECT_FALSE(host.dev.mouseEnabled());
    EXPECT_TRUE(C::checkDFUBootReport(host.send(C::getDFUBootMode(0)).at(0).report));
    EXPECT_TRUE(host.dev.bootMode());
    host.send(C::getDFUBootMode(1));
    EXPECT_FALSE(host.dev.bootMode());
    host.send(C::getSetMouseEnableCmd(1));
    EXPECT_TRUE(host.dev.mouseEnabled());
}

TEST(SimDevice, KeepsOnlyTheLastFramesButCountsEvery) {
    SimDevice dev(parse("kind=plain"), "\\\\?\\hid#test#{x}");
    std::vector<SimEvent> events;
    // Enough 2-byte frames to pass the history size three times. The kind=plain device accepts
    // frames of this length, and each frame encodes its own index.
    const uint64_t n = SimDevice::FRAME_HISTORY * 3 + 5;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t frame[2] = {uint8_t(i), uint8_t(i >> 8)};
        ASSERT_TRUE(dev.acceptFrame(frame, 2, events));
    }
    EXPECT_EQ(dev.framesTotal(), n);
    EXPECT_LE(dev.frames().size(), SimDevice::FRAME_HISTORY);
    // The history is trimmed in chunks, so it may hold anywhere from half to all of FRAME_HISTORY,
    // while framesTotal still counts every frame.
    EXPECT_GE(dev.frames().size(), SimDevice::FRAME_HISTORY / 2);
    // The newest frame is the last one kept.
    EXPECT_EQ(dev.frames().back(), (Bytes{uint8_t(n - 1), uint8_t((n - 1) >> 8)}));
}

}  // namespace
