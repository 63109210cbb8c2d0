// Restarts on the simulated bus as the kernel plays them: a device may stay a
// moment after acknowledging, and a hidraw node stays taken while a program
// still holds it open.
#include <gtest/gtest.h>

#include <string>

#include "dfu_usb_com.h"
#include "sim_bus.h"

namespace {

using C = DfuUsbCom;

SimDeviceDescription described(const std::string& text) {
    SimDeviceDescription d;
    std::string error;
    EXPECT_TRUE(parseDeviceDescription(text, d, error)) << error;
    return d;
}

// Writes DFU_END 0 as hidapi frames it for a plain interface.
void restart(SimBus& bus, uint32_t handle) {
    Bytes frame(SimDevice::REPORT_LEN + 1, 0);
    const Bytes request = C::getDFUEndCmd(0);
    std::copy(request.begin(), request.end(), frame.begin() + 1);
    ASSERT_EQ(bus.write(handle, frame.data(), frame.size()), int(frame.size()));
    uint8_t reply[64];
    EXPECT_GT(bus.read(handle, reply, sizeof reply, 1000), 0);
}

TEST(SimRestart, ANodeHeldOpenIsNotReusedByTheReturningDevice) {
    SimBus bus(1);
    bus.addDevice(described("restart=lowest-free,restart-delay=50"));
    const std::string first = bus.view(0).path;
    const uint32_t held = bus.open(first, 2);  // another program's
    const uint32_t own = bus.open(first, 1);
    ASSERT_NE(held, 0u);
    restart(bus, own);
    bus.close(own);
    ASSERT_TRUE(bus.waitFor(0, [](const SimDeviceView& v) { return v.restarts == 1; }, 2000));
    const std::string second = bus.view(0).path;
    EXPECT_NE(second, first);

    // Closed, the node is free again for the next return.
    bus.close(held);
    const uint32_t again = bus.open(second, 1);
    restart(bus, again);
    bus.close(again);
    ASSERT_TRUE(bus.waitFor(0, [](const SimDeviceView& v) { return v.restarts == 2; }, 2000));
    EXPECT_EQ(bus.view(0).path, first);
}

TEST(SimRestart, LeaveDelayKeepsTheDeviceOnTheBusAfterItsAcknowledgement) {
    SimBus bus(1);
    bus.addDevice(described("path=/dev/hidraw0,leave-delay=200,restart-delay=50"));
    const uint32_t h = bus.open("/dev/hidraw0", 1);
    restart(bus, h);
    EXPECT_TRUE(bus.view(0).present);
    EXPECT_EQ(bus.enumerate(0, 0).size(), 1u);
    ASSERT_TRUE(bus.waitFor(0, [](const SimDeviceView& v) { return !v.present; }, 2000));
    ASSERT_TRUE(bus.waitFor(0, [](const SimDeviceView& v) { return v.restarts == 1; }, 2000));
    bus.close(h);
}

}  // namespace
