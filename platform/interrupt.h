// Ctrl-C and termination requests to a console program. While a guard lives,
// each request calls its handler instead of ending the program. The handler
// may only store to lock-free atomics: on Linux it runs as a signal handler
// (SIGINT, SIGTERM), on Windows on a thread that the console starts.
#pragma once

namespace platform {

class InterruptGuard {
public:
    explicit InterruptGuard(void (*handler)());
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*previous_)();
};

}  // namespace platform
