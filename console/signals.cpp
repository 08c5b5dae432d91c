#include <pthread.h>
#include <csignal>

#include "console/platform.h"

namespace nimbrel {

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t g_stop = 0;
sigset_t g_wait_mask;
bool g_installed = false;

extern "C" void on_stop_signal(int sig) { g_stop = sig; }   // no I/O, no allocation
}   // namespace

void install_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kStopSignals) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&block, sig);
    }
    // Blocked everywhere but inside the wait, so a signal cannot slip in
    // between the check of the flag and the sleep.
    pthread_sigmask(SIG_BLOCK, &block, &g_wait_mask);
    for (int sig : kStopSignals) sigdelset(&g_wait_mask, sig);
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit (ulimit -f) then fails with EFBIG and
    // is reported like any failed write, instead of killing the run.
    std::signal(SIGXFSZ, SIG_IGN);
    g_installed = true;
}

int stop_signal() { return g_stop; }
void raise_stop_signal(int sig) { g_stop = sig; }
const void* stop_signal_wait_mask() { return g_installed ? &g_wait_mask : nullptr; }

}   // namespace nimbrel
