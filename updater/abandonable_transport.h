// The HID transport of one updater run, which the window thread can abandon:
// once abandon() returns no further report is written, and a pending read
// ends within one short slice instead of running to its limit.
#pragma once

#include <atomic>
#include <mutex>

#include "engine/dfu_transport.h"

class AbandonableTransport : public DfuTransport {
public:
    explicit AbandonableTransport(DfuTransport& inner) : inner_(inner) {}

    // Window thread. Waits only for a write already under way.
    void abandon();
    bool abandoned() const { return abandoned_.load(); }

    int findDevices() override { return inner_.findDevices(); }
    int deviceCount() const override { return inner_.deviceCount(); }
    std::string deviceName(int index) const override { return inner_.deviceName(index); }
    std::string devicePath(int index) const override { return inner_.devicePath(index); }
    int snapshotDevices(const std::string& excludePath) override {
        return inner_.snapshotDevices(excludePath);
    }
    int findNewDevices() override { return inner_.findNewDevices(); }
    OpenResult open(const std::string& path) override;
    void close() override { inner_.close(); }
    bool send(const Bytes& request) override;
    TransportReply read(int timeoutMs, int count) override;

    // Longest single wait inside a read, so an abandoned run ends quickly.
    static constexpr int READ_SLICE_MS = 20;

private:
    DfuTransport& inner_;
    std::mutex send_gate_;  // held only while one request is written
    std::atomic<bool> abandoned_{false};
};
