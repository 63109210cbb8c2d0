// keltodfu-sim's socket service: serves the simulated hidapi of client
// processes from one bus, one thread per connection. A client's handles are
// closed when its last connection ends (the process exited).
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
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
    // Stops accepting, ends every connection, joins every thread, removes
    // the socket file. Harmless when not started.
    void stop();

    // One request body of the client known as `owner` (0 before its hello)
    // and its reply; false for a malformed request, which ends the connection.
    bool handle(const Bytes& request, Bytes& reply, int& owner);

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& c);
    void reapFinished();

    SimBus& bus_;
    std::string path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};  // wakes the accept loop on stop
    std::thread acceptor_;
    std::mutex m_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::map<int, int> owner_connections_;  // client pid -> live connections
};
