#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace {

std::atomic<bool> g_raised{false};
std::atomic<bool> g_output_closed{false};  // the first request was a closed output
std::atomic<int> g_requests{0};

// Runs on a thread that the console starts.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;  // closing the console or logging off ends the program
    g_requests.fetch_add(1);
    g_raised.store(true);
    return TRUE;
}

}  // namespace

namespace platform {

InterruptGuard::InterruptGuard() {
    g_raised.store(false);
    g_output_closed.store(false);
    g_requests.store(0);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

bool InterruptGuard::raised() {
    return g_raised.load();
}

int InterruptGuard::requests() {
    return g_requests.load();
}

int InterruptGuard::exitStatus() {
    // Ctrl-C or Ctrl-Break, as a console program's Ctrl-C; a closed output
    // as on other systems (128 + SIGPIPE).
    return g_output_closed.load() ? 141 : 130;
}

void InterruptGuard::raiseOutputClosed() {
    if (!g_raised.exchange(true)) {
        g_output_closed.store(true);
        g_requests.fetch_add(1);
    }
}

bool InterruptGuard::outputClosed() {
    return g_output_closed.load();
}

}  // namespace platform
