// The sysop's shell (F5): the terminal handed over to an interactive shell
// and taken back when it ends, the working directory restored.
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/sysop_keys.h"

extern char** environ;

namespace nimbrel {

namespace {

std::string working_directory() {
    std::vector<char> buf(256);
    for (;;) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string{buf.data()};
        if (errno != ERANGE) throw_errno(errno, "the working directory", true);
        buf.resize(buf.size() * 2);
    }
}

std::string shell_path() {
    const char* shell = std::getenv("SHELL");
    return shell != nullptr && *shell != '\0' ? std::string{shell} : std::string{"/bin/sh"};
}

/// While the shell runs, Ctrl-C and Ctrl-\ are the shell's: this process
/// ignores them, as system() does, and puts its own handling back afterwards.
/// Ctrl-Z stops this process with the shell, as it did before the program
/// handled it (a shell in this process group stops by it, and the sysop's
/// own shell must see the whole job stopped): SIGTSTP is at its default
/// action meanwhile, and let in.
class ShellSignals {
public:
    ShellSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int_);
        sigaction(SIGQUIT, &ignore, &old_quit_);
        struct sigaction stop {};
        stop.sa_handler = SIG_DFL;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTSTP, &stop, &old_tstp_);
        sigset_t tstp;
        sigemptyset(&tstp);
        sigaddset(&tstp, SIGTSTP);
        pthread_sigmask(SIG_UNBLOCK, &tstp, &old_mask_);
    }
    ~ShellSignals() {
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        sigaction(SIGTSTP, &old_tstp_, nullptr);
        // A signal that arrived while blocked is kept pending even though it
        // is ignored; ignoring it once more discards it.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, nullptr);
        sigaction(SIGQUIT, &ignore, nullptr);
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    ShellSignals(const ShellSignals&) = delete;
    ShellSignals& operator=(const ShellSignals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
    struct sigaction old_tstp_ {};
    sigset_t old_mask_{};
};

/// Runs the shell interactively and waits for it; 0, or the errno of a
/// shell that could not be started.
int run_shell(const std::string& path) {
    ShellSignals signals;
    posix_spawnattr_t attr;
    if (int err = posix_spawnattr_init(&attr)) return err;
    // The child starts with every signal unblocked and at its default
    // action: this process blocks its stop signals outside its waits and
    // ignores SIGPIPE, SIGINT and SIGQUIT.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return err;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

}   // namespace

void DosShell(SysopKeys& keys) {
    Console& con = keys.con;
    ShowText(con, "\r\n\r\n" + keys.sysop_name + " Has Exited To Dos, Please Wait ...", 1);
    const std::string directory = working_directory();
    const std::string shell = shell_path();

    con.display.suspend(con.screen);
    const int err = run_shell(shell);
    const std::optional<TerminalPosition> left_at = con.display.resume(con.screen);
    if (err != 0) throw_errno(err, "cannot start the shell " + shell);
    if (::chdir(directory.c_str()) != 0) throw_errno(errno, "cannot return to " + directory, true);

    // The text goes on where the shell left the terminal's cursor.
    if (left_at) con.screen.set_cursor(std::min(left_at->row, kRows), std::min(left_at->col, kCols));
    ClearWholeScreen(con);
    ShowText(con, "\r\n" + keys.sysop_name + " Has Returned From DOS!", 1);
}

}   // namespace nimbrel
