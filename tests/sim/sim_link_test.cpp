// The bus's link model: on a paced link every report in either direction
// takes a slot of the device's one slot clock. Asserts order and lower
// bounds of the bus's own records, never speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "crc32.h"
#include "dfu_usb_com.h"
#include "sim_bus.h"

namespace {

using C = DfuUsbCom;

struct LinkCase {
    const char* label;
    std::string desc;
    int link_ms;
    int ack_delay_ms;
};
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.label;
}

class LinkSlots : public ::testing::TestWithParam<LinkCase> {};

// A short update as the host runs it: each request written, then its replies
// read. Returns, per reply, the index of the frame it answers.
struct Exchange {
    SimBus& bus;
    uint32_t handle;
    std::vector<size_t> reply_of;  // frame index per reply read
    size_t frames = 0;
    std::vector<size_t> acks;  // reply indexes of sector acknowledgements

    bool ask(const Bytes& request, int replies) {
        Bytes frame(65, 0);
        std::copy(request.begin(), request.end(), frame.begin() + 1);
        if (bus.write(handle, frame.data(), frame.size()) != 65)
            return false;
        ++frames;
        for (int i = 0; i < replies; ++i) {
            uint8_t buf[64];
            if (bus.read(handle, buf, sizeof buf, 5000) != 64)
                return false;
            if (buf[1] == C::DFU_TRAN_CMD)
                acks.push_back(reply_of.size());
            reply_of.push_back(frames - 1);
        }
        return true;
    }
};

TEST_P(LinkSlots, EveryReportInEitherDirectionTakesASlotOfItsOwn) {
    const LinkCase& c = GetParam();
    SimDeviceDescription desc;
    std::string error;
    ASSERT_TRUE(parseDeviceDescription(c.desc + ",path=p,restart=never", desc, error)) << error;
    SimBus bus(3);
    const int id = bus.addDevice(desc);
    const uint32_t h = bus.open("p", 1);
    ASSERT_NE(h, 0u);

    Exchange x{bus, h, {}, 0, {}};
    const Bytes data(600, 0x5A);  // ten transfer reports, three sectors of 256
    ASSERT_TRUE(x.ask(C::getSetMouseEnableCmd(0), 1));
    ASSERT_TRUE(
        x.ask(C::getCheckVersionCmd(0, Bytes(8, 0), int64_t(data.size()), crc32Once(data)), 1));
    ASSERT_TRUE(x.ask(C::getDFUStartCmd(), 2));
    for (size_t pos = 0; pos < data.size(); pos += 62) {
        const size_t n = std::min<size_t>(62, data.size() - pos);
        const bool sectorEnd = (pos + n) / 256 > pos / 256 || pos + n == data.size();
        ASSERT_TRUE(x.ask(C::getDFUTransferCmd(data.data() + pos, n), sectorEnd ? 1 : 0));
    }
    ASSERT_TRUE(x.ask(C::getDFUFinishCmd(), 2));
    // The end reply goes out in its slot before the device leaves the bus.
    ASSERT_TRUE(x.ask(C::getDFUEndCmd(0), 1));
    ASSERT_TRUE(bus.waitFor(
        id, [](const SimDeviceView& v) { return !v.present; }, 5000));

    const SimDeviceView v = bus.view(id);
    ASSERT_EQ(v.frame_ms.size(), x.frames);
    ASSERT_EQ(v.report_ms.size(), x.reply_of.size());
    EXPECT_EQ(x.acks.size(), 3u);
    EXPECT_EQ(v.protocol_errors, 0);

    // One slot clock for both directions: all slots, in time order, are at
    // least a link period apart.
    std::vector<int64_t> slots = v.frame_ms;
    slots.insert(slots.end(), v.report_ms.begin(), v.report_ms.end());
    std::sort(slots.begin(), slots.end());
    for (size_t i = 1; i < slots.size(); ++i)
        EXPECT_GE(slots[i] - slots[i - 1], c.link_ms) << "slot " << i;

    // A reply comes a link period after its request at the earliest, an
    // acknowledgement also not before the device's flash time.
    for (size_t r = 0; r < x.reply_of.size(); ++r)
        EXPECT_GE(v.report_ms[r] - v.frame_ms[x.reply_of[r]], c.link_ms) << "reply " << r;
    for (size_t r : x.acks)
        EXPECT_GE(v.report_ms[r] - v.frame_ms[x.reply_of[r]], c.ack_delay_ms) << "ack " << r;
}

INSTANTIATE_TEST_SUITE_P(
    SimBus, LinkSlots,
    ::testing::Values(LinkCase{"one_ms", "link-ms=1", 1, 0},
                      LinkCase{"three_ms", "link-ms=3,start-delay=1", 3, 0},
                      LinkCase{"flash_time_longer_than_a_slot", "link-ms=2,ack-delay=7", 2, 7},
                      LinkCase{"flash_time_shorter_than_a_slot", "link-ms=4,ack-delay=1", 4, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SimBusLink, InjectedReportsAreNotPaced) {
    SimDeviceDescription desc;
    std::string error;
    ASSERT_TRUE(parseDeviceDescription("link-ms=1000,path=p", desc, error)) << error;
    SimBus bus(3);
    const int id = bus.addDevice(desc);
    const uint32_t h = bus.open("p", 1);
    Bytes report(64, 0);
    report[0] = 0x0A;
    bus.injectReport(id, report);
    bus.injectReport(id, report);
    uint8_t buf[64];
    // Both are queued at once, though the link would take a second for each.
    EXPECT_EQ(bus.read(h, buf, sizeof buf, 0), 64);
    EXPECT_EQ(bus.read(h, buf, sizeof buf, 0), 64);
}

}  // namespace
