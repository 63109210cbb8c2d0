#include "interrupt.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> g_signal{0};  // the first request's signal; 0 for none
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");

// A hang-up (the terminal or SSH session went away) is a request as well.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old[3] {};

void onSignal(int sig) {
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
}

}  // namespace

namespace platform {

InterruptGuard::InterruptGuard() {
    g_signal.store(0);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < 3; ++i)
        sigaction(kSignals[i], &sa, &g_old[i]);
}

InterruptGuard::~InterruptGuard() {
    for (size_t i = 0; i < 3; ++i)
        sigaction(kSignals[i], &g_old[i], nullptr);
}

bool InterruptGuard::raised() {
    return g_signal.load() != 0;
}

int InterruptGuard::exitStatus() {
    const int sig = g_signal.load();
    return 128 + (sig != 0 ? sig : SIGINT);
}

}  // namespace platform
