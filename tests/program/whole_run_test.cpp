// The real nimbrel binary, headless, through its real clock (scaled) and its
// real serial code: once with the simulator in its own process, once against
// nimbrel-sim on a pseudo-terminal. Both give the same bulletins as the
// in-process run of the run sequence.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "tests/program/config_file.h"
#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

class WholeRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("whole");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        testing::write_file(dir_ + "/W.CMD",
                            "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
                            "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    testing::ProcessResult run(const std::string& device, std::vector<std::string> args = {},
                               const std::string& baud = "9600") {
        testing::write_test_config(dir_ + "/Q.INI", device, baud);
        args.push_back("INI=Q.INI");
        std::map<std::string, std::string> env{{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.02"},
                                               {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt"}};
        env.insert(env_.begin(), env_.end());
        return testing::run_process(NIMBREL_BIN, args, dir_, env, 120);
    }
    void expect_golden_bulletins() {
        for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
            EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name,
                                                testing::read_file(dir_ + "/" + name)))
                << name;
        EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.TMP"));
        EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
    }

    std::string dir_;
    std::map<std::string, std::string> env_;   // more for the program's environment
};

TEST_F(WholeRun, SimulatorInProcess) {
    auto r = run("sim:forecasts", {"--exit-status"});
    EXPECT_EQ(r.exit_code, 0) << "the normal end succeeds";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_golden_bulletins();
}

TEST_F(WholeRun, SomethingElseAtABoardFilesNameIsNamedAndTheRunGoesOn) {
    fs::create_directories(dir_ + "/NIMBRL/COLORS.DAT");
    ASSERT_EQ(mkfifo((dir_ + "/NIMBRL/KEYWORDS.TXT").c_str(), 0644), 0);
    auto r = run("sim:forecasts", {"--exit-status"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nimbrel: " + dir_ + "/NIMBRL/COLORS.DAT is a directory, not a file: the built-in colour scheme "
                     "is used\nnimbrel: " + dir_ + "/NIMBRL/KEYWORDS.TXT is a FIFO, not a file: the bulletins are "
                     "formatted without a keyword list\n");
    expect_golden_bulletins();   // as without the two files
}

TEST_F(WholeRun, SimulatorOnAPseudoTerminal) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {dir_ + "/forecasts"}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    auto r = run(pty);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_golden_bulletins();
}

// NIMBREL_LOG: the conversation with the modem, appended run after run,
// whatever kind the port is (here the simulator in the program and on a
// pty); of each forecast only its first lines.
TEST_F(WholeRun, TheModemLogRecordsTheConversation) {
    env_["NIMBREL_LOG"] = "modem.log";   // relative: in the current folder
    auto r = run("sim:forecasts");
    EXPECT_EQ(r.err, "");
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {dir_ + "/forecasts"}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    auto on_pty = run(pty);
    EXPECT_EQ(on_pty.err, "");
    expect_golden_bulletins();

    const std::string log = testing::read_file(dir_ + "/modem.log");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(log.ends_with("\n"));
    const std::regex line{R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [<>-] [ -~]*)"};
    int runs = 0;
    for (const std::string& l : lines) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        runs += l.find(" - run of process ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(runs, 2);
    for (const char* said : {" - port opened at 9600 bit/s, DTR and RTS high", " > ATZ<CR>", " < OK<CR><LF>",
                             " > ATDT555-0199<CR>", " < CONNECT 9600<CR><LF>", " > WXGET CWFLOX<CR>",
                             " < FZUS56 KLOX 091609<CR><LF>", " > BYE<CR>", " - DTR low", " - port closed, DTR low"}) {
        EXPECT_NE(log.find(said), std::string::npos) << said;
    }
    // The forecast's text beyond its first lines is left out, and said to be.
    const std::string deep = "OVER THE EASTERN PACIFIC AND A 1006 MB LOW WAS NEAR LAS VEGAS.";   // line 18
    ASSERT_NE(testing::read_file(dir_ + "/forecasts/cwflox.txt").find(deep), std::string::npos);
    EXPECT_EQ(log.find(deep), std::string::npos);
    EXPECT_NE(log.find(" - the capture's other "), std::string::npos);
}

TEST_F(WholeRun, NegativeBaudLeavesTheLineSettingsAlone) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {dir_ + "/forecasts"}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    // The line is looked at through one descriptor held from before the run
    // to after it. The simulator takes each open and close of the pty for
    // DTR, and the kernel merges two opens in a row into one event: a look
    // that opened the pty afresh could leave the modem counting the line
    // closed under the program, deaf to it until the fail-safe.
    const int watcher = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    const auto speed = [&] {
        termios t{};
        return tcgetattr(watcher, &t) == 0 ? cfgetospeed(&t) : speed_t{0};
    };
    const speed_t before = speed();
    ASSERT_NE(before, B50);
    // The port puts the line back when it closes: look at it while the run goes on.
    testing::ProcessResult r;
    std::atomic<bool> done{false};
    std::thread runner{[&] {
        r = run(pty, {}, "-300");
        done = true;
    }};
    std::set<speed_t> seen;
    while (!done) {
        seen.insert(speed());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    close(watcher);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err,
              "nimbrel: weather baud=-300 is negative: taken as 0, the port's line settings are left as they are\n");
    EXPECT_EQ(seen, std::set<speed_t>{before});
    EXPECT_TRUE(fs::exists(dir_ + "/LOXCWF.ANS"));
}

TEST_F(WholeRun, CarrierLostOverTcpEndsThroughNoCarrier) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN,
                                   {"--tcp", "0", "--options", "drop=1", dir_ + "/forecasts"},
                                   {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string port = sim.first_line();
    ASSERT_FALSE(port.empty());
    auto r = run("tcp:127.0.0.1:" + port, {"--exit-status"});
    EXPECT_EQ(r.exit_code, 1) << "a lost carrier fails";
    EXPECT_NE(r.err.find("carrier lost"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
}

TEST_F(WholeRun, CarrierLostAtEachPhaseOverTcp) {
    // The call is lost at each phase of the session. Old bulletins of both
    // entries stand in the folder: a lost call must leave them as they were
    // (the bulletins are written only after a whole session), and the work
    // files hold what came before the loss.
    struct Case {
        const char* name;
        const char* options;
        const char* err;        // in the diagnostics
        bool bulletins;         // the session was whole: new bulletins, no work files
        const char* loxcwf;     // the first work file: "none", "part" or "whole"
        const char* afgcwf;     // the second
    };
    const Case cases[] = {
        {"after RINGING", "attempts=noanswer", "no connection after 2 dial attempts", false, "none", "none"},
        {"in the banner", "drop=0", "carrier lost", false, "none", "none"},
        {"at the first prompt", "drop=0:prompt", "carrier lost", false, "none", "none"},
        {"inside the first entry", "drop=1", "carrier lost", false, "part", "none"},
        {"inside the last entry", "drop=2", "carrier lost", false, "whole", "part"},
        {"just after the last entry's chatter", "drop=2:chatter", "carrier lost", false, "whole", "whole"},
        {"during BYE", "drop=bye", "", true, "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"LOXCWF", "AFGCWF"}) {
            testing::write_file(dir_ + "/" + name + ".ANS", std::string{"old "} + name + ".ANS\r\n");
            testing::write_file(dir_ + "/" + name + ".ASC", std::string{"old "} + name + ".ASC\r\n");
            fs::remove(dir_ + "/" + name + ".TMP");
        }
        testing::BackgroundProcess sim{NIMBREL_SIM_BIN,
                                       {"--tcp", "0", "--options", c.options, dir_ + "/forecasts"},
                                       {{"NIMBREL_TIME_SCALE", "0.02"}}};
        const std::string port = sim.first_line();
        ASSERT_FALSE(port.empty());
        auto r = run("tcp:127.0.0.1:" + port);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
        if (c.bulletins) {
            EXPECT_EQ(r.err, "");
            expect_golden_bulletins();
        } else {
            for (const char* name : {"LOXCWF", "AFGCWF"}) {
                EXPECT_EQ(testing::read_file(dir_ + "/" + name + ".ANS"), std::string{"old "} + name + ".ANS\r\n");
                EXPECT_EQ(testing::read_file(dir_ + "/" + name + ".ASC"), std::string{"old "} + name + ".ASC\r\n");
            }
        }
        for (auto [name, state] : {std::pair{"LOXCWF", c.loxcwf}, std::pair{"AFGCWF", c.afgcwf}}) {
            SCOPED_TRACE(name);
            const std::string path = dir_ + "/" + name + ".TMP";
            const std::string_view want = state;
            ASSERT_EQ(fs::exists(path), want != "none");
            if (want == "none") continue;
            const std::string work = testing::read_file(path);
            EXPECT_EQ(work.rfind(std::string{"WXGET "} + (name == std::string_view{"LOXCWF"} ? "CWFLOX" : "CWFAFG") +
                                     "\r\n",
                                 0),
                      0u);
            // A whole capture holds the chatter up to its Session line; a part
            // stops in the middle of the forecast.
            EXPECT_EQ(work.find("Session: ") != std::string::npos, want == "whole") << work.substr(work.size() - 80);
        }
        // Nothing else appears in the folder: no temporary bulletin is left.
        for (const auto& e : fs::directory_iterator{dir_}) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "forecasts" || n == "W.CMD" || n == "Q.INI" || n == "screen.txt" || n.ends_with(".ANS") ||
                        n.ends_with(".ASC") || n.ends_with(".TMP"))
                << n;
            EXPECT_FALSE(n.starts_with(".")) << n;
        }
    }
}

TEST_F(WholeRun, SilentServiceEndsThroughTheFailsafe) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {"--options", "silent=1", dir_ + "/forecasts"},
                                   {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_FALSE(pty.empty());
    auto r = run(pty);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("fail-safe"), std::string::npos) << r.err;
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
    // The first entry's work file stays as far as it came: the echo of the
    // command, then the forecast's lines as the service sent them, CR LF.
    const std::string work = testing::read_file(dir_ + "/LOXCWF.TMP");
    EXPECT_EQ(work.rfind("WXGET CWFLOX\r", 0), 0u) << work.substr(0, 40);
    const std::string forecast = testing::read_file(dir_ + "/forecasts/cwflox.txt");
    const std::string first_line = forecast.substr(0, forecast.find('\n'));
    EXPECT_NE(work.find(first_line + "\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ + "/AFGCWF.TMP"));
}

// The port reached through a symbolic link is locked under the name of the
// device itself, as other serial programs lock it: a lock another program
// holds on the device by its own name keeps this run off it, and the run's
// own lock has that name. Uses the system's lock folder.
TEST_F(WholeRun, APortThroughALinkIsLockedByTheDevicesName) {
    const std::string lock_dir = "/var/lock";
    if (::access(lock_dir.c_str(), W_OK) != 0) GTEST_SKIP() << lock_dir << " is not writable here";
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {dir_ + "/forecasts"}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    const std::string link = dir_ + "/modem";
    fs::create_symlink(pty, link);
    const std::string lock = lock_dir + "/LCK.." + pty.substr(pty.rfind('/') + 1);
    // Tests running beside this one use ptys too: a run that had this pty
    // number before may still be on its way out, or have been killed, and
    // its lock with it. Wait for the first, clear the second.
    for (int tries = 0; fs::exists(lock) && tries < 100; ++tries) {
        const long owner = std::strtol(testing::read_file(lock).c_str(), nullptr, 10);
        if (owner <= 0 || (::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)) {
            fs::remove(lock);
            break;
        }
        ::usleep(50'000);
    }
    ASSERT_FALSE(fs::exists(lock)) << "a lock is still held: " << lock;

    char held[16];
    std::snprintf(held, sizeof held, "%10d\n", static_cast<int>(::getpid()));   // a live process
    testing::write_file(lock, held);
    auto refused = run(link);
    EXPECT_NE(refused.err.find("in use by process " + std::to_string(::getpid())), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(lock), std::string::npos) << refused.err;
    EXPECT_EQ(testing::read_file(lock), held);   // another program's lock is left alone
    fs::remove(lock);
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));

    auto r = run(link);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    expect_golden_bulletins();
    EXPECT_FALSE(fs::exists(lock));                                     // removed at the end
    EXPECT_FALSE(fs::exists(lock_dir + "/LCK..modem"));                 // never the link's name
}

// Two runs in one board folder: while the first is online, capturing into
// its work file, the second ends at once with one line naming the folder and
// the first run's pid, and leaves the first run's work file alone.
TEST_F(WholeRun, ASecondRunInTheSameBoardFolderEndsAtOnce) {
    fs::create_directory(dir_ + "/NIMBRL");
    testing::write_test_config(dir_ + "/Q.INI", "sim:forecasts?silent=1");
    const std::string work = dir_ + "/LOXCWF.TMP";
    // The first run goes quiet in its first entry and would wait there for
    // the online fail-safe (18 s at this scale); it is stopped before that.
    testing::ProcessResult first;
    std::thread runner{[&] {
        first = testing::run_process(NIMBREL_BIN, {"INI=Q.INI"}, dir_,
                                     {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.1"}}, 120);
    }};
    const auto waited = [](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    // Online once the first work file is there (its text is written when it is closed).
    const bool online = waited([&] { return fs::exists(work); });
    std::this_thread::sleep_for(std::chrono::seconds(1));   // 10 s of its time: the answer's first half is in

    auto second = testing::run_process(NIMBREL_BIN, {"INI=Q.INI", "--exit-status"}, dir_,
                                       {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.02"}}, 60);
    // The pid the line names is the first run's: the nimbrel program itself.
    long pid = 0;
    const std::string said = "nimbrel: stopped: the board folder " + dir_ + "/NIMBRL is in use by process ";
    if (second.err.rfind(said, 0) == 0) pid = std::strtol(second.err.c_str() + said.size(), nullptr, 10);
    std::error_code ec;
    const bool first_run = pid > 0 && fs::equivalent(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec),
                                                     NIMBREL_BIN, ec);
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    runner.join();

    ASSERT_TRUE(online) << "the first run never got online: " << first.err;
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, said + std::to_string(pid) +
                              " (another run): this run ends without touching its files; start it again once that "
                              "one has ended\n");
    EXPECT_TRUE(first_run) << "process " << pid;
    // The first run's work file holds what came before the stop, from its
    // start: it was neither deleted nor emptied under the first run.
    ASSERT_TRUE(fs::exists(work));
    const std::string captured = testing::read_file(work);
    EXPECT_EQ(captured.rfind("WXGET CWFLOX\r", 0), 0u) << captured.substr(0, 40);
    const std::string forecast = testing::read_file(dir_ + "/forecasts/cwflox.txt");
    EXPECT_NE(captured.find(forecast.substr(0, forecast.find('\n')) + "\r\n"), std::string::npos);
    EXPECT_EQ(captured.find('\0'), std::string::npos);
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_NE(first.err.find("stopped by signal TERM"), std::string::npos) << first.err;
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
}

// A FIFO where the program would write a file (a bulletin, a work file, the
// screen dump) never hangs the run and never takes a byte, whether or not
// something reads it: the file is refused on the way out that its step has.
TEST_F(WholeRun, AFifoAtAnOutputFileIsRefused) {
    struct Case {
        const char* fifo;
        bool reader;
        const char* said;   // in the sysop's lines on stderr
    };
    const Case cases[] = {
        {"LOXCWF.ANS", false, "error in data received"},
        {"LOXCWF.ANS", true, "error in data received"},
        {"AFGCWF.TMP", false, "AFGCWF"},
        {"AFGCWF.TMP", true, "AFGCWF"},
        {"screen.txt", false, "cannot write the screen dump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.fifo} + (c.reader ? " with a reader" : ""));
        for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.TMP", "LOXCWF.TMP", "screen.txt"})
            fs::remove(dir_ + "/" + name);
        const std::string fifo = dir_ + "/" + c.fifo;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto r = run("sim:forecasts");
        EXPECT_EQ(r.exit_code, 0) << "the run did not end by itself";
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("FIFO"), std::string::npos) << r.err;
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0);   // nothing came through
            ::close(reader);
        }
    }
}

}  // namespace
}  // namespace nimbrel
