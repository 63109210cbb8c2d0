#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "sim_wire.h"

bool SimServer::start(const std::string& socketPath, std::string& error) {
    sockaddr_un addr{};
    if (socketPath.size() >= sizeof addr.sun_path) {
        error = "socket path too long";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        error = std::string("cannot listen on ") + socketPath + ": " + std::strerror(errno);
        if (listen_fd_ >= 0)
            ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    path_ = socketPath;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void SimServer::stop() {
    if (listen_fd_ < 0)
        return;
    if (::write(wake_[1], "x", 1) < 0) {
        // The acceptor also ends when the listening socket is shut down.
        ::shutdown(listen_fd_, SHUT_RDWR);
    }
    acceptor_.join();
    bus_.shutdown();  // wakes reads that wait for reports
    {
        std::lock_guard<std::mutex> lock(m_);
        for (auto& c : connections_)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& c : connections_) {
        c->thread.join();
        ::close(c->fd);
    }
    connections_.clear();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listen_fd_ = -1;
    ::unlink(path_.c_str());
}

void SimServer::reapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            ::close((*it)->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void SimServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents)
                return;
            continue;
        }
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_);
        reapFinished();
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

void SimServer::serve(Connection& c) {
    int owner = 0;
    Bytes request, reply;
    while (simReceiveMessage(c.fd, request)) {
        reply.clear();
        if (!handle(request, reply, owner) || !simSendMessage(c.fd, reply))
            break;
    }
    if (owner != 0) {
        bool last;
        {
            std::lock_guard<std::mutex> lock(m_);
            last = --owner_connections_[owner] == 0;
            if (last)
                owner_connections_.erase(owner);
        }
        if (last)
            bus_.closeOwnedBy(owner);
    }
    // The peer sees the end now; the descriptor is closed when reaped.
    ::shutdown(c.fd, SHUT_RDWR);
    c.done = true;
}

bool SimServer::handle(const Bytes& request, Bytes& reply, int& owner) {
    WireReader r(request);
    WireWriter w;
    const auto op = SimOp(r.u8());
    if (op != SimOp::Hello && owner == 0)
        return false;  // a client says who it is first
    switch (op) {
        case SimOp::Hello: {
            int pid = r.i32();
            if (!r.ok() || pid <= 0 || owner != 0)
                return false;
            owner = pid;
            std::lock_guard<std::mutex> lock(m_);
            ++owner_connections_[owner];
            break;
        }
        case SimOp::Enumerate: {
            uint16_t vid = r.u16(), pid = r.u16();
            if (!r.ok())
                return false;
            auto list = bus_.enumerate(vid, pid);
            w.u32(uint32_t(list.size()));
            for (const SimInterfaceInfo& i : list) {
                w.str(i.path).u16(i.vid).u16(i.pid).str(i.serial).str(i.manufacturer);
                w.str(i.product).u16(i.release).u16(i.usage_page).u16(i.usage);
                w.i32(i.interface_number).u8(i.report_ids ? 1 : 0);
            }
            break;
        }
        case SimOp::Open: {
            std::string path = r.str();
            if (!r.ok())
                return false;
            int error = 0;
            w.u32(bus_.open(path, owner, &error)).i32(error);
            break;
        }
        case SimOp::Write: {
            uint32_t h = r.u32();
            Bytes data = r.bytes();
            if (!r.ok())
                return false;
            w.i32(data.empty() ? -1 : bus_.write(h, data.data(), data.size()));
            break;
        }
        case SimOp::Read: {
            uint32_t h = r.u32(), len = r.u32();
            int32_t timeout = r.i32();
            // The reply must fit a message; reports are 64 bytes anyway.
            if (!r.ok() || len > SIM_MAX_MESSAGE / 2)
                return false;
            Bytes buf(len);
            int n = len == 0 ? 0 : bus_.read(h, buf.data(), len, timeout);
            buf.resize(n > 0 ? size_t(n) : 0);
            w.i32(n).bytes(buf);
            break;
        }
        case SimOp::Close: {
            uint32_t h = r.u32();
            if (!r.ok())
                return false;
            bus_.close(h);
            break;
        }
        case SimOp::String: {
            uint32_t h = r.u32();
            uint8_t which = r.u8();
            if (!r.ok())
                return false;
            std::string text;
            bool ok = bus_.deviceString(h, which, text);
            w.u8(ok).str(text);
            break;
        }
        default:
            return false;
    }
    reply = w.body();
    return true;
}
