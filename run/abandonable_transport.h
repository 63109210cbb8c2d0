// The HID transport of one run, which its owner can abandon: once abandoned
// no interface is opened, and a pending read ends within one short slice
// instead of running to its limit. Writes are gated by the engine itself.
#pragma once

#include <atomic>

#include "engine/dfu_transport.h"

class AbandonableTransport : public DfuTransport {
public:
    explicit AbandonableTransport(DfuTransport& inner) : inner_(inner) {}

    // Any thread.
    void abandon() { abandoned_.store(true); }
    bool abandoned() const { return abandoned_.load(); }

    int findDevices() override { return inner_.findDevices(); }
    int deviceCount() const override { return inner_.deviceCount(); }
    std::string deviceName(int index) const override { return inner_.deviceName(index); }
    std::string devicePath(int index) const override { return inner_.devicePath(index); }
    std::string deviceSerial(int index) const override { return inner_.deviceSerial(index); }
    DeviceIdentity deviceIdentity(int index) const override { return inner_.deviceIdentity(index); }
    int snapshotDevices(const std::string& excludePath) override {
        return inner_.snapshotDevices(excludePath);
    }
    int findNewDevices() override { return inner_.findNewDevices(); }
    bool isPresent(const std::string& path) override { return inner_.isPresent(path); }
    std::string layerProblem() override { return inner_.layerProblem(); }
    OpenResult open(const std::string& path) override;
    void close() override { inner_.close(); }
    bool send(const Bytes& request) override { return !abandoned() && inner_.send(request); }
    TransportReply read(int timeoutMs, int count) override;

    // Longest single wait inside a read, so an abandoned run ends quickly.
    static constexpr int READ_SLICE_MS = 20;

private:
    DfuTransport& inner_;
    std::atomic<bool> abandoned_{false};
};
