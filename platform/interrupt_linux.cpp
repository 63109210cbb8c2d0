#include "interrupt.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<bool> g_raised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "stored from a signal handler");

struct sigaction g_old_int {};
struct sigaction g_old_term {};

void onSignal(int) {
    g_raised.store(true);
}

}  // namespace

namespace platform {

InterruptGuard::InterruptGuard() {
    g_raised.store(false);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &g_old_int);
    sigaction(SIGTERM, &sa, &g_old_term);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &g_old_int, nullptr);
    sigaction(SIGTERM, &g_old_term, nullptr);
}

bool InterruptGuard::raised() {
    return g_raised.load();
}

}  // namespace platform
