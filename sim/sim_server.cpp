/*
 * Runs a Unix-socket service that shares one SimBus with client processes. start binds and
 * listens, then one acceptor thread polls the listening socket and a wake pipe and starts a
 * serving thread for each accepted connection. Each serving thread reads framed requests with
 * SimMessageReader, answers them through handle, and queues write results so they leave only with
 * the next reply to another kind of request. The mutex m_ guards the connection list and the
 * per-pid connection counts that the acceptor and serving threads share. A finished thread writes
 * "r" to the pipe so the acceptor reaps it, and stop writes "x" before draining, shutting down and
 * joining everything.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "sim_control.h"
#include "sim_wire.h"

bool SimServer::start(const std::string& socketPath, std::string& error) {
    sockaddr_un addr{};
    // sun_path also needs room for the terminating null copied below, so a path exactly as long as
    // sun_path is refused.
    if (socketPath.size() >= sizeof addr.sun_path) {
        error = "socket path too long";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The calls short-circuit, so the errno reported belongs to the first call that failed.
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot listen on ") + socketPath + ": " + std::strerror(errno);
        if (listen_fd_ >= 0)
            ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    path_ = socketPath;
    // The thread captures this, so the server must outlive it; stop joins it.
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void SimServer::stop() {
    if (listen_fd_ < 0)
        return;
    // Writing "x" makes acceptLoop return. If the write fails, the shutdown makes poll report the
    // listening socket without POLLIN, which also ends the loop.
    if (::write(wake_[1], "x", 1) < 0) {
        // The acceptor also ends when the listening socket is shut down.
        ::shutdown(listen_fd_, SHUT_RDWR);
    }
    // After this join no connection is added or reaped, so only this thread changes connections_
    // from here on.
    acceptor_.join();
    // Requests already sent are served: a client may have written and
    // exited without waiting for the results.
    {
        std::lock_guard<std::mutex> lock(m_);
        // SHUT_RD lets each serving thread end once it has handled what it can still read, rather
        // than wait for a client that may be gone.
        for (auto& c : connections_)
            ::shutdown(c->fd, SHUT_RD);
    }
    // Waits up to 2000 ms for each thread to finish or to sit in a bus read. A thread in a read
    // may block until bus_.shutdown below.
    waitQuiet(2000);
    bus_.shutdown();  // wakes reads that wait for reports
    {
        std::lock_guard<std::mutex> lock(m_);
        // SHUT_RDWR fails any send or receive still pending, so each serving thread leaves its
        // loop and the joins below return.
        for (auto& c : connections_)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    // No lock is needed here: the acceptor is joined, and serving threads never touch
    // connections_.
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

// Polls every 2 ms. A connection counts as quiet when its thread has finished or is handling a
// Read.
void SimServer::waitQuiet(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_);
            bool quiet = true;
            for (auto& c : connections_)
                quiet = quiet && (c->done || c->reading);
            if (quiet)
                return;
        }
        if (std::chrono::steady_clock::now() >= end)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The caller holds m_. done is set near the end of serve, so the join waits at most for that
// thread's last wake-up write.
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

// Input on the pipe is handled before new connections, so a stop request takes effect even while
// clients are still connecting.
void SimServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents) {
            char wake[64];
            const ssize_t n = ::read(wake_[0], wake, sizeof wake);
            // A zero read (write end closed) or a real error ends the loop. EAGAIN or EINTR on the
            // nonblocking pipe falls through to a reap.
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                return;
            // One read drains up to 64 wake bytes, and any "x" among them stops the loop; for
            // example, "rrx" returns.
            if (n > 0 && std::memchr(wake, 'x', size_t(n)))
                return;
            std::lock_guard<std::mutex> lock(m_);
            reapFinished();
            continue;
        }
        // An error or hang-up on the listening socket without POLLIN, as after the shutdown in
        // stop, ends the loop.
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents)
                return;
            continue;
        }
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is dropped, and the loop polls again.
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_);
        reapFinished();
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // The list owns the Connection. The thread gets a raw pointer, which stays valid because
        // an entry is erased only after its thread is joined.
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        // The thread is stored while m_ is held, so reapFinished, which also takes m_, never joins
        // a thread that is not yet assigned.
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

void SimServer::serve(Connection& c) {
    // Stays 0 until a Hello, and handle refuses every other request until then.
    int owner = 0;
    std::set<uint32_t> refused;
    SimMessageReader in(SIM_POLLS_BEFORE_WAIT);
    Bytes request, reply, out;
    // Write results wait for the client's next other request (see
    // SIM_MAX_POSTED_WRITES); all replies due go out in one send before this
    // thread waits for the next request.
    bool replyDue = false;
    // An empty out counts as success. out is cleared even when the send fails, and the caller
    // stops on that failure.
    auto flush = [&] {
        const bool sent = out.empty() || simSendBytes(c.fd, out);
        out.clear();
        replyDue = false;
        return sent;
    };
    for (;;) {
        // Replies are sent once a reply is owed and no further whole request is buffered, or once
        // 64 KiB have piled up. For example, ten writes and a read taken in one receive produce
        // one send of eleven replies.
        const bool due = (replyDue && !in.hasMessage()) || out.size() >= 64 * 1024;
        if (due && !flush())
            break;
        if (!in.next(c.fd, request))
            break;
        const auto op = request.empty() ? SimOp(0) : SimOp(request[0]);
        reply.clear();
        // Marks this thread as quiet for waitQuiet while the bus may block waiting for a report.
        c.reading = op == SimOp::Read;
        const bool ok = handle(request, reply, owner, &refused);
        c.reading = false;
        if (!ok || !simAppendMessage(out, reply))
            break;
        // Write results stay queued without setting replyDue, so they go out ahead of the next
        // reply to another kind of request, in the order the client reads them.
        if (op != SimOp::Write) {
            replyDue = true;
            refused.clear();  // the client learns of them with this reply
        }
    }
    flush();
    if (owner != 0) {
        bool last;
        {
            std::lock_guard<std::mutex> lock(m_);
            // Only the pid's last live connection closes its handles, so a process with several
            // connections keeps them until all of them end.
            last = --owner_connections_[owner] == 0;
            if (last)
                owner_connections_.erase(owner);
        }
        if (last)
            bus_.closeOwnedBy(owner);
    }
    // The peer sees the end now; the descriptor is closed when reaped.
    ::shutdown(c.fd, SHUT_RDWR);
    // Set after the owner cleanup, so a reaper that sees it joins a thread that has only its
    // wake-up write left.
    c.done = true;
    // A full pipe already holds a wake-up.
    if (::write(wake_[1], "r", 1) < 0) {
    }
}

// Decodes with WireReader, which returns zeros and clears ok() on short input, and builds the
// reply with WireWriter.
bool SimServer::handle(const Bytes& request, Bytes& reply, int& owner,
                       std::set<uint32_t>* refused) {
    WireReader r(request);
    WireWriter w;
    const auto op = SimOp(r.u8());
    if (op != SimOp::Hello && owner == 0)
        return false;  // a client says who it is first
    switch (op) {
        case SimOp::Hello: {
            int pid = r.i32();
            // A second Hello on one connection or a pid that is not positive is malformed. Each
            // accepted Hello adds one to the pid's count, and serve takes it back when the
            // connection ends.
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
                w.i32(i.interface_number).u8(i.report_ids ? 1 : 0).str(i.port);
            }
            break;
        }
        case SimOp::Open: {
            std::string path = r.str();
            if (!r.ok())
                return false;
            int error = 0;
            // The reply is the handle from bus_.open, then the error code it filled in, which
            // starts at 0.
            w.u32(bus_.open(path, owner, &error)).i32(error);
            break;
        }
        case SimOp::Write: {
            uint32_t h = r.u32();
            Bytes data = r.bytes();
            if (!r.ok())
                return false;
            // An empty write gets -1 without reaching the bus and is recorded as refused, like a
            // failure from the bus.
            const int n = data.empty() ? -1 : bus_.write(h, data.data(), data.size());
            // Bounded: a client that writes to many dead handles without
            // another request loses only the early failure of the later ones.
            if (n < 0 && refused && refused->size() < 256)
                refused->insert(h);
            w.i32(n);
            break;
        }
        case SimOp::Read: {
            uint32_t h = r.u32(), len = r.u32();
            int32_t timeout = r.i32();
            // The reply must fit a message; reports are 64 bytes anyway.
            if (!r.ok() || len > SIM_MAX_MESSAGE / 2)
                return false;
            // A refused write fails the read at once: its client sees the
            // refusal only with this reply, and the read might wait forever.
            if (refused && refused->count(h)) {
                // The reply has the same shape as a normal Read reply: -1 and no bytes.
                w.i32(-1).bytes(Bytes{});
                break;
            }
            Bytes buf(len);
            // A zero length skips the bus and replies 0 with no bytes. A negative result from the
            // bus is sent as it is, with an empty payload.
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
        // The reply is empty. Its effect comes in serve, where any reply other than a write's
        // flushes the queued write results ahead of it.
        case SimOp::Sync:
            break;
        case SimOp::Control: {
            const std::string command = r.str();
            if (!r.ok())
                return false;
            std::string answer;
            const bool ok = runSimControl(bus_, command, answer);
            w.u8(ok ? 1 : 0).str(answer);
            break;
        }
        case SimOp::String: {
            uint32_t h = r.u32();
            uint8_t which = r.u8();
            if (!r.ok())
                return false;
            std::string text;
            // A handle with a refused write answers not ok with empty text, without asking the
            // bus.
            bool ok = !(refused && refused->count(h)) && bus_.deviceString(h, which, text);
            w.u8(ok).str(text);
            break;
        }
        default:
            return false;
    }
    // When handle returns false, reply is never assigned here.
    reply = w.body();
    return true;
}
