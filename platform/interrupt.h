// Ctrl-C and termination requests of a console program: while a guard
// lives they only raise a flag, which the program polls and turns into an
// orderly stop, instead of ending the process.
#pragma once

namespace platform {

class InterruptGuard {
public:
    InterruptGuard();   // lowers the flag and takes the requests over
    ~InterruptGuard();  // gives them back as they were
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Any thread: a request came since the guard was made.
    static bool raised();
};

}  // namespace platform
