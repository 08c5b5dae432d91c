#include "console/crash.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

namespace nimbrel {

namespace {

constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU};
constexpr std::size_t kSignalCount = std::size(kCrashSignals);

// Everything the handler uses is plain data, filled before it can run.
struct CrashRecord {
    volatile std::sig_atomic_t terminal_armed = 0;
    int in_fd = -1, out_fd = -1;
    termios saved{};
    char terminal_bytes[96] = {};
    std::size_t terminal_length = 0;

    volatile std::sig_atomic_t file_armed = 0;
    char file[4096] = {};

    char lines[kSignalCount][160] = {};   // the stderr line per signal
    std::size_t line_lengths[kSignalCount] = {};
    bool installed = false;
};
CrashRecord g_record;

// The alternate stack the handler runs on.
alignas(16) std::uint8_t g_stack[64 * 1024];

void write_ignoring(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n <= 0) return;   // EINTR cannot come: every signal is blocked here
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

extern "C" void on_crash_signal(int sig) {
    if (g_record.terminal_armed) {
        g_record.terminal_armed = 0;
        write_ignoring(g_record.out_fd, g_record.terminal_bytes, g_record.terminal_length);
        tcsetattr(g_record.in_fd, TCSANOW, &g_record.saved);
    }
    if (g_record.file_armed) {
        g_record.file_armed = 0;
        ::unlink(g_record.file);
    }
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (kCrashSignals[i] == sig)
            write_ignoring(STDERR_FILENO, g_record.lines[i], g_record.line_lengths[i]);
    // The handler was reset to the default action: raised again, the signal
    // is delivered as soon as the handler returns (a fault would also come
    // back by itself when the instruction runs again).
    raise(sig);
}

}   // namespace

void install_crash_handlers(std::string_view program) {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        const int sig = kCrashSignals[i];
        const char* name = sigabbrev_np(sig);
        const char* description = sigdescr_np(sig);
        std::string line = std::string{program} + ": ended by signal " + (name ? name : "?") + " (" +
                           (description ? description : "?") + ")\n";
        line.resize(std::min(line.size(), sizeof g_record.lines[i]));
        std::memcpy(g_record.lines[i], line.data(), line.size());
        g_record.line_lengths[i] = line.size();
    }
    if (g_record.installed) return;
    g_record.installed = true;

    stack_t stack{};
    stack.ss_sp = g_stack;
    stack.ss_size = sizeof g_stack;
    stack_t old_stack{};
    // A stack someone else set up (a sanitizer's) is kept.
    if (sigaltstack(nullptr, &old_stack) == 0 && (old_stack.ss_flags & SS_DISABLE))
        sigaltstack(&stack, nullptr);

    struct sigaction sa {};
    sa.sa_handler = on_crash_signal;
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigfillset(&sa.sa_mask);   // nothing else runs while the process ends
    for (int sig : kCrashSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_DFL) sigaction(sig, &sa, nullptr);
    }
}

void crash_restores_terminal(int in_fd, int out_fd, const termios& saved, std::string_view bytes) {
    g_record.terminal_armed = 0;
    g_record.in_fd = in_fd;
    g_record.out_fd = out_fd;
    g_record.saved = saved;
    const std::size_t n = std::min(bytes.size(), sizeof g_record.terminal_bytes);
    std::memcpy(g_record.terminal_bytes, bytes.data(), n);
    g_record.terminal_length = n;
    g_record.terminal_armed = 1;
}

void forget_crash_terminal() { g_record.terminal_armed = 0; }

void crash_removes_file(std::string_view path) {
    g_record.file_armed = 0;
    if (path.size() >= sizeof g_record.file) return;   // no such path on Linux
    std::memcpy(g_record.file, path.data(), path.size());
    g_record.file[path.size()] = '\0';
    g_record.file_armed = 1;
}

void forget_crash_file(std::string_view path) {
    if (g_record.file_armed && path == std::string_view{g_record.file}) g_record.file_armed = 0;
}

}   // namespace nimbrel
