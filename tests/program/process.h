#pragma once
/// Runs a built program as a separate process, headless (stdin from
/// /dev/null, stdout and stderr to pipes), with its own environment and
/// working directory, and collects what it printed.
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::testing {

struct ProcessResult {
    int exit_code = -1;   // -1 when it did not exit normally
    std::string out;
    std::string err;
    double cpu_seconds = 0;   // user and system time the process used
};

/// A user and group to run a program as (this process must be root).
struct UserId {
    uid_t uid;
    gid_t gid;
};

/// A port of 127.0.0.1 where nobody listens just now (one the system just
/// gave out and took back); port 1 when none could be had.
int unused_local_port();

/// Runs program with args in dir. env adds to (or, with an empty value,
/// removes from) this process's environment. Kills it after timeout seconds.
/// With as, the program runs as that user, without supplementary groups.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::map<std::string, std::string>& env,
                          double timeout_seconds = 60, std::optional<UserId> as = std::nullopt);

/// The same in an 80 x 25 terminal: stdin and stdout on a new pseudo-terminal
/// that is the process's controlling terminal (it is in the foreground, TERM
/// is xterm), stderr on a pipe. out is what it wrote to the terminal.
ProcessResult run_in_terminal(const std::string& program, const std::vector<std::string>& args,
                              const std::string& dir, std::map<std::string, std::string> env,
                              double timeout_seconds = 60);

}   // namespace nimbrel::testing

namespace nimbrel::testing {

/// A program left running in the background (a simulator serving a pty);
/// stopped with SIGTERM when this goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    /// The first line it prints on stdout (without the line end), waiting at
    /// most timeout seconds; empty when none came.
    std::string first_line(double timeout_seconds = 10);

private:
    int pid_ = -1;
    int out_ = -1;
};

/// A program run as a sysop runs it by hand: a pseudo-terminal of 80 x 25 is
/// its controlling terminal and its stdin, stdout and stderr. Killed (SIGKILL)
/// if still running when this goes.
class PtyProcess {
public:
    PtyProcess(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
               const std::map<std::string, std::string>& env);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool started() const { return pid_ > 0; }
    /// Reads the terminal's output until done() holds (true) or timeout.
    bool wait_until(const std::function<bool()>& done, double timeout_seconds = 20);
    /// True while the terminal is in raw mode (the program's screen is up).
    bool raw() const;
    /// True when the terminal's modes are those it had before the program.
    bool modes_restored() const;
    void signal(int sig) const;
    /// Waits for the end, reading the rest of the output; the wait status,
    /// or -1 when it did not end in time (it is killed then).
    int finish(double timeout_seconds = 20);
    /// Everything the program wrote to the terminal.
    const std::string& output() const { return output_; }

private:
    void read_some(int timeout_ms);
    int pid_ = -1;
    int master_ = -1;
    int slave_ = -1;   // kept open to look at the modes, also once the program has ended
    termios original_{};
    std::string output_;
};

}   // namespace nimbrel::testing
