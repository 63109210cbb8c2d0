#include <signal.h>

#include <atomic>

#include "interrupt.h"

namespace platform {

namespace {

std::atomic<void (*)()> g_handler{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read in a signal handler");

void onSignal(int) {
    if (void (*h)() = g_handler.load())
        h();
}

struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

}  // namespace

InterruptGuard::InterruptGuard(void (*handler)()) : previous_(g_handler.exchange(handler)) {
    if (previous_)
        return;  // an outer guard has the signals already
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &g_oldInt);
    sigaction(SIGTERM, &sa, &g_oldTerm);
}

InterruptGuard::~InterruptGuard() {
    if (!previous_) {
        sigaction(SIGINT, &g_oldInt, nullptr);
        sigaction(SIGTERM, &g_oldTerm, nullptr);
    }
    g_handler.store(previous_);
}

}  // namespace platform
