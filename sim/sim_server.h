// keltodfu-sim's socket service: serves the simulated hidapi of client
// processes from one bus, one thread per connection, each connection's
// requests in order. A client's handles are closed when its last connection
// ends (the process exited); a finished connection's thread is joined at once.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sim_bus.h"

class SimServer {
public:
    explicit SimServer(SimBus& bus) : bus_(bus) {}
    ~SimServer() { stop(); }
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Listens on `socketPath` (which must not exist) and starts serving.
    bool start(const std::string& socketPath, std::string& error);
    // Stops accepting, serves the requests already sent (a client may have
    // written and exited), ends every connection, joins every thread, removes
    // the socket file. Harmless when not started.
    void stop();

    // One request body of the client known as `owner` (0 before its hello)
    // and its reply; false for a malformed request, which ends the connection.
    // `refused`: the connection's handles with a write refused since its last
    // request other than a write (see SIM_MAX_POSTED_WRITES).
    bool handle(const Bytes& request, Bytes& reply, int& owner,
                std::set<uint32_t>* refused = nullptr);

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> reading{false};  // waiting in the bus for a report
    };

    void acceptLoop();
    void serve(Connection& c);
    void reapFinished();
    // Waits up to `timeoutMs` until every connection ended or waits for a report.
    void waitQuiet(int timeoutMs);

    SimBus& bus_;
    std::string path_;
    int listen_fd_ = -1;
    // Wakes the accept loop: "r" to reap a finished connection, "x" to stop.
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::mutex m_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::map<int, int> owner_connections_;  // client pid -> live connections
};
