#include "interrupt.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> g_signal{0};  // the first request's signal; 0 for none
std::atomic<int> g_requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");

// A hang-up (the terminal or SSH session went away) is a request as well, and
// so are Ctrl-\ and the signals whose default would end the process where it
// stands (a timer's, the user signals).
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_old[kCount] {};
struct sigaction g_old_pipe {};

void onSignal(int sig) {
    g_requests.fetch_add(1);
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
}

}  // namespace

namespace platform {

InterruptGuard::InterruptGuard() {
    g_signal.store(0);
    g_requests.store(0);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kCount; ++i)
        sigaction(kSignals[i], &sa, &g_old[i]);
    // A write to a closed pipe fails instead of ending the process, which
    // would leave the device in DFU mode.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_old_pipe);
}

InterruptGuard::~InterruptGuard() {
    for (size_t i = 0; i < kCount; ++i)
        sigaction(kSignals[i], &g_old[i], nullptr);
    sigaction(SIGPIPE, &g_old_pipe, nullptr);
}

bool InterruptGuard::raised() {
    return g_signal.load() != 0;
}

int InterruptGuard::requests() {
    return g_requests.load();
}

int InterruptGuard::exitStatus() {
    const int sig = g_signal.load();
    return 128 + (sig != 0 ? sig : SIGINT);
}

void InterruptGuard::raiseOutputClosed() {
    int none = 0;
    if (g_signal.load() == 0)
        g_requests.fetch_add(1);
    g_signal.compare_exchange_strong(none, SIGPIPE);
}

bool InterruptGuard::outputClosed() {
    return g_signal.load() == SIGPIPE;
}

}  // namespace platform
