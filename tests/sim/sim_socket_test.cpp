// The bus served over a socket: wire checks and a client round trip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sim_bus.h"
#include "sim_client.h"
#include "sim_server.h"
#include "sim_wire.h"

namespace {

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

class ServedBus : public ::testing::Test {
protected:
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
        server_.stop();
        std::filesystem::remove_all(dir_);
    }

    int rawConnect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket_.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    std::string dir_, socket_;
    SimBus bus_{7};
    SimServer server_{bus_};
};

TEST_F(ServedBus, ClientEnumeratesOpensWritesAndReads) {
    SimClient client(socket_);
    std::vector<SimInterfaceInfo> list;
    ASSERT_TRUE(client.enumerate(0, 0, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "\\\\?\\hid#served#{x}");
    EXPECT_EQ(list[0].interface_number, 2);

    const uint32_t h = client.open(list[0].path);
    ASSERT_NE(h, 0u);
    Bytes frame(65, 0);
    frame[1] = 0x0A, frame[2] = 0x55;
    EXPECT_EQ(client.write(h, frame.data(), frame.size()), 65);
    uint8_t buf[8] = {};
    EXPECT_EQ(client.read(h, buf, sizeof buf, 5000), 8);
    EXPECT_EQ(buf[0], 0x0A);
    EXPECT_EQ(buf[1], 0x55);
    EXPECT_EQ(client.read(h, buf, sizeof buf, 0), 0);
    std::string product;
    EXPECT_TRUE(client.deviceString(h, 1, product));
    EXPECT_EQ(product, "DFU Receiver");
    client.close(h);
    EXPECT_EQ(client.write(h, frame.data(), frame.size()), -1);
    EXPECT_EQ(bus_.view(0).frames.size(), 1u);
}

TEST_F(ServedBus, MalformedMessagesEndOnlyThatConnection) {
    for (const Bytes& bad : {WireWriter().u8(uint8_t(SimOp::Enumerate)).body(),  // before hello
                             WireWriter().u8(uint8_t(SimOp::Hello)).body()}) {   // no pid
        int fd = rawConnect();
        ASSERT_TRUE(simSendMessage(fd, bad));
        Bytes reply;
        EXPECT_FALSE(simReceiveMessage(fd, reply));
        ::close(fd);
    }
    int fd = rawConnect();
    uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};  // length above the limit
    ASSERT_EQ(::send(fd, huge, 4, MSG_NOSIGNAL), 4);
    Bytes reply;
    EXPECT_FALSE(simReceiveMessage(fd, reply));
    ::close(fd);

    SimClient client(socket_);
    std::vector<SimInterfaceInfo> list;
    EXPECT_TRUE(client.enumerate(0, 0, list));
    EXPECT_EQ(list.size(), 1u);
}

}  // namespace
