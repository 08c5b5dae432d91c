// Terminal resizes: SIGWINCH recorded by its handler and acted on at the next wait.
#include <pthread.h>
#include <csignal>

#include "console/platform.h"

namespace nimbrel {

namespace {
volatile std::sig_atomic_t g_resized = 0;

extern "C" void on_resize_signal(int) { g_resized = 1; }
}   // namespace

void install_resize_signal() {
    struct sigaction sa {};
    sa.sa_handler = on_resize_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    // The waits unblock it while they sleep (RealClock::wait).
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

bool resize_pending() { return g_resized != 0; }
void clear_resize() { g_resized = 0; }

}   // namespace nimbrel
