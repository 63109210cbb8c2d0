/*
 * Forwards each simulated hidapi call over Unix-socket connections to a keltodfu-sim bus, one
 * request and one reply per call. acquire picks the connection for a call (the one owing the
 * handle's write results, else an idle one, else a new one from connectNew), exchange sends the
 * request and, through collect, reads the owed write results before the reply, and release returns
 * the connection or discards it. Writes are posted without waiting: the handle joins the
 * connection's owed queue and owed_on_, and a refusal read later lands in refused_, where
 * takeRefusal turns it into one failed call. m_ guards the connection list, owed_on_, refused_ and
 * open_, and released_ wakes calls waiting for a busy connection.
 */
#include "sim_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim_wire.h"

// Closes every connection's socket, busy or not, without reading the write results it still owes.
SimClient::~SimClient() {
    for (auto& c : connections_)
        ::close(c->fd);
}

// Greets the bus with Hello and the process id; only the arrival of a reply is checked, not its
// content. Returns -1 on any failure, closing the socket once it exists.
int SimClient::connectNew(SimMessageReader& in) {
    sockaddr_un addr{};
    // The path and its terminating null must both fit in sun_path, so a path exactly as long as
    // sun_path is rejected too.
    if (path_.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    // size() + 1 copies the terminating null as well.
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // SOCK_CLOEXEC keeps the socket out of programs this process executes.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    Bytes reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !simSendMessage(fd, WireWriter().u8(uint8_t(SimOp::Hello)).i32(::getpid()).body()) ||
        !in.next(fd, reply)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

SimClient::Connection* SimClient::acquire(uint32_t handle) {
    std::unique_lock<std::mutex> lock(m_);
    // A handle with owed results must use the connection that holds them, to keep its calls in
    // order. While that connection is busy, the loop waits and checks again, because collect or
    // release may have removed the entry in the meantime.
    for (;;) {
        if (handle != 0) {
            auto it = owed_on_.find(handle);
            if (it != owed_on_.end()) {
                if (!it->second->busy) {
                    it->second->busy = true;
                    return it->second;
                }
                released_.wait(lock);
                continue;
            }
        }
        // An idle connection, preferably one with nothing to read first.
        Connection* idle = nullptr;
        // Prefers a connection that owes nothing, so the call does not first read other handles'
        // results. For example, with idle A owing two results and idle B owing none, B is taken.
        for (auto& c : connections_) {
            if (!c->busy && (!idle || (c->owed.empty() && !idle->owed.empty())))
                idle = c.get();
        }
        if (idle) {
            idle->busy = true;
            return idle;
        }
        break;
    }
    // The connect runs unlocked so it holds up no other call. The new connection is already busy
    // when it joins the list, so no other thread takes it.
    lock.unlock();
    auto c = std::make_unique<Connection>();
    c->busy = true;
    c->fd = connectNew(c->in);
    // On failure the unique_ptr frees the unlisted Connection.
    if (c->fd < 0)
        return nullptr;
    lock.lock();
    connections_.push_back(std::move(c));
    return connections_.back().get();
}

bool SimClient::collect(Connection& c) {
    // Only the thread that took the connection changes `owed`, so it reads
    // it unlocked; others look at it only while the connection is idle.
    const size_t n = c.owed.size();
    std::vector<uint32_t> refused;
    Bytes reply;
    size_t got = 0;
    // Reads one result per owed write, in order. A negative result or an unreadable reply marks
    // that write's handle as refused. A broken read stops the loop with got < n.
    for (; got < n; ++got) {
        if (!c.in.next(c.fd, reply))
            break;
        WireReader r(reply);
        const int32_t result = r.i32();
        if (!r.ok() || result < 0)
            refused.push_back(c.owed[got]);
    }
    std::lock_guard<std::mutex> lock(m_);
    refused_.insert(refused.begin(), refused.end());
    // Pops only the results actually read. The handle's owed_on_ entry is dropped only when it
    // points here and no later write of that handle is still owed. For example, with owed [5,7,5]
    // and got 2: 5 still has a write owed, so it keeps its entry, while 7's entry is erased.
    for (size_t i = 0; i < got; ++i) {
        const uint32_t h = c.owed.front();
        c.owed.pop_front();
        auto it = owed_on_.find(h);
        if (it != owed_on_.end() && it->second == &c &&
            std::find(c.owed.begin(), c.owed.end(), h) == c.owed.end())
            owed_on_.erase(it);
    }
    // A write waiting for this connection may now take another one, rather
    // than wait for the read that follows.
    if (got > 0)
        released_.notify_all();
    return got == n;
}

bool SimClient::exchange(Connection& c, const Bytes& request, Bytes& reply) {
    // The request goes out first: the server sends the results of earlier
    // writes with its reply, in order.
    return simSendMessage(c.fd, request) && collect(c) && c.in.next(c.fd, reply);
}

bool SimClient::takeRefusal(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_);
    // Erasing the refusal means each refused write fails only one call.
    return refused_.erase(handle) > 0;
}

void SimClient::release(Connection* c, bool broken) {
    std::lock_guard<std::mutex> lock(m_);
    // Results lost on a broken connection become refusals, so each affected handle's next call
    // fails. remove_if then destroys the Connection, which leaves `c` dangling.
    if (broken) {
        // Writes whose results are lost may not have reached the bus.
        refused_.insert(c->owed.begin(), c->owed.end());
        for (auto it = owed_on_.begin(); it != owed_on_.end();)
            it = it->second == c ? owed_on_.erase(it) : std::next(it);
        ::close(c->fd);
        connections_.remove_if([c](const std::unique_ptr<Connection>& p) { return p.get() == c; });
    } else {
        c->busy = false;
    }
    // Wakes calls waiting in acquire, whether the connection was freed or removed.
    released_.notify_all();
}

SimClient::CallResult SimClient::call(uint32_t handle, const Bytes& request, Bytes& reply,
                                      bool failOnRefusal) {
    // A handle this client never opened, or has already closed, fails without touching the bus.
    if (handle != 0 && !isOpen(handle))
        return CallResult::WriteRefused;
    Connection* c = acquire(handle);
    if (!c)
        return CallResult::Broken;
    // A refusal read with an earlier reply fails the call unsent.
    if (handle != 0 && failOnRefusal && takeRefusal(handle)) {
        release(c, false);
        return CallResult::WriteRefused;
    }
    if (!exchange(*c, request, reply)) {
        release(c, true);
        return CallResult::Broken;
    }
    // A refusal read during this exchange is consumed even without failOnRefusal. With
    // failOnRefusal, the call reports WriteRefused although its reply arrived.
    const bool refused = handle != 0 && takeRefusal(handle);
    release(c, false);
    return refused && failOnRefusal ? CallResult::WriteRefused : CallResult::Ok;
}

bool SimClient::isOpen(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_);
    return open_.count(handle) > 0;
}

size_t SimClient::owedWrites() {
    std::lock_guard<std::mutex> lock(m_);
    size_t n = 0;
    for (auto& c : connections_)
        n += c->owed.size();
    return n;
}

bool SimClient::enumerate(uint16_t vid, uint16_t pid, std::vector<SimInterfaceInfo>& out) {
    Bytes reply;
    if (call(0, WireWriter().u8(uint8_t(SimOp::Enumerate)).u16(vid).u16(pid).body(), reply) !=
        CallResult::Ok)
        return false;
    WireReader r(reply);
    // Fields are read in the server's order. Only a fully read entry is kept; a truncated reply
    // returns false, leaving the entries read before it in `out`.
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
        info.port = r.str();
        if (r.ok())
            out.push_back(std::move(info));
    }
    return r.ok();
}

uint32_t SimClient::open(const std::string& path, int* error) {
    // Preset to EIO, so any failure before the reply is parsed reports that error; the bus's own
    // number replaces it only after a successful parse.
    if (error)
        *error = EIO;  // a broken connection to the bus
    Bytes reply;
    if (call(0, WireWriter().u8(uint8_t(SimOp::Open)).str(path).body(), reply) != CallResult::Ok)
        return 0;
    WireReader r(reply);
    uint32_t h = r.u32();
    int32_t e = r.i32();
    if (!r.ok())
        return 0;
    if (error)
        *error = e;
    // Recording the handle in open_ is what lets later calls on it pass isOpen.
    if (h != 0) {
        std::lock_guard<std::mutex> lock(m_);
        open_.insert(h);
    }
    return h;
}

int SimClient::write(uint32_t handle, const uint8_t* data, size_t len) {
    // Rejects empty reports and reports over half of SIM_MAX_MESSAGE before any connection is
    // taken.
    if (len == 0 || len > SIM_MAX_MESSAGE / 2 || !isOpen(handle))
        return -1;
    Connection* c = acquire(handle);
    if (!c)
        return -1;
    // At the bound the results are read with a request of their own.
    Bytes reply;
    // Once SIM_MAX_POSTED_WRITES results are owed, a Sync request reads them all, which keeps the
    // unread count bounded.
    if (c->owed.size() >= SIM_MAX_POSTED_WRITES &&
        !exchange(*c, WireWriter().u8(uint8_t(SimOp::Sync)).body(), reply)) {
        release(c, true);
        return -1;
    }
    if (takeRefusal(handle)) {
        release(c, false);
        return -1;
    }
    // Posted without waiting for its result. The handle is queued on owed, and owed_on_ points it
    // at this connection, so the handle's next calls follow this write here.
    if (!simSendMessage(
            c->fd, WireWriter().u8(uint8_t(SimOp::Write)).u32(handle).bytes(data, len).body())) {
        release(c, true);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        c->owed.push_back(handle);
        owed_on_[handle] = c;
    }
    release(c, false);
    return int(len);
}

int SimClient::read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs) {
    Bytes reply;
    // The request asks for at most half of SIM_MAX_MESSAGE, whatever len is.
    const uint32_t want = uint32_t(std::min<size_t>(len, SIM_MAX_MESSAGE / 2));
    if (call(handle,
             WireWriter().u8(uint8_t(SimOp::Read)).u32(handle).u32(want).i32(timeoutMs).body(),
             reply) != CallResult::Ok)
        return -1;
    WireReader r(reply);
    int32_t n = r.i32();
    Bytes got = r.bytes();
    if (!r.ok())
        return -1;
    // 0 means a timeout and a negative count means a dead handle; both skip the byte checks.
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
    // On the connection of the handle's writes, after them: every write
    // reaches the bus before the close.
    call(handle, WireWriter().u8(uint8_t(SimOp::Close)).u32(handle).body(), reply, false);
    std::lock_guard<std::mutex> lock(m_);
    // The handle leaves open_ even when the call broke, so later calls on it fail at once.
    open_.erase(handle);
}

bool SimClient::control(const std::string& command, std::string& answer) {
    Bytes reply;
    if (call(0, WireWriter().u8(uint8_t(SimOp::Control)).str(command).body(), reply, false) !=
        CallResult::Ok) {
        // Every failure of the call, broken or not, gets this same answer.
        answer = "the bus at " + path_ + " cannot be reached";
        return false;
    }
    WireReader r(reply);
    const bool ok = r.u8() != 0;
    answer = r.str();
    return r.ok() && ok;
}

bool SimClient::deviceString(uint32_t handle, int which, std::string& out) {
    Bytes reply;
    if (call(handle, WireWriter().u8(uint8_t(SimOp::String)).u32(handle).u8(uint8_t(which)).body(),
             reply) != CallResult::Ok)
        return false;
    WireReader r(reply);
    bool ok = r.u8() != 0;
    out = r.str();
    return r.ok() && ok;
}
