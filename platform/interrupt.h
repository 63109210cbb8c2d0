// Ctrl-C, termination and hang-up requests of a console program: while a
// guard lives they only raise a flag, which the program polls and turns
// into an orderly stop (DFU mode left, interface closed), instead of ending
// the process where it stands.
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
    // Requests since the guard was made (a second Ctrl-C means: at once).
    static int requests();
    // The exit status that tells which request it was: 128 + the signal's
    // number (130 for Ctrl-C, 131 for Ctrl-\, 129 for a hang-up, 143 for a
    // termination, 141 for a closed output).
    static int exitStatus();
    // The program's output went away (the reader of its pipe ended): a
    // request like the others, so that a run stops in order instead of the
    // process ending where it stands. Any thread.
    static void raiseOutputClosed();
    static bool outputClosed();
};

}  // namespace platform
