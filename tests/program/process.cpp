/*
 * Starts programs as child processes for tests, over pipes or on a pseudo-terminal, and gathers
 * what they print and how they end. The run-to-completion calls fork and pass their read ends to
 * collect, which drains both streams until they close or time runs out, then reaps the child.
 * BackgroundProcess and PtyProcess tie the child to an object instead: the constructor starts it
 * and the destructor signals and reaps it. The children go through exec_child, so a failed start
 * shows up as an exit code from 125 to 127, not as an error in the parent.
 */
#include "tests/program/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace nimbrel::testing {

namespace {

/// In the child: sets the environment (an empty value removes the name) and
/// the folder, then runs program; never returns.
[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir, const std::map<std::string, std::string>& env) {
    // The folder changes before execv, so a relative program path is looked up from dir. Code 126
    // keeps this failure apart from the 127 of a failed execv; the dialout test skips on it.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    // The array only borrows the strings' buffers, which outlive it because execv replaces the
    // process. execv needs the closing null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}   // namespace

namespace {

/// Reads out and err until both close (or the deadline kills pid), then
/// reaps pid. An EIO from a pty master is its end too.
ProcessResult collect(pid_t pid, int out, int err, double timeout_seconds) {
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // The count is cut to whole milliseconds, so 0.4 ms left already counts as expired. A
        // killed child has no exit status, so exit_code then keeps its initial value.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // afresh, so interruptions cannot stretch the deadline.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP must count as well: a pipe whose writers are gone may report only that, and
            // the read that follows returns 0 and ends the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone, and the
                // loop after this one does not close the same number twice.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child, where getrusage would add up all children reaped so
    // far.
    wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    // User and system time are added: 1 s 250000 µs of user and 0 s 500000 µs of system time give
    // 1 + 0.75 = 1.75.
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}

}   // namespace

// Binding with sin_port left at 0 makes the kernel pick a free port, and getsockname reads back
// which one.
int unused_local_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(s);
    return bound ? ntohs(a.sin_port) : 1;   // port 1: nobody listens there either
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::map<std::string, std::string>& env,
                          double timeout_seconds, std::optional<UserId> as) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (as && (setgroups(0, nullptr) != 0 || setgid(as->gid) != 0 || setuid(as->uid) != 0)) _exit(125);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Only 0, 1 and 2 go to the child: a daemon it starts (a tmux server)
        // must not hold the pipes open after it has exited.
        close(null);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        exec_child(program, args, dir, env);
    }
    // The parent must drop its write ends, or the pipes would never report their end and collect
    // would run until the deadline.
    close(out[1]);
    close(err[1]);
    return collect(pid, out[0], err[0], timeout_seconds);
}

ProcessResult run_in_terminal(const std::string& program, const std::vector<std::string>& args,
                              const std::string& dir, std::map<std::string, std::string> env,
                              double timeout_seconds) {
    int err[2];
    if (pipe(err) != 0) return {};
    env["TERM"] = "xterm";
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {};
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        exec_child(program, args, dir, env);
    }
    close(err[1]);
    return collect(pid, master, err[0], timeout_seconds);
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        close(out[0]);
        exec_child(program, args, "", env);
    }
    close(out[1]);
    out_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
}

// Reads byte by byte so that nothing after the newline is taken from the pipe. A timeout or an end
// before the newline gives an empty string, and the partial line is dropped.
std::string BackgroundProcess::first_line(double timeout_seconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (out_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        if (read(out_, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, const std::map<std::string, std::string>& env) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave_name = ptsname(master_);
    // The parent keeps its own slave descriptor so the terminal's settings can still be read after
    // the child has exited. O_NOCTTY keeps the terminal from becoming the test's own.
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(slave_, TIOCSWINSZ, &size);
    // Taken before the fork, so the program cannot have changed anything yet; modes_restored
    // compares against this.
    tcgetattr(slave_, &original_);
    pid_ = fork();
    if (pid_ == 0) {
        // TIOCSCTTY works only for a session leader without a controlling terminal, so setsid
        // comes first.
        setsid();
        const int tty = open(slave_name.c_str(), O_RDWR);   // the controlling terminal
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        if (tty > 2) close(tty);
        exec_child(program, args, dir, env);
    }
}

PtyProcess::~PtyProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtyProcess::read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return;
    char buf[65536];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
}

// done is tested before the clock, so a condition that already holds succeeds even with a timeout
// of 0. Reading between tests also keeps the child from blocking on a full terminal buffer.
bool PtyProcess::wait_until(const std::function<bool()>& done, double timeout_seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        read_some(10);
    }
    return true;
}

bool PtyProcess::raw() const {
    termios now{};
    return tcgetattr(slave_, &now) == 0 && !(now.c_lflag & ICANON);
}

bool PtyProcess::modes_restored() const {
    termios now{};
    if (tcgetattr(slave_, &now) != 0) return false;
    return now.c_iflag == original_.c_iflag && now.c_oflag == original_.c_oflag &&
           now.c_cflag == original_.c_cflag && now.c_lflag == original_.c_lflag;
}

void PtyProcess::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

// Returns the raw wait status, not the exit code: exit(3) gives 768, which WEXITSTATUS turns into
// 3. The result is -1 if no child is running or time runs out.
int PtyProcess::finish(double timeout_seconds) {
    if (pid_ <= 0) return -1;
    int status = -1;
    const bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_seconds);
    if (!ended) return -1;   // the destructor kills it
    // The child is reaped and its pid may be reused, so signal and the destructor must not reach
    // it any more.
    pid_ = -1;
    for (int i = 0; i < 10; ++i) read_some(0);   // what is still in the terminal's buffer
    return status;
}

}   // namespace nimbrel::testing
