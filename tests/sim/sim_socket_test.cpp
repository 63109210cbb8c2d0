// The bus served over a socket: wire checks, message framing, a client round
// trip and writes that do not wait for their results.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dfu_usb_com.h"
#include "sim_bus.h"
#include "sim_client.h"
#include "sim_server.h"
#include "sim_wire.h"

namespace {

// Once a read runs past the end, the reader stays failed and later reads return zero.
TEST(WireReader, ReadsPastTheEndFailAndStayFailed) {
    const Bytes body =
        WireWriter().u8(7).u32(3).body();  // a byte string claiming 3 bytes, none follow
    WireReader r(body);
    EXPECT_EQ(r.u8(), 7);
    EXPECT_TRUE(r.bytes().empty());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_FALSE(r.ok());
}

TEST(WireReader, RoundTrip) {
    const Bytes body = WireWriter().u8(1).u16(0x1234).i32(-5).str("path").bytes({9, 8}).body();
    WireReader r(body);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.i32(), -5);
    EXPECT_EQ(r.str(), "path");
    EXPECT_EQ(r.bytes(), (Bytes{9, 8}));
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

// Each body gets a length in front. simAppendMessage refuses only bodies above SIM_MAX_MESSAGE, so
// these test bodies always frame.
Bytes framed(const std::vector<Bytes>& bodies) {
    Bytes out;
    for (const Bytes& b : bodies)
        EXPECT_TRUE(simAppendMessage(out, b));
    return out;
}

struct FramingCase {
    const char* label;
    std::vector<Bytes> bodies;  // the messages sent
    std::vector<size_t> cuts;   // the stream is sent in pieces ending here
};
void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.label;
}

class Framing : public ::testing::TestWithParam<FramingCase> {};

// The reader runs on its own thread. The writer sends the stream in pieces, so message boundaries
// fall inside the length and inside bodies, and every body must still come out whole and in order.
TEST_P(Framing, MessagesComeOutWholeHoweverTheStreamIsCut) {
    const FramingCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const Bytes stream = framed(c.bodies);
    SimMessageReader reader(SIM_POLLS_BEFORE_WAIT);
    std::vector<Bytes> got;
    auto readAll = std::async(std::launch::async, [&] {
        Bytes body;
        // Stops after the expected count, so it never waits for data that will not come.
        while (got.size() < c.bodies.size() && reader.next(fds[1], body))
            got.push_back(body);
    });
    size_t from = 0;
    std::vector<size_t> cuts = c.cuts;
    cuts.push_back(stream.size());
    for (size_t cut : cuts) {
        ASSERT_EQ(::send(fds[0], stream.data() + from, cut - from, 0), ssize_t(cut - from));
        from = cut;
        // Each piece is taken by a receive of its own before the next is sent.
        int waiting = 1;
        // After each piece, waits until FIONREAD shows the socket drained, or the reader has
        // finished, so every piece reaches the reader as a separate receive.
        while (waiting > 0 &&
               readAll.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
            ASSERT_EQ(::ioctl(fds[1], FIONREAD, &waiting), 0);
        }
    }
    readAll.get();
    EXPECT_EQ(got, c.bodies);
    // Nothing stays buffered once every message has been taken.
    EXPECT_FALSE(reader.hasMessage());
    ::close(fds[0]);
    ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(
    SimWire, Framing,
    ::testing::Values(FramingCase{"whole", {{1, 2, 3}}, {}},
                      FramingCase{"length_cut", {{1, 2, 3}}, {2}},
                      FramingCase{"body_cut", {Bytes(300, 7)}, {4, 100, 299}},
                      FramingCase{"byte_by_byte", {{9, 8}}, {1, 2, 3, 4, 5}},
                      FramingCase{"two_in_one_piece", {{1}, {2, 2}}, {}},
                      FramingCase{"second_cut_inside_first_piece", {{1}, {2, 2}, {3}}, {7}},
                      FramingCase{"empty_body", {{}, {5}}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Both messages arrive in one receive. The second must come from the reader's buffer, because the
// peer has closed and a further receive would find end of stream.
TEST(SimWire, TwoMessagesInOneReceiveAreBothBuffered) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const Bytes stream = framed({{1}, {2, 2}});
    ASSERT_EQ(::send(fds[0], stream.data(), stream.size(), 0), ssize_t(stream.size()));
    ::close(fds[0]);  // nothing more comes: a second receive would fail
    SimMessageReader reader;
    Bytes body;
    ASSERT_TRUE(reader.next(fds[1], body));
    EXPECT_EQ(body, Bytes{1});
    EXPECT_TRUE(reader.hasMessage());
    ASSERT_TRUE(reader.next(fds[1], body));
    EXPECT_EQ(body, (Bytes{2, 2}));
    // With the buffer empty and the peer closed, the next call fails.
    EXPECT_FALSE(reader.next(fds[1], body));
    ::close(fds[1]);
}

TEST(SimWire, BadStreamsFail) {
    struct Bad {
        const char* label;
        Bytes stream;
    };
    // Claims 10 body bytes but supplies 3, then the writer shuts down.
    Bytes cutShort;
    appendLe32(cutShort, 10);
    cutShort.insert(cutShort.end(), {1, 2, 3});
    Bytes tooLong;
    appendLe32(tooLong, SIM_MAX_MESSAGE + 1);
    tooLong.resize(64, 0);
    for (const Bad& bad :
         {Bad{"closed_inside_a_message", cutShort}, Bad{"closed_inside_the_length", Bytes{1, 0}},
          Bad{"length_above_the_limit", tooLong}}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_EQ(::send(fds[0], bad.stream.data(), bad.stream.size(), 0),
                  ssize_t(bad.stream.size()));
        ::shutdown(fds[0], SHUT_WR);
        SimMessageReader reader;
        Bytes body;
        EXPECT_FALSE(reader.next(fds[1], body)) << bad.label;
        ::close(fds[0]);
        ::close(fds[1]);
    }
    Bytes big(SIM_MAX_MESSAGE + 1), out;
    // An oversize body is refused before anything is appended, so out stays empty.
    EXPECT_FALSE(simAppendMessage(out, big));
    EXPECT_TRUE(out.empty());
}

class ServedBus : public ::testing::Test {
protected:
    // Makes a fresh temporary directory for the socket on each test. The one device uses the
    // default description except for its path, and the server starts listening.
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "simbus-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        socket_ = dir_ + "/bus.sock";
        SimDeviceDescription desc;
        desc.path = "\\\\?\\hid#served#{x}";
        bus_.addDevice(desc);
        std::string error;
        ASSERT_TRUE(server_.start(socket_, error)) << error;
    }
    void TearDown() override {
        // The server stops before the directory holding its socket is removed.
        server_.stop();
        std::filesystem::remove_all(dir_);
    }

    // A bare socket connection that skips SimClient, so tests can send messages the client would
    // never build.
    int rawConnect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket_.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    std::string dir_, socket_;
    // bus_ is declared before server_, so it is built before the server that is given a reference
    // to it, and destroyed after it.
    SimBus bus_{7};
    SimServer server_{bus_};
};

TEST_F(ServedBus, ClientEnumeratesOpensWritesAndReads) {
    SimClient client(socket_);
    std::vector<SimInterfaceInfo> list;
    ASSERT_TRUE(client.enumerate(0, 0, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "\\\\?\\hid#served#{x}");
    // The default description reports interface 2.
    EXPECT_EQ(list[0].interface_number, 2);

    const uint32_t h = client.open(list[0].path);
    ASSERT_NE(h, 0u);
    Bytes frame(65, 0);
    frame[1] = 0x0A, frame[2] = 0x55;
    EXPECT_EQ(client.write(h, frame.data(), frame.size()), 65);
    uint8_t buf[8] = {};
    // The 64-byte reply is cut to the 8-byte buffer, and read returns the count copied.
    EXPECT_EQ(client.read(h, buf, sizeof buf, 5000), 8);
    EXPECT_EQ(buf[0], 0x0A);
    EXPECT_EQ(buf[1], 0x55);
    // A zero-timeout read returns 0: the rest of the cut reply was not kept as another report.
    EXPECT_EQ(client.read(h, buf, sizeof buf, 0), 0);
    std::string product;
    EXPECT_TRUE(client.deviceString(h, 1, product));
    EXPECT_EQ(product, "DFU Receiver");
    client.close(h);
    // A closed handle fails the write with -1, and no frame reaches the bus.
    EXPECT_EQ(client.write(h, frame.data(), frame.size()), -1);
    EXPECT_EQ(bus_.view(0).frames.size(), 1u);
}

TEST_F(ServedBus, MalformedMessagesEndOnlyThatConnection) {
    // An Enumerate before any Hello, and a Hello without its pid. The server must drop just that
    // connection, so the reply receive fails.
    for (const Bytes& bad : {WireWriter().u8(uint8_t(SimOp::Enumerate)).body(),  // before hello
                             WireWriter().u8(uint8_t(SimOp::Hello)).body()}) {   // no pid
        int fd = rawConnect();
        ASSERT_TRUE(simSendMessage(fd, bad));
        Bytes reply;
        EXPECT_FALSE(simReceiveMessage(fd, reply));
        ::close(fd);
    }
    int fd = rawConnect();
    // Little-endian 0x7FFFFFFF, far above SIM_MAX_MESSAGE.
    uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};  // length above the limit
    ASSERT_EQ(::send(fd, huge, 4, MSG_NOSIGNAL), 4);
    Bytes reply;
    EXPECT_FALSE(simReceiveMessage(fd, reply));
    ::close(fd);

    // A new client still enumerates, showing the server kept serving after the bad connections.
    SimClient client(socket_);
    std::vector<SimInterfaceInfo> list;
    EXPECT_TRUE(client.enumerate(0, 0, list));
    EXPECT_EQ(list.size(), 1u);
}

Bytes requestFrame(const Bytes& request) {
    Bytes frame(65, 0);
    std::copy(request.begin(), request.end(), frame.begin() + 1);
    return frame;
}

TEST_F(ServedBus, WritesReachTheBusBeforeTheHandlesNextCall) {
    SimClient client(socket_);
    const uint32_t h = client.open("\\\\?\\hid#served#{x}");
    ASSERT_NE(h, 0u);
    // Two requests without a read between: a read that does not wait finds
    // both replies, in order.
    for (uint8_t area : {0, 1}) {
        const Bytes f = requestFrame(DfuUsbCom::getGetVersionCmd(area));
        EXPECT_EQ(client.write(h, f.data(), f.size()), 65);
    }
    EXPECT_EQ(client.owedWrites(), 2u);
    uint8_t buf[64];
    for (uint8_t area : {0, 1}) {
        ASSERT_EQ(client.read(h, buf, sizeof buf, 0), 64);
        EXPECT_EQ(buf[1], DfuUsbCom::GET_VERSION_CMD);
        // Each version reply repeats the requested area in byte 2, which shows the order of the
        // replies.
        EXPECT_EQ(buf[2], area);
    }
    EXPECT_EQ(client.owedWrites(), 0u);
    // A close right after a write: the write reaches the device first.
    const Bytes f = requestFrame(DfuUsbCom::getConnectCmd());
    EXPECT_EQ(client.write(h, f.data(), f.size()), 65);
    // close waits for the posted connect, so the bus has counted all three frames.
    client.close(h);
    EXPECT_EQ(bus_.view(0).frames_total, 3u);
}

TEST_F(ServedBus, AWaitingReadDoesNotHoldUpAWriteOnTheHandle) {
    SimClient client(socket_);
    const uint32_t h = client.open("\\\\?\\hid#served#{x}");
    ASSERT_NE(h, 0u);
    const Bytes connect = requestFrame(DfuUsbCom::getConnectCmd());
    ASSERT_EQ(client.write(h, connect.data(), connect.size()), 65);
    uint8_t first[64] = {}, second[64] = {};
    // The reply to the write above, then a read that waits until the write
    // below is answered: held up behind it, the write would never go out.
    std::thread reader([&] {
        EXPECT_EQ(client.read(h, first, sizeof first, -1), 64);
        EXPECT_EQ(client.read(h, second, sizeof second, -1), 64);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Bytes version = requestFrame(DfuUsbCom::getGetVersionCmd(1));
    EXPECT_EQ(client.write(h, version.data(), version.size()), 65);
    reader.join();
    EXPECT_EQ(first[1], DfuUsbCom::CONNECT_CMD);
    EXPECT_EQ(second[1], DfuUsbCom::GET_VERSION_CMD);
}

struct RefusalCase {
    const char* label;
    bool device_leaves;  // else the frame does not fit the interface
    bool read_next;      // else a string request
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusedWrite : public ServedBus, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedWrite, FailsTheHandlesNextCallOnce) {
    const RefusalCase& c = GetParam();
    SimClient client(socket_);
    const uint32_t h = client.open("\\\\?\\hid#served#{x}");
    ASSERT_NE(h, 0u);
    const Bytes good = requestFrame(DfuUsbCom::getConnectCmd());
    const Bytes shortFrame(10, 0);
    // Unplugging before the write makes the bus refuse the frame. In the other cases a 10-byte
    // frame does not fit the 65-byte interface.
    if (c.device_leaves)
        bus_.unplug(0);
    const Bytes& sent = c.device_leaves ? good : shortFrame;
    // Queued: the refusal is not known yet.
    EXPECT_EQ(client.write(h, sent.data(), sent.size()), int(sent.size()));
    uint8_t buf[64];
    std::string text;
    // A read that waits forever still ends: the refusal fails it at once.
    if (c.read_next) {
        // The waiting read collects the refusal and fails at once instead of blocking.
        EXPECT_EQ(client.read(h, buf, sizeof buf, -1), -1);
    } else {
        EXPECT_FALSE(client.deviceString(h, 1, text));
    }
    // Reported once: a handle whose device stayed works again.
    EXPECT_EQ(client.deviceString(h, 1, text), !c.device_leaves);
    EXPECT_EQ(client.write(h, good.data(), good.size()), 65);
    EXPECT_EQ(client.read(h, buf, sizeof buf, c.device_leaves ? 0 : 5000),
              c.device_leaves ? -1 : 64);
}

INSTANTIATE_TEST_SUITE_P(SimClient, RefusedWrite,
                         ::testing::Values(RefusalCase{"device_left_then_read", true, true},
                                           RefusalCase{"device_left_then_string", true, false},
                                           RefusalCase{"frame_does_not_fit_then_read", false, true},
                                           RefusalCase{"frame_does_not_fit_then_string", false,
                                                       false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServedBus, UnreadWriteResultsStayBounded) {
    SimClient client(socket_);
    const uint32_t h = client.open("\\\\?\\hid#served#{x}");
    ASSERT_NE(h, 0u);
    // A request the device does not answer (command 0), and a refused frame
    // first: its result is read when the bound is reached.
    Bytes quiet(65, 0);
    quiet[1] = DfuUsbCom::REPORT_ID;
    const Bytes shortFrame(10, 0);
    // The refused short frame is the oldest owed result, followed by SIM_MAX_POSTED_WRITES-1 quiet
    // frames, which fill the bound.
    EXPECT_EQ(client.write(h, shortFrame.data(), shortFrame.size()), 10);
    for (size_t i = 1; i < SIM_MAX_POSTED_WRITES; ++i)
        ASSERT_EQ(client.write(h, quiet.data(), quiet.size()), 65) << i;
    EXPECT_EQ(client.owedWrites(), SIM_MAX_POSTED_WRITES);
    // At the bound this write collects the oldest result, which is the refusal, and fails. Its own
    // frame is not sent.
    EXPECT_EQ(client.write(h, quiet.data(), quiet.size()), -1);
    for (size_t i = 0; i < 3 * SIM_MAX_POSTED_WRITES; ++i) {
        // Byte 3 tags each frame with its loop index, so arrival order can be checked.
        quiet[3] = uint8_t(i);
        ASSERT_EQ(client.write(h, quiet.data(), quiet.size()), 65) << i;
        ASSERT_LE(client.owedWrites(), SIM_MAX_POSTED_WRITES);
    }
    std::string text;
    // A string request collects every owed result first, leaving none owed.
    EXPECT_TRUE(client.deviceString(h, 1, text));
    EXPECT_EQ(client.owedWrites(), 0u);
    // Every accepted frame arrived, in order.
    const SimDeviceView v = bus_.view(0);
    // Only the quiet frames arrived: SIM_MAX_POSTED_WRITES-1 before the failed write and
    // 3*SIM_MAX_POSTED_WRITES after it. The short frame and the failed write add none.
    ASSERT_EQ(v.frames_total, 3 * SIM_MAX_POSTED_WRITES + SIM_MAX_POSTED_WRITES - 1);
    for (size_t i = 0; i < 3 * SIM_MAX_POSTED_WRITES; ++i)
        EXPECT_EQ(v.frames[SIM_MAX_POSTED_WRITES - 1 + i][3], uint8_t(i)) << i;
}

}  // namespace
