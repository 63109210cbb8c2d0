#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace {

std::atomic<bool> g_raised{false};

// Runs on a thread that the console starts.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;  // closing the console or logging off ends the program
    g_raised.store(true);
    return TRUE;
}

}  // namespace

namespace platform {

InterruptGuard::InterruptGuard() {
    g_raised.store(false);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

bool InterruptGuard::raised() {
    return g_raised.load();
}

int InterruptGuard::exitStatus() {
    return 130;  // Ctrl-C or Ctrl-Break, as a console program's Ctrl-C
}

}  // namespace platform
