// What the simulated hidapi calls on: the bus of this process, or (Linux)
// the bus of a keltodfu-sim reached over its socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_bus.h"

class SimHidBackend {
public:
    virtual ~SimHidBackend() = default;
    virtual bool enumerate(uint16_t vid, uint16_t pid, std::vector<SimInterfaceInfo>& out) = 0;
    // 0 when the open fails, with the system error number in `error`.
    virtual uint32_t open(const std::string& path, int* error = nullptr) = 0;
    virtual int write(uint32_t handle, const uint8_t* data, size_t len) = 0;
    virtual int read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs) = 0;
    virtual void close(uint32_t handle) = 0;
    virtual bool deviceString(uint32_t handle, int which, std::string& out) = 0;
};

// The bus of this process as a backend.
class SimLocalBackend : public SimHidBackend {
public:
    bool enumerate(uint16_t vid, uint16_t pid, std::vector<SimInterfaceInfo>& out) override {
        out = simBus().enumerate(vid, pid);
        return true;
    }
    uint32_t open(const std::string& path, int* error = nullptr) override {
        return simBus().open(path, 0, error);
    }
    int write(uint32_t handle, const uint8_t* data, size_t len) override {
        return simBus().write(handle, data, len);
    }
    int read(uint32_t handle, uint8_t* data, size_t len, int timeoutMs) override {
        return simBus().read(handle, data, len, timeoutMs);
    }
    void close(uint32_t handle) override { simBus().close(handle); }
    bool deviceString(uint32_t handle, int which, std::string& out) override {
        return simBus().deviceString(handle, which, out);
    }
};

// The backend of this process, chosen on first use (one file per platform).
SimHidBackend& simHidBackend();
