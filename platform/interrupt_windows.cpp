#include <windows.h>

#include <atomic>

#include "interrupt.h"

namespace platform {

namespace {

std::atomic<void (*)()> g_handler{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;  // closing the console or logging off ends the program
    void (*h)() = g_handler.load();
    if (!h)
        return FALSE;
    h();
    return TRUE;
}

}  // namespace

InterruptGuard::InterruptGuard(void (*handler)()) : previous_(g_handler.exchange(handler)) {
    if (!previous_)
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
    if (!previous_)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_handler.store(previous_);
}

}  // namespace platform
