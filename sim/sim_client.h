// Client side of a keltodfu-sim bus: the simulated hidapi of a process that
// was started under keltodfu-sim forwards each call over the bus socket.
// Calls from several threads use separate connections, so a read that waits
// for a report never holds up a write.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bytes.h"
#include "sim_bus.h"

class SimClient {
public:
    explicit SimClient(std::string socketPath) : path_(std::move(socketPath)) {}
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    bool enumerate(uint16_t vid, uint16_t pid, std::vector<SimInterfaceInfo>& out);
    // 0 when the open fails, with the system error number in `error`.
    uint32_t open(const std::string& path, int* error = nullptr);
    int write(uint32_t handle, const uint8_t* data, size_t len);
    int read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs);
    void close(uint32_t handle);
    bool deviceString(uint32_t handle, int which, std::string& out);

private:
    // One request and its reply; false on a broken connection.
    bool call(const Bytes& request, Bytes& reply);
    int connectNew();

    const std::string path_;
    std::mutex m_;
    std::vector<int> idle_;  // connections owned by this client
};
