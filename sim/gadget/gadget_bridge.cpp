#include "gadget_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kSliceMs = 10;   // how often the threads look at the stop flag and the model
constexpr int kDrainMs = 200;  // a last reply's time to reach the host before the unbind

// Waits until the last report written to `fd` went out (f_hid allows one in
// flight) or `ms` passed.
void drain(int fd, int ms) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, ms);
}

}  // namespace

GadgetBridge::GadgetBridge(SimBus& bus, int device, ConfigfsGadget& gadget, std::string udc,
                           bool collection)
    : bus_(bus), device_(device), gadget_(gadget), udc_(std::move(udc)), collection_(collection) {}

void GadgetBridge::start() {
    thread_ = std::thread([this] { run(); });
}

void GadgetBridge::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    std::string ignored;
    gadget_.unbind(ignored);
}

std::string GadgetBridge::error() const {
    std::lock_guard<std::mutex> lock(m_);
    return error_;
}

void GadgetBridge::fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_);
    if (error_.empty())
        error_ = what;
    stop_ = true;
}

void GadgetBridge::run() {
    while (!stop_) {
        if (!bus_.present(device_)) {
            // Off the bus: restarting (back after its delay) or gone for good.
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
            continue;
        }
        serve();
    }
}

void GadgetBridge::serve() {
    std::string error;
    if (!gadget_.bind(udc_, error))
        return fail(error);
    const std::string node = gadget_.vendorNode();
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open " + node + ": " + std::strerror(errno));
    const uint32_t handle = bus_.open(bus_.view(device_).path, -1 - device_);
    std::thread replies;
    if (handle != 0)
        replies = std::thread([&] { carryReplies(fd, handle); });
    // Output reports from the host, as hidapi would have written them: a
    // numbered report whole, an unnumbered one behind the 0 that says so.
    uint8_t frame[SimDevice::REPORT_LEN + 1];
    while (!stop_ && handle != 0 && bus_.present(device_)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0 || !(p.revents & POLLIN))
            continue;
        uint8_t* into = collection_ ? frame : frame + 1;
        frame[0] = 0;
        const ssize_t n = ::read(fd, into, SimDevice::REPORT_LEN);
        if (n > 0)
            bus_.write(handle, frame, size_t(n) + (collection_ ? 0 : 1));
    }
    if (replies.joinable())
        replies.join();
    drain(fd, kDrainMs);
    if (handle != 0)
        bus_.close(handle);
    ::close(fd);
    if (!gadget_.unbind(error))
        fail(error);
}

void GadgetBridge::carryReplies(int fd, uint32_t handle) {
    uint8_t report[SimDevice::REPORT_LEN];
    while (!stop_) {
        const int n = bus_.read(handle, report, sizeof report, kSliceMs);
        if (n < 0)
            return;  // the model left the bus
        if (n == 0)
            continue;
        // One report in flight at a time: wait for the previous one's turn.
        for (;;) {
            if (::write(fd, report, size_t(n)) == n)
                break;
            if (errno != EAGAIN && errno != EINTR)
                return;
            if (stop_)
                return;
            drain(fd, kSliceMs);
        }
    }
}
