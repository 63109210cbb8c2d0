// Device lists over the simulated hidapi: matching, order, index rules,
// snapshot and new devices after a restart.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "dfu_usb_com.h"
#include "hid_device.h"
#include "hid_device_control.h"
#include "hid_device_list.h"
#include "sim_fixture.h"

namespace {

// One bus for the matching cases: ids 0..6.
const char* const kBus[] = {
    "vid=046d,pid=c077,interface=2",                                    // 0
    "vid=046d,pid=c077,interface=0",                                    // 1
    "vid=046d,pid=c078,interface=2",                                    // 2
    "vid=1234,pid=5678,interface=2",                                    // 3
    "vid=046d,pid=c077,interface=2,path=/dev/hidraw4",                  // 4
    "vid=046d,pid=c077,interface=0,path=/dev/hidraw5",                  // 5
    "vid=046d,pid=c077,path=\\\\?\\HID#VID_046D&PID_C077&MI_02#8#{x}",  // 6
};

// expected holds bus ids, which the test turns into paths through the simulated bus so that list
// order is compared by path.
struct MatchCase {
    const char* label;
    uint16_t vid, pid;
    std::string filter;
    std::vector<int> expected;  // device ids in list order
};
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.label;
}

class Matching : public SimBusTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(Matching, ListsTheMatchingInterfacesInEnumerationOrder) {
    // Every row starts from the same seven devices, added in kBus order, so ids 0..6 index
    // simBus().view.
    for (const char* desc : kBus)
        addSimDevice(desc);
    const MatchCase& c = GetParam();
    HidDeviceList list(c.vid, c.pid, c.filter);
    // findDevice returns how many entries it listed.
    EXPECT_EQ(list.findDevice(), int(c.expected.size()));
    std::vector<std::string> paths, expected;
    for (const DeviceEntry& e : list.entries())
        paths.push_back(e.path);
    for (int id : c.expected)
        expected.push_back(simBus().view(id).path);
    EXPECT_EQ(paths, expected);
}

// A vid or pid of 0 matches any value, and the filter is looked for in the path. '&MI_02' finds
// the lower-case paths of ids 0 and 4 and the upper-case path of id 6. 'MI_02' finds only id 6,
// because, as its label says, the first character must match exactly. Id 2 fails on the pid and id
// 3 on the vid. 'hidraw5' picks id 5 by its node name.
INSTANTIATE_TEST_SUITE_P(
    HidDeviceList, Matching,
    ::testing::Values(MatchCase{"defaults", 0x046D, 0xC077, "&MI_02", {0, 4, 6}},
                      MatchCase{"everything", 0, 0, "", {0, 1, 2, 3, 4, 5, 6}},
                      MatchCase{"any_product", 0x046D, 0, "", {0, 1, 2, 4, 5, 6}},
                      MatchCase{"other_interface", 0x046D, 0xC077, "&mi_00", {1, 5}},
                      MatchCase{"first_character_exact", 0x046D, 0xC077, "MI_02", {6}},
                      MatchCase{"hidraw_node_by_path", 0, 0, "hidraw5", {5}},
                      MatchCase{"nothing", 0xFFFF, 0xFFFF, "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

class DeviceList : public SimBusTest {};

// A list built with no arguments starts with these values.
TEST_F(DeviceList, DefaultsBeforeSettings) {
    HidDeviceList list;
    EXPECT_EQ(list.vendorId(), 0x046D);
    EXPECT_EQ(list.productId(), 0xC077);
    EXPECT_EQ(list.filter(), "&MI_02");
}

TEST_F(DeviceList, FilterOf64BytesIsNotTaken) {
    HidDeviceList list;
    // A 64-byte filter is refused and the old filter stays, yet the vendor id is still taken, so
    // the call is not all-or-nothing. 63 bytes is the longest filter accepted.
    EXPECT_FALSE(list.setHidDeviceId(0x1111, 0x2222, std::string(64, 'x')));
    EXPECT_EQ(list.filter(), "&MI_02");
    EXPECT_EQ(list.vendorId(), 0x1111);
    EXPECT_TRUE(list.setHidDeviceId(0x1111, 0x2222, std::string(63, 'x')));
    EXPECT_EQ(list.filter(), std::string(63, 'x'));
}

TEST_F(DeviceList, IndexRules) {
    HidDeviceList list(0, 0, "");
    // On an empty list every index gives empty text and a name lookup gives -1.
    EXPECT_EQ(list.getIndexDeviceName(0), "");
    EXPECT_EQ(list.getIndexDevicePath(-1), "");
    EXPECT_EQ(list.getNameDeviceIndex("x"), -1);

    addSimDevice("interface=0,product=A");
    addSimDevice("interface=1,product=B");
    addSimDevice("interface=2,product=C");
    ASSERT_EQ(list.findDevice(), 3);
    const std::string last = list.getIndexDevicePath(2);
    EXPECT_EQ(list.getIndexDevicePath(1), simBus().view(1).path);
    // Any index past the end or below zero falls back to the last entry, as 3, -1 and 99 show.
    EXPECT_EQ(list.getIndexDevicePath(3), last);
    EXPECT_EQ(list.getIndexDevicePath(-1), last);
    EXPECT_EQ(list.getIndexDeviceName(99), list.getIndexDeviceName(2));

    EXPECT_EQ(list.getNameDeviceIndex(list.getIndexDeviceName(1)), 1);
    EXPECT_FALSE(list.containsName("not listed"));
    // Once the list has entries, an unknown name maps to 0, so only containsName tells a miss
    // apart from a match on the first entry.
    EXPECT_EQ(list.getNameDeviceIndex("not listed"), 0);
}

TEST_F(DeviceList, TwoInterfacesOfOneHidrawDeviceGetDifferentNames) {
    addSimDevice("interface=2,path=/dev/hidraw1");
    addSimDevice("interface=0,path=/dev/hidraw2");
    HidDeviceList list(0, 0, "");
    ASSERT_EQ(list.findDevice(), 2);
    EXPECT_NE(list.getIndexDeviceName(0), list.getIndexDeviceName(1));
    // The identity part pairs the interface number with the node, which keeps the two names apart.
    EXPECT_EQ(list.getIndexDeviceName(0), "KELTO DFU Receiver(mi_02-/dev/hidraw1)");
}

// hidapi lists a hidraw node once per top-level collection, under one path:
// every list holds it once, so that two workers never take the same node.
TEST_F(DeviceList, ANodeWithTwoCollectionsIsOneEntry) {
    // As the comment above says, each node is enumerated once per collection under one path, and
    // the list counts each path once.
    addSimDevice("interface=2,collection=1,path=/dev/hidraw3");
    addSimDevice("interface=2,collection=1,path=/dev/hidraw4");
    HidDeviceList list;
    ASSERT_EQ(list.findDevice(), 2);
    EXPECT_EQ(list.getIndexDevicePath(0), "/dev/hidraw3");
    EXPECT_EQ(list.getIndexDevicePath(1), "/dev/hidraw4");
    // The path given here is left out, so the snapshot holds only hidraw4.
    EXPECT_EQ(list.snapshotDevices("/dev/hidraw3"), 1);
    addSimDevice("interface=2,collection=1,path=/dev/hidraw5");
    // New means not in the snapshot: hidraw3, left out above, counts as new next to the freshly
    // added hidraw5, while hidraw4 does not.
    ASSERT_EQ(list.findNewDevices(), 2);
    EXPECT_EQ(list.getIndexDevicePath(0), "/dev/hidraw3");
    EXPECT_EQ(list.getIndexDevicePath(1), "/dev/hidraw5");
}

// Windows lists each top-level collection of the receiver's interface under
// a path of its own (&col01 with report 10, &col02 with report 11): both
// match the filter, with names that tell them apart.
TEST_F(DeviceList, WindowsListsEachCollectionUnderItsOwnPath) {
    // No path is given, so the simulated bus gives this device two collection paths and findDevice
    // sees two entries.
    addSimDevice("collection=1,serial=R1");
    HidDeviceList list;
    ASSERT_EQ(list.findDevice(), 2);
    const std::string first = list.getIndexDevicePath(0);
    const std::string second = list.getIndexDevicePath(1);
    EXPECT_NE(first.find("&mi_02&col01#"), std::string::npos) << first;
    EXPECT_NE(second.find("&mi_02&col02#"), std::string::npos) << second;
    EXPECT_NE(list.getIndexDeviceName(0), list.getIndexDeviceName(1));
    // The second collection carries the same device serial.
    EXPECT_EQ(list.indexSerial(1), "R1");
}

// Each entry carries where it is plugged in, as the simulated library tells it,
// and its interface number; a port the system cannot tell stays empty.
TEST_F(DeviceList, EntriesCarryTheirPortAndInterface) {
    addSimDevice("interface=2,port=1-1.3");
    addSimDevice("interface=2,port=none");
    addSimDevice("interface=2");  // the bus assigns "1-N" to the N-th device
    HidDeviceList list;
    ASSERT_EQ(list.findDevice(), 3);
    const std::vector<DeviceEntry>& e = list.entries();
    EXPECT_EQ(e[0].port, "1-1.3");
    EXPECT_EQ(e[0].interface_number, 2);
    // 'port=none' leaves the port empty.
    EXPECT_EQ(e[1].port, "");
    EXPECT_EQ(e[2].port, "1-3");
    ASSERT_EQ(list.snapshotDevices(), 3);
    // The snapshot copies the port along with the path.
    EXPECT_EQ(list.snapshot()[0].port, "1-1.3");
}

TEST_F(DeviceList, ControlSelection) {
    addSimDevice("interface=2");
    addSimDevice("interface=2,pid=c078");
    // Vendor 0x046D, any product and no filter: both devices match.
    HidDeviceControl ctl(0x046D, 0, "");
    EXPECT_EQ(ctl.findUsbDevice().size(), 2u);
    ctl.setSelectIndexDevice(-1);
    // A negative selection is never valid.
    EXPECT_FALSE(ctl.check_select());
    ctl.setSelectIndexDevice(1);
    EXPECT_TRUE(ctl.check_select());
    ctl.list_ctrl.setHidDeviceId(0x046D, 0xC077, "");
    // The rebuild leaves a single entry, so the index 1 selected earlier is now out of range.
    EXPECT_EQ(ctl.findUsbDevice().size(), 1u);
    EXPECT_FALSE(ctl.check_select());       // index taken before the rebuild
    EXPECT_TRUE(ctl.open_index_device(5));  // the last entry
    EXPECT_TRUE(ctl.dev_ctrl.isOpen());
    ctl.close_device();
    EXPECT_FALSE(ctl.dev_ctrl.isOpen());
}

TEST_F(DeviceList, SnapshotAndNewDevicesCompareExactBytes) {
    // A Windows-style interface path in lower case; upper holds the same bytes with letters
    // raised.
    const std::string lower = "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&a&0&0000#{x}";
    std::string upper = lower;
    for (char& c : upper)
        c = char(std::toupper((unsigned char)c));
    addSimDevice("path=" + lower);
    HidDeviceList list;
    // A path to leave out that differs only in case leaves nothing out.
    ASSERT_EQ(list.snapshotDevices(upper), 1);
    // Nothing was left out of the snapshot, so the one device is in it and is not new.
    EXPECT_EQ(list.findNewDevices(), 0);
    // An interface whose path differs only in case is new.
    addSimDevice("path=" + upper);
    // The upper-case path is a different string, so it counts as new and becomes the list's only
    // entry.
    ASSERT_EQ(list.findNewDevices(), 1);
    EXPECT_EQ(list.getIndexDevicePath(0), upper);
}

// mode is passed to the simulated device's restart setting; same_path says whether the path after
// the restart must equal the one before.
struct RestartCase {
    const char* label;
    const char* mode;
    bool same_path;
};
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.label;
}

class NewDevices : public SimBusTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(NewDevices, RestartedDeviceIsFoundAmongTheNewOnes) {
    // An interface-0 device, which the default filter would not list; it still lands in the
    // snapshot, so the snapshot is not limited by the filter.
    const int other = addSimDevice("interface=0");
    const int dfu = addSimDevice(std::string("restart-delay=20,restart=") + GetParam().mode);
    const std::string before = simBus().view(dfu).path;

    HidDeviceList list;
    HidDevice dev;
    // The device is opened so that the end command can be sent to it.
    ASSERT_TRUE(dev.open(before));
    // Leaving out the device about to restart keeps it out of the snapshot, so it is reported as
    // new even when it comes back at the same path.
    EXPECT_EQ(list.snapshotDevices(before), 1);
    EXPECT_EQ(list.snapshot()[0].path, simBus().view(other).path);

    // The end command makes the simulated device leave and return after its restart delay; the
    // handle is closed before it comes back.
    ASSERT_TRUE(dev.send_datas(DfuUsbCom::getDFUEndCmd(0)));
    dev.close();
    // Plugged in during the restart with other ids; finding it as new shows that findNewDevices is
    // not limited to the list's vendor and product.
    const int plugged = addSimDevice("vid=1234,pid=5678");
    // Waits up to 10000 until the device is present again after exactly one restart, so the path
    // read next is its new one.
    ASSERT_TRUE(simBus().waitFor(
        dfu, [](const SimDeviceView& v) { return v.present && v.restarts == 1; }, 10000));

    const std::string after = simBus().view(dfu).path;
    EXPECT_EQ(after == before, GetParam().same_path);
    // Two devices are new: the restarted one and the one plugged in. 'other' was in the snapshot,
    // so it is not.
    EXPECT_EQ(list.findNewDevices(), 2);
    std::vector<std::string> paths;
    for (const DeviceEntry& e : list.entries())
        paths.push_back(e.path);
    // New devices keep enumeration order.
    EXPECT_EQ(paths, (std::vector<std::string>{after, simBus().view(plugged).path}));
}

INSTANTIATE_TEST_SUITE_P(HidDeviceList, NewDevices,
                         ::testing::Values(RestartCase{"same_path", "same-path", true},
                                           RestartCase{"new_path", "new-path", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
