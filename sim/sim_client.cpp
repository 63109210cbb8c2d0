#include "sim_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim_wire.h"

SimClient::~SimClient() {
    for (int fd : idle_)
        ::close(fd);
}

int SimClient::connectNew() {
    sockaddr_un addr{};
    if (path_.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    Bytes reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !simSendMessage(fd, WireWriter().u8(uint8_t(SimOp::Hello)).i32(::getpid()).body()) ||
        !simReceiveMessage(fd, reply)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SimClient::call(const Bytes& request, Bytes& reply) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!idle_.empty()) {
            fd = idle_.back();
            idle_.pop_back();
        }
    }
    if (fd < 0)
        fd = connectNew();
    if (fd < 0)
        return false;
    if (!simSendMessage(fd, request) || !simReceiveMessage(fd, reply)) {
        ::close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_);
    idle_.push_back(fd);
    return true;
}

bool SimClient::enumerate(uint16_t vid, uint16_t pid, std::vector<SimInterfaceInfo>& out) {
    Bytes reply;
    if (!call(WireWriter().u8(uint8_t(SimOp::Enumerate)).u16(vid).u16(pid).body(), reply))
        return false;
    WireReader r(reply);
    const uint32_t count = r.u32();
    out.clear();
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        SimInterfaceInfo info;
        info.path = r.str();
        info.vid = r.u16();
        info.pid = r.u16();
        info.serial = r.str();
        info.manufacturer = r.str();
        info.product = r.str();
        info.release = r.u16();
        info.usage_page = r.u16();
        info.usage = r.u16();
        info.interface_number = r.i32();
        info.report_ids = r.u8() != 0;
        if (r.ok())
            out.push_back(std::move(info));
    }
    return r.ok();
}

uint32_t SimClient::open(const std::string& path, int* error) {
    if (error)
        *error = EIO;  // a broken connection to the bus
    Bytes reply;
    if (!call(WireWriter().u8(uint8_t(SimOp::Open)).str(path).body(), reply))
        return 0;
    WireReader r(reply);
    uint32_t h = r.u32();
    int32_t e = r.i32();
    if (!r.ok())
        return 0;
    if (error)
        *error = e;
    return h;
}

int SimClient::write(uint32_t handle, const uint8_t* data, size_t len) {
    Bytes reply;
    if (!call(WireWriter().u8(uint8_t(SimOp::Write)).u32(handle).bytes(data, len).body(), reply))
        return -1;
    WireReader r(reply);
    int32_t n = r.i32();
    return r.ok() ? n : -1;
}

int SimClient::read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs) {
    Bytes reply;
    const uint32_t want = uint32_t(std::min<size_t>(len, SIM_MAX_MESSAGE / 2));
    if (!call(WireWriter().u8(uint8_t(SimOp::Read)).u32(handle).u32(want).i32(timeoutMs).body(),
              reply))
        return -1;
    WireReader r(reply);
    int32_t n = r.i32();
    Bytes got = r.bytes();
    if (!r.ok())
        return -1;
    if (n <= 0)
        return n < 0 ? -1 : 0;
    // The server's count must match the bytes it sent and fit the buffer.
    if (size_t(n) != got.size() || got.size() > len)
        return -1;
    std::memcpy(data, got.data(), got.size());
    return n;
}

void SimClient::close(uint32_t handle) {
    Bytes reply;
    call(WireWriter().u8(uint8_t(SimOp::Close)).u32(handle).body(), reply);
}

bool SimClient::deviceString(uint32_t handle, int which, std::string& out) {
    Bytes reply;
    if (!call(WireWriter().u8(uint8_t(SimOp::String)).u32(handle).u8(uint8_t(which)).body(), reply))
        return false;
    WireReader r(reply);
    bool ok = r.u8() != 0;
    out = r.str();
    return r.ok() && ok;
}
