/*
 * Wraps another transport so that a stop takes effect between waits and within them. Once the
 * transport is abandoned, open is refused. read splits its timeout into waits of at most
 * READ_SLICE_MS and checks the flag before each one.
 */
#include "abandonable_transport.h"

#include <algorithm>
#include <chrono>

OpenResult AbandonableTransport::open(const std::string& path) {
    if (abandoned())
        return OpenResult{OpenError::DeviceRefused, "the run was stopped"};
    return inner_.open(path);
}

TransportReply AbandonableTransport::read(int timeoutMs, int count) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // An abandoned read reports a timeout with no data.
        if (abandoned())
            return TransportReply{Exchange::Timeout, {}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A 50 ms read runs slices of 20, 20 and about 10 ms. A 0 ms read makes a single 0 ms
        // read.
        const int slice = int(std::clamp<int64_t>(left, 0, READ_SLICE_MS));
        TransportReply r = inner_.read(slice, count);
        // A reply that is not a timeout returns at once. A timeout ends the read only when the
        // slice covered all the time that was left.
        if (r.status != Exchange::Timeout || left <= READ_SLICE_MS)
            return r;
    }
}
