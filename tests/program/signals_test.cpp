// Signals and limits, on the real nimbrel binary run as a sysop runs it, on a
// pseudo-terminal, while it dials nimbrel-sim on another pseudo-terminal (so
// that it holds the line's lock file).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "tests/program/config_file.h"
#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// The sanitizers of the sanitizer build would take these signals for their
// own reports; the program's own handlers are what is tested here.
const std::string kSanitizerOptions =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("signals");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        testing::write_file(dir_ + "/W.CMD", "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write_config(const std::string& device) { testing::write_test_config(dir_ + "/Q.INI", device); }
    std::map<std::string, std::string> env(const std::string& time_scale) const {
        return {{"QUORVAX", ""},
                {"TERM", "xterm"},
                {"NIMBREL_TIME_SCALE", time_scale},
                {"ASAN_OPTIONS", kSanitizerOptions},
                {"UBSAN_OPTIONS", "print_stacktrace=0"}};
    }

    std::string dir_;
};

/// The lock file of a pty device, or empty when the lock folder takes none
/// here (the lock is then skipped by the program too).
std::string lock_path(const std::string& pty) {
    if (access("/var/lock", W_OK) != 0) return {};
    return "/var/lock/LCK.." + pty.substr(pty.rfind('/') + 1);
}

struct Case {
    int sig;
    bool stops;   // a stop signal (the run ends cleanly) or a crash signal
};

TEST_F(Signals, EachEndsTheRunWithTheTerminalRestoredAndTheLockRemoved) {
    const Case cases[] = {{SIGTERM, true},  {SIGQUIT, true},  {SIGINT, true},  {SIGHUP, true},
                          {SIGABRT, false}, {SIGSEGV, false}, {SIGBUS, false}, {SIGFPE, false},
                          {SIGILL, false},  {SIGXCPU, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.sig));
        // Real time: the dial's waits last long enough to be interrupted.
        testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {dir_ + "/forecasts"}, {{"NIMBREL_TIME_SCALE", "1"}}};
        const std::string pty = sim.first_line();
        ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
        write_config(pty);
        const std::string lock = lock_path(pty);

        testing::PtyProcess p{NIMBREL_BIN, {"INI=Q.INI"}, dir_, env("1")};
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.wait_until([&] { return p.raw() && (lock.empty() || fs::exists(lock)); }))
            << "the run never got to the dial; it wrote: " << p.output();
        p.signal(c.sig);
        const int status = p.finish();
        ASSERT_NE(status, -1) << "no end after the signal";
        if (c.stops) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_NE(p.output().find(std::string{"nimbrel: stopped by signal "} + sigabbrev_np(c.sig)),
                      std::string::npos)
                << p.output();
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
            const std::string line = std::string{"nimbrel: ended by signal "} + sigabbrev_np(c.sig) + " (" +
                                     sigdescr_np(c.sig) + ")";
            EXPECT_NE(p.output().find(line), std::string::npos) << p.output();
        }
        EXPECT_TRUE(p.modes_restored());
        if (!lock.empty()) {
            EXPECT_FALSE(fs::exists(lock));
        }
    }
}

TEST_F(Signals, AWritePastTheFileSizeLimitIsReportedAsAFailedWrite) {
    // The forecast (8.8 kB) does not fit under the limit (2 or 4 kB, as the
    // shell counts blocks): the work file's write fails, and the run ends on
    // the online session's own path instead of dying silently by SIGXFSZ.
    write_config("sim:forecasts");
    auto r = testing::run_process("/bin/sh", {"-c", "ulimit -f 4 && exec \"$0\" INI=Q.INI", NIMBREL_BIN}, dir_,
                                  env("0.02"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("nimbrel: stopped: entry 1 of the command script"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write LOXCWF.TMP: File too large"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace nimbrel
