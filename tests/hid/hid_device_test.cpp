// The open interface over the simulated hidapi: frames, reads with limits,
// the open and lock rules.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "hid_device.h"
#include "hid_device_control.h"
#include "hid_device_list.h"
#include "sim_fixture.h"

namespace {

// Pads head with zeros to len bytes, the size of a whole frame or report.
Bytes withTail(Bytes head, size_t len) {
    head.resize(len, 0);
    return head;
}

// n bytes counting up from first; the uint8_t cast wraps past 255 back to 0.
Bytes counting(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

// desc configures the simulated device; frames lists, in order, every frame it must receive for
// request.
struct FrameCase {
    const char* label;
    const char* desc;
    Bytes request;
    std::vector<Bytes> frames;
};
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.label;
}

class Frames : public SimBusTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, RequestGoesOutAsTheInterfacesFrames) {
    const FrameCase& c = GetParam();
    const int id = addSimDevice(c.desc);
    HidDevice dev;
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    EXPECT_TRUE(dev.send_datas(c.request));
    // frames records what reached the device, so the padding and any leading report-id byte are
    // compared too.
    EXPECT_EQ(simBus().view(id).frames, c.frames);
}

// A full 64-byte report whose first byte is the report id 0x0A.
Bytes request64() {
    Bytes r = counting(64, 0);
    r[0] = 0x0A;
    return r;
}

// A collection interface takes the request as it is, zero-padded to 64 bytes. A plain interface
// gets a leading 0x00 and 65 bytes. A hidraw path follows the interface's kind in the same way. A
// 65-byte request to a plain interface splits in two: first 0x00 with bytes 1..64, then 0x00 with
// the 65th byte, which counting(65, 1) makes 65, padded to 65.
INSTANTIATE_TEST_SUITE_P(
    HidDevice, Frames,
    ::testing::Values(
        FrameCase{"hidraw_collection",
                  "collection=1,path=/dev/hidraw77",
                  {0x0A, 0x55},
                  {withTail({0x0A, 0x55}, 64)}},
        FrameCase{"hidraw_interface",
                  "collection=0,path=/dev/hidraw78",
                  {0x0A, 0x55},
                  {withTail({0x00, 0x0A, 0x55}, 65)}},
        FrameCase{
            "collection_two_bytes", "collection=1", {0x0A, 0x55}, {withTail({0x0A, 0x55}, 64)}},
        FrameCase{"interface_two_bytes",
                  "collection=0",
                  {0x0A, 0x55},
                  {withTail({0x00, 0x0A, 0x55}, 65)}},
        FrameCase{"collection_full_report", "collection=1", request64(), {request64()}},
        FrameCase{"interface_full_report", "collection=0", request64(), {[] {
                      Bytes f{0x00};
                      Bytes r = request64();
                      f.insert(f.end(), r.begin(), r.end());
                      return f;
                  }()}},
        FrameCase{"longer_request_in_two_frames",
                  "kind=plain",
                  counting(65, 1),
                  {[] {
                       Bytes f{0x00};
                       Bytes r = counting(64, 1);
                       f.insert(f.end(), r.begin(), r.end());
                       return f;
                   }(),
                   withTail({0x00, 65}, 65)}}),
    [](const auto& info) { return std::string(info.param.label); });

class HidDeviceSim : public SimBusTest {};

TEST_F(HidDeviceSim, ChunksOfALongRequestGoOutInDifferentMilliseconds) {
    const int id = addSimDevice("kind=plain");
    HidDevice dev;
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    // 256 request bytes to a plain interface go out as four frames of 64. The timestamps must rise
    // strictly, so no two chunks leave in the same millisecond.
    ASSERT_TRUE(dev.send_datas(counting(4 * 64, 1)));
    const SimDeviceView v = simBus().view(id);
    ASSERT_EQ(v.frame_ms.size(), 4u);
    for (size_t i = 1; i < v.frame_ms.size(); ++i)
        EXPECT_GT(v.frame_ms[i], v.frame_ms[i - 1]) << "frame " << i;
}

TEST_F(HidDeviceSim, WriteFailsWhenTheFrameDoesNotFitTheInterface) {
    // A collection interface whose path does not say so gets 65-byte frames.
    const int id = addSimDevice("collection=1,path=\\\\?\\hid#vid_046d&pid_c077&mi_02#1#{x}");
    HidDevice dev;
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    // The device takes no 65-byte frame on a collection: send_datas reports the failure, and the
    // device counts one refused frame.
    EXPECT_FALSE(dev.send_datas({0x0A, 0x55}));
    EXPECT_EQ(simBus().view(id).refused_frames, 1);
}

TEST_F(HidDeviceSim, NothingIsWrittenWithoutAnInterfaceOrRequest) {
    // An empty description gives a default device.
    const int id = addSimDevice("");
    HidDevice dev;
    // Nothing is open yet.
    EXPECT_FALSE(dev.send_datas({0x0A, 0x55}));
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    // The interface is open, but an empty request sends nothing.
    EXPECT_FALSE(dev.send_datas({}));
    EXPECT_TRUE(simBus().view(id).frames.empty());
}

TEST_F(HidDeviceSim, ReadTimesOutAfterItsLimitAndKeepsTheLaterReport) {
    const int id = addSimDevice("kind=plain");
    HidDevice dev;
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    const Bytes report = withTail({0x0A, 0x10, 0x07, 0x00}, 64);
    // The report arrives 500 after injection, well past the first read's limit of 50.
    simBus().injectReport(id, report, 500);

    const auto start = std::chrono::steady_clock::now();
    ReadResult early = dev.read_once_package(50, 8);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(early.status, ReadResult::TIMEOUT);
    // Never gives up before its limit.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 49);

    // A read that timed out does not use up the report that arrives later; a long limit then picks
    // it up whole.
    ReadResult later = dev.read_once_package(10000);
    EXPECT_EQ(later.status, ReadResult::OK);
    EXPECT_EQ(later.datas, report);
}

// A report the device sent while no one held the interface, or pending when
// an earlier holder let go, answers that holder: an open drops it, and
// drops nothing that comes after it.
TEST_F(HidDeviceSim, OpenDropsReportsPendingFromAnEarlierHolder) {
    const int id = addSimDevice("kind=plain");
    const std::string path = simBus().view(id).path;
    const Bytes stale = withTail({0x0A, 0x02, 0x00}, 64);
    const Bytes fresh = withTail({0x0A, 0x55}, 64);
    {
        HidDevice earlier;
        ASSERT_TRUE(earlier.open(path));
        simBus().injectReport(id, stale);  // pending as it closes
    }
    simBus().injectReport(id, stale);  // sent with the interface closed
    HidDevice dev;
    ASSERT_TRUE(dev.open(path));
    // The open dropped both stale reports, so nothing arrives within 100.
    EXPECT_EQ(dev.read_once_package(100).status, ReadResult::TIMEOUT);
    simBus().injectReport(id, fresh);
    ReadResult r = dev.read_once_package(10000);
    EXPECT_EQ(r.status, ReadResult::OK);
    EXPECT_EQ(r.datas, fresh);
}

TEST_F(HidDeviceSim, CountedReadTakesTheFirstBytesOfEachReport) {
    const int id = addSimDevice("kind=plain");
    HidDevice dev;
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    const Bytes first = counting(64, 0x10), second = counting(64, 0x80);
    simBus().injectReport(id, {0x0A, 0x00, 0x01});  // shorter than the count: not counted
    simBus().injectReport(id, first);
    simBus().injectReport(id, second);

    // With 8 bytes asked for, the 3-byte report is passed over, and the first full report gives
    // its first 8 bytes.
    ReadResult a = dev.read_once_package(1000, 8);
    ASSERT_EQ(a.status, ReadResult::OK);
    EXPECT_EQ(a.datas, Bytes(first.begin(), first.begin() + 8));
    // The rest of the first report is gone; the next read starts a new report.
    ReadResult b = dev.read_once_package(1000, 4);
    ASSERT_EQ(b.status, ReadResult::OK);
    EXPECT_EQ(b.datas, Bytes(second.begin(), second.begin() + 4));
}

// What a read returns after the device sent these reports: only a report
// that fills the read's chunk (the whole 64-byte report, or the bytes asked
// for) counts; a shorter one is passed over.
struct ShortReportCase {
    const char* label;
    int count;  // 0: the whole report
    std::vector<Bytes> reports;
    int status;
    Bytes datas;
};
void PrintTo(const ShortReportCase& c, std::ostream* os) {
    *os << c.label;
}

class ShortReports : public SimBusTest, public ::testing::WithParamInterface<ShortReportCase> {};

TEST_P(ShortReports, OnlyAFullChunkCounts) {
    const ShortReportCase& c = GetParam();
    const int id = addSimDevice("kind=plain");
    HidDevice dev;
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    for (const Bytes& r : c.reports)
        simBus().injectReport(id, r);
    // Every read here waits 50, so the rows that expect a timeout end quickly.
    ReadResult r = c.count > 0 ? dev.read_once_package(50, c.count) : dev.read_once_package(50);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.datas, c.datas);
}

// A 2-byte report is shorter than a whole 64-byte report and than an 8-byte count, so both of
// those reads time out. A read asking for 2 bytes finds a full chunk and returns it.
INSTANTIATE_TEST_SUITE_P(
    HidDevice, ShortReports,
    ::testing::Values(
        ShortReportCase{"whole_report_after_a_short_one",
                        0,
                        {{0x0A, 0x55}, counting(64, 0x20)},
                        ReadResult::OK,
                        counting(64, 0x20)},
        ShortReportCase{"whole_report_never_full", 0, {{0x0A, 0x55}}, ReadResult::TIMEOUT, {}},
        ShortReportCase{"counted_read_never_full", 8, {{0x0A, 0x55}}, ReadResult::TIMEOUT, {}},
        ShortReportCase{"counted_read_of_a_short_report_that_has_its_bytes",
                        2,
                        {{0x0A, 0x55}},
                        ReadResult::OK,
                        {0x0A, 0x55}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HidDeviceSim, ReadArgumentsAndClosedInterface) {
    HidDevice dev;
    // A count of zero or below gives NOT_DONE even with nothing open. With a valid count, or none,
    // a closed interface gives TIMEOUT instead.
    EXPECT_EQ(dev.read_once_package(10, 0).status, ReadResult::NOT_DONE);
    EXPECT_EQ(dev.read_once_package(10, -4).status, ReadResult::NOT_DONE);
    EXPECT_EQ(dev.read_once_package(10000, 8).status, ReadResult::TIMEOUT);
    EXPECT_EQ(dev.read_once_package(10000).status, ReadResult::TIMEOUT);
}

TEST_F(HidDeviceSim, ReplyBeginsWithTheReportIdentifierOnBothKinds) {
    // Both a collection and a plain interface must give a 64-byte reply that starts with the
    // report id 0x0A; the leading 0x00 of a plain frame never appears in it.
    for (const char* desc : {"collection=1", "collection=0"}) {
        const int id = addSimDevice(desc);
        HidDeviceControl ctl;
        // Opening through dev_ctrl makes send_and_read use this interface.
        ASSERT_TRUE(ctl.dev_ctrl.open(simBus().view(id).path)) << desc;
        ReadResult r = ctl.send_and_read({0x0A, 0x55}, 1000);
        EXPECT_EQ(r.status, ReadResult::OK) << desc;
        EXPECT_EQ(r.datas, withTail({0x0A, 0x55}, 64)) << desc;
    }
}

// On Windows the receiver's requests and replies (report 10) go through its
// first collection's path; the second collection (report 11, no output
// report) refuses a write and never carries a reply.
TEST_F(HidDeviceSim, TheFirstCollectionTakesRequestsAndCarriesReplies) {
    // One device with two collection paths; index 0 is the first collection.
    const int id = addSimDevice("collection=1");
    HidDeviceList list;
    ASSERT_EQ(list.findDevice(), 2);
    HidDeviceControl first;
    HidDeviceControl second;
    // The second collection is opened first, so it is already listening when the reply to the
    // first arrives; its timeout below then shows the reply did not reach it.
    ASSERT_TRUE(second.dev_ctrl.open(list.getIndexDevicePath(1)));
    ASSERT_TRUE(first.dev_ctrl.open(list.getIndexDevicePath(0)));
    EXPECT_TRUE(second.dev_ctrl.isCollection());
    // NOT_DONE with no frame written and none refused, as the counts below show: the second
    // collection is turned away before any write.
    EXPECT_EQ(second.send_and_read({0x0A, 0x55}, 100).status, ReadResult::NOT_DONE);
    const ReadResult r = first.send_and_read({0x0A, 0x55}, 1000);
    EXPECT_EQ(r.status, ReadResult::OK);
    EXPECT_EQ(r.datas, withTail({0x0A, 0x55}, 64));
    // The reply went to the first collection alone.
    EXPECT_EQ(second.dev_ctrl.read_once_package(50).status, ReadResult::TIMEOUT);
    // Only the request sent through the first collection reached the device.
    EXPECT_EQ(simBus().view(id).frames, std::vector<Bytes>{withTail({0x0A, 0x55}, 64)});
    EXPECT_EQ(simBus().view(id).refused_frames, 0);
}

TEST_F(HidDeviceSim, SendAndReadStatuses) {
    // With this setting the device takes the frame but never replies.
    const int silent = addSimDevice("drop=55");
    HidDeviceControl ctl;
    // With nothing open, the result is NOT_DONE and no frame goes out.
    EXPECT_EQ(ctl.send_and_read({0x0A, 0x55}, 50).status, ReadResult::NOT_DONE);
    ASSERT_TRUE(ctl.dev_ctrl.open(simBus().view(silent).path));
    // Open but silent: the frame goes out and the read times out after 50.
    EXPECT_EQ(ctl.send_and_read({0x0A, 0x55}, 50).status, ReadResult::TIMEOUT);
    EXPECT_EQ(simBus().view(silent).frames.size(), 1u);
}

TEST_F(HidDeviceSim, PathWithoutLowerCaseHidIsNotOpened) {
    const int upper = addSimDevice("path=\\\\?\\HID#VID_046D&PID_C077&MI_02#7#{x}");
    const int none = addSimDevice("path=/dev/usb0");
    HidDevice dev;
    // Only paths that contain a lower-case 'hid' are opened; the upper-case form is refused.
    EXPECT_FALSE(dev.open(simBus().view(upper).path));
    EXPECT_FALSE(dev.open(simBus().view(none).path));
    EXPECT_FALSE(dev.isOpen());
    // A refused path leaves no lock behind.
    EXPECT_FALSE(dev.holdsLock());
}

TEST_F(HidDeviceSim, SecondOpenOfAHeldInterfaceFailsUntilClosed) {
    const std::string path = simBus().view(addSimDevice("")).path;
    HidDevice first, second;
    ASSERT_TRUE(first.open(path));
    // A path held by one HidDevice cannot be opened by another.
    EXPECT_FALSE(second.open(path));
    // close releases both the handle and the lock.
    first.close();
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(first.holdsLock());
    EXPECT_TRUE(second.open(path));
}

TEST_F(HidDeviceSim, RefusedOpenLeavesThePreviousInterfaceInUseWithItsFrames) {
    const int coll = addSimDevice("collection=1");
    const int plain = addSimDevice("interface=3");
    HidDevice mine, other;
    ASSERT_TRUE(mine.open(simBus().view(coll).path));
    ASSERT_TRUE(other.open(simBus().view(plain).path));

    // plain is held by other, so mine is refused. It keeps its collection handle but no longer
    // holds a lock, and its writes still reach coll.
    EXPECT_FALSE(mine.open(simBus().view(plain).path));
    EXPECT_TRUE(mine.isOpen());
    EXPECT_FALSE(mine.holdsLock());
    EXPECT_TRUE(mine.send_datas({0x0A, 0x55}));
    EXPECT_EQ(simBus().view(coll).frames, std::vector<Bytes>{withTail({0x0A, 0x55}, 64)});
}

TEST_F(HidDeviceSim, FailedHidOpenKeepsTheLockUntilClose) {
    const int id = addSimDevice("");
    const std::string path = simBus().view(id).path;
    // Unplugged: the lock can be taken, but the HID open fails.
    simBus().unplug(id);
    HidDevice mine, other;
    EXPECT_FALSE(mine.open(path));
    EXPECT_FALSE(mine.isOpen());
    // The lock taken for the failed open stays until close, so other is still refused after the
    // device returns.
    EXPECT_TRUE(mine.holdsLock());
    simBus().plug(id);
    EXPECT_FALSE(other.open(path));
    mine.close();
    EXPECT_TRUE(other.open(path));
}

struct OpenReasonCase {
    const char* label;
    const char* desc;
    bool unplug;  // the interface leaves the bus before the open
    bool heldElsewhere;
    OpenError error;
    // find locates an empty part in any text, so those rows check no library text.
    const char* detailPart;  // part of the HID library's text; "" for none
};
void PrintTo(const OpenReasonCase& c, std::ostream* os) {
    *os << c.label;
}

class OpenReasons : public SimBusTest, public ::testing::WithParamInterface<OpenReasonCase> {};

TEST_P(OpenReasons, FailedOpenTellsWhy) {
    const OpenReasonCase& c = GetParam();
    const int id = addSimDevice(c.desc);
    const std::string path = simBus().view(id).path;
    HidDevice holder, dev;
    // holder takes the path first to make it busy.
    if (c.heldElsewhere) {
        ASSERT_TRUE(holder.open(path));
    }
    if (c.unplug)
        simBus().unplug(id);
    EXPECT_FALSE(dev.open(path));
    EXPECT_EQ(dev.lastOpenError().error, c.error);
    EXPECT_NE(dev.lastOpenError().detail.find(c.detailPart), std::string::npos)
        << dev.lastOpenError().detail;
    // A later successful open clears the reason.
    holder.close();
    simBus().plug(id);
    // Rows whose open= setting keeps refusing, or whose path is never accepted, cannot reopen, so
    // the check that the reason clears runs only for the held and gone rows.
    if (std::string(c.desc).find("open=") == std::string::npos &&
        c.error != OpenError::PathRefused) {
        EXPECT_TRUE(dev.open(path));
        EXPECT_TRUE(dev.lastOpenError().ok());
    }
}

// Each failure maps to its own OpenError; gone, permission and refused also carry text from the
// HID library.
INSTANTIATE_TEST_SUITE_P(
    HidDevice, OpenReasons,
    ::testing::Values(
        OpenReasonCase{"path_without_hid", "path=/dev/usb0", false, false, OpenError::PathRefused,
                       ""},
        OpenReasonCase{"held", "", false, true, OpenError::Busy, ""},
        OpenReasonCase{"gone", "", true, false, OpenError::Gone, "No such file or directory"},
        OpenReasonCase{"permission", "open=denied", false, false, OpenError::PermissionDenied,
                       "Permission denied"},
        OpenReasonCase{"hid_refused", "open=refused", false, false, OpenError::DeviceRefused,
                       "Failed to open a device with path"}),
    [](const ::testing::TestParamInfo<OpenReasonCase>& i) { return std::string(i.param.label); });

TEST_F(HidDeviceSim, OpenReplacesTheInterfaceOpenBefore) {
    const int a = addSimDevice("interface=1");
    const int b = addSimDevice("interface=2");
    HidDevice dev, other;
    ASSERT_TRUE(dev.open(simBus().view(a).path));
    // Opening b on the same object closes a and gives up its lock, which other then takes.
    ASSERT_TRUE(dev.open(simBus().view(b).path));
    EXPECT_TRUE(other.open(simBus().view(a).path));  // lock of a released
    EXPECT_TRUE(dev.send_datas({0x0A, 0x55}));
    // Frames go to b alone.
    EXPECT_TRUE(simBus().view(a).frames.empty());
    EXPECT_EQ(simBus().view(b).frames.size(), 1u);
}

TEST_F(HidDeviceSim, DeviceThatLeftFailsWritesAndTimesOutReads) {
    const int id = addSimDevice("");
    HidDevice dev;
    ASSERT_TRUE(dev.open(simBus().view(id).path));
    // After unplugging, the handle stays open but is useless: writes fail and reads only time out.
    simBus().unplug(id);
    EXPECT_FALSE(dev.send_datas({0x0A, 0x55}));
    EXPECT_EQ(dev.read_once_package(20, 8).status, ReadResult::TIMEOUT);
    EXPECT_TRUE(dev.isOpen());  // kept until close
}

}  // namespace
