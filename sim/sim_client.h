// Client side of a keltodfu-sim bus: the simulated hidapi of a process that
// was started under keltodfu-sim forwards each call over the bus socket.
// Calls from several threads use separate connections, so a read that waits
// for a report never holds up a write.
//
// A write returns once its message is on the connection, as hidapi's returns
// once the system has the report; its result is read with the reply of the
// connection's next other request (at most SIM_MAX_POSTED_WRITES are unread).
// Every call on a handle goes to the connection that holds the handle's
// unread write results, so the calls on one handle keep their order, and a
// write the bus refused (the device left) fails the handle's next call once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "sim_bus.h"
#include "sim_hid_backend.h"
#include "sim_wire.h"

class SimClient : public SimHidBackend {
public:
    explicit SimClient(std::string socketPath) : path_(std::move(socketPath)) {}
    ~SimClient() override;
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    bool enumerate(uint16_t vid, uint16_t pid, std::vector<SimInterfaceInfo>& out) override;
    // 0 when the open fails, with the system error number in `error`.
    uint32_t open(const std::string& path, int* error = nullptr) override;
    // The length once the report is queued; -1 when an earlier write on the
    // handle was refused or the connection broke.
    int write(uint32_t handle, const uint8_t* data, size_t len) override;
    int read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs) override;
    void close(uint32_t handle) override;
    bool deviceString(uint32_t handle, int which, std::string& out) override;

    // Unread write results over all connections (for tests).
    size_t owedWrites();
    // Sends a bus command (see sim_control.h); false with the bus's reason
    // in `answer`, or when the bus cannot be reached.
    bool control(const std::string& command, std::string& answer);

private:
    struct Connection {
        int fd = -1;
        bool busy = false;  // taken by one call; only that thread uses fd and in
        SimMessageReader in{SIM_POLLS_BEFORE_WAIT};
        std::deque<uint32_t> owed;  // the handle of each write whose result is unread
    };
    enum class CallResult { Ok, Broken, WriteRefused };

    // Takes the connection that holds `handle`'s unread results (waiting
    // while another call has it), else an idle one, else a new one; null
    // when none can be made. Handle 0: any connection.
    Connection* acquire(uint32_t handle);
    // Reads every owed result; false on a broken connection.
    bool collect(Connection& c);
    // Sends the request, reads the owed results, then the reply.
    bool exchange(Connection& c, const Bytes& request, Bytes& reply);
    bool takeRefusal(uint32_t handle);
    void release(Connection* c, bool broken);
    // One request and its reply, after the connection's owed results. With
    // `failOnRefusal`, a refused write on `handle` fails the call.
    // A handle this client did not open (or closed) fails at once.
    CallResult call(uint32_t handle, const Bytes& request, Bytes& reply, bool failOnRefusal = true);
    int connectNew(SimMessageReader& in);
    bool isOpen(uint32_t handle);

    const std::string path_;
    std::mutex m_;
    std::condition_variable released_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::map<uint32_t, Connection*> owed_on_;  // handle -> connection with its unread results
    std::set<uint32_t> refused_;               // handles with a refused write not yet reported
    std::set<uint32_t> open_;                  // handles opened and not yet closed by this client
};
