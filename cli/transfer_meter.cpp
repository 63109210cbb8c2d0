/*
 * Turns progress samples into the download text. sample keeps a sliding window of (time, bytes
 * sent) pairs, and rate divides the bytes gained by the time spanned from the window's oldest
 * sample to its newest. secondsLeft divides the bytes still to send by that rate, and text joins
 * all three.
 */
#include "transfer_meter.h"

#include "bytes.h"

std::string byteCountText(uint64_t bytes) {
    // Thresholds are powers of 1024: 1536 bytes gives "1.5 KiB" and 1048576 gives "1.00 MiB".
    if (bytes < 1024)
        return strFormat("%llu B", (unsigned long long)bytes);
    if (bytes < 1024ull * 1024)
        return strFormat("%.1f KiB", double(bytes) / 1024.0);
    return strFormat("%.2f MiB", double(bytes) / (1024.0 * 1024.0));
}

// Samples must come in rising `ms` order, because the window is trimmed from the front only.
void TransferMeter::sample(int64_t ms, uint64_t sent, uint64_t total) {
    total_ = total;
    samples_.push_back({ms, sent});
    // Keep one sample at or before the window's start, so that the rate
    // always spans the whole window once it is filled.
    while (samples_.size() > 2 && samples_[1].ms <= ms - WINDOW_MS)
        samples_.pop_front();
}

double TransferMeter::rate() const {
    if (samples_.size() < 2)
        return 0;
    const Sample& a = samples_.front();
    const Sample& b = samples_.back();
    if (b.ms <= a.ms || b.sent < a.sent)
        return 0;
    return double(b.sent - a.sent) * 1000.0 / double(b.ms - a.ms);
}

double TransferMeter::secondsLeft() const {
    const double r = rate();
    if (r <= 0 || samples_.empty())
        return -1;
    const uint64_t sent = samples_.back().sent;
    return sent >= total_ ? 0 : double(total_ - sent) / r;
}

std::string TransferMeter::text() const {
    if (samples_.empty())
        return {};
    std::string t = byteCountText(samples_.back().sent) + " / " + byteCountText(total_);
    const double r = rate();
    if (r > 0) {
        t += "  " + byteCountText(uint64_t(r)) + "/s";
        // Rounded to whole seconds: 75.6 s gives 76, printed as "1:16 left".
        const long long left = (long long)(secondsLeft() + 0.5);
        t += strFormat("  %lld:%02lld left", left / 60, left % 60);
    }
    return t;
}
