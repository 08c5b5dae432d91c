#pragma once
/// Runs a built program as a separate process, headless (stdin from
/// /dev/null, stdout and stderr to pipes), with its own environment and
/// working directory, and collects what it printed.
#include <map>
#include <string>
#include <vector>

namespace nimbrel::testing {

struct ProcessResult {
    int exit_code = -1;        // -1 when it did not exit normally
    std::string out;
    std::string err;
};

/// Runs program with args in dir. env adds to (or, with an empty value,
/// removes from) this process's environment. Kills it after timeout seconds.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::map<std::string, std::string>& env,
                          double timeout_seconds = 60);

/// The same in an 80 x 25 terminal: stdin and stdout on a new pseudo-terminal
/// that is the process's controlling terminal (it is in the foreground, TERM
/// is xterm), stderr on a pipe. out is what it wrote to the terminal.
ProcessResult run_in_terminal(const std::string& program, const std::vector<std::string>& args,
                              const std::string& dir, std::map<std::string, std::string> env,
                              double timeout_seconds = 60);

}  // namespace nimbrel::testing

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

}  // namespace nimbrel::testing
