#include <pthread.h>
#include <csignal>
#include <ctime>

#include "console/platform.h"

namespace nimbrel {

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT};
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_suspend = 0;     // SIGTSTP came
volatile std::sig_atomic_t g_continued = 0;   // SIGCONT came
sigset_t g_wait_mask;
bool g_installed = false;

extern "C" void on_stop_signal(int sig) { g_stop = sig; }   // no I/O, no allocation
extern "C" void on_job_signal(int sig) {
    if (sig == SIGTSTP)
        g_suspend = 1;
    else
        g_continued = 1;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}
}   // namespace

void install_stop_signals() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kStopSignals) {
        set_handler(sig, on_stop_signal);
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

void install_job_control_signals() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kJobSignals) {
        set_handler(sig, on_job_signal);
        sigaddset(&block, sig);
        sigdelset(&g_wait_mask, sig);
    }
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

int stop_signal() { return g_stop; }
void raise_stop_signal(int sig) { g_stop = sig; }
const void* stop_signal_wait_mask() { return g_installed ? &g_wait_mask : nullptr; }

bool job_signal_pending() { return g_suspend != 0 || g_continued != 0; }

bool take_suspend_request() {
    const bool asked = g_suspend != 0;
    g_suspend = 0;
    return asked;
}

bool take_continued() {
    const bool came = g_continued != 0;
    g_continued = 0;
    return came;
}

void stop_this_process() {
    // SIGTSTP at its default action, raised while blocked and then let in:
    // the process stops here, and goes on from here once continued.
    struct sigaction ours {};
    sigaction(SIGTSTP, nullptr, &ours);
    set_handler(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    // The SIGCONT that continued the process is this stop's own: taken
    // here, so that the caller takes the terminal back once, not twice.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    const timespec now{};
    while (sigtimedwait(&cont, nullptr, &now) == SIGCONT) {
    }
    g_continued = 0;
    g_suspend = 0;   // a Ctrl-Z typed again while stopping is this stop too
}

}   // namespace nimbrel
