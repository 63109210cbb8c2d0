// How far and how fast a download goes, for a person reading a terminal:
// bytes sent of the total, the rate over the last seconds and the time left.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

// "512 B", "12.5 KiB", "3.20 MiB".
std::string byteCountText(uint64_t bytes);

class TransferMeter {
public:
    // A progress sample: `ms` since the run began, bytes sent of `total`.
    void sample(int64_t ms, uint64_t sent, uint64_t total);
    bool started() const { return total_ > 0; }
    // Bytes per second over the last samples (up to WINDOW_MS); 0 before two samples.
    double rate() const;
    // Seconds left at that rate; negative when unknown.
    double secondsLeft() const;
    // "118.0 KiB / 500.1 KiB  23.4 KiB/s  0:16 left"
    std::string text() const;

    static constexpr int64_t WINDOW_MS = 2000;

private:
    struct Sample {
        int64_t ms;
        uint64_t sent;
    };
    std::deque<Sample> samples_;
    uint64_t total_ = 0;
};
