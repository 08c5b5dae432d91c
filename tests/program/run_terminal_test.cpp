// The run in a real terminal, as a sysop watches it: ESC while the program
// waits for the modem or the service, a terminal smaller than the screen, and
// a real shell's job control (Ctrl-Z, kill -TSTP, fg, bg).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/program/config_file.h"
#include "tests/program/tmux.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using testing::TmuxSession;

class RunInTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::tmux_found()) GTEST_SKIP() << "tmux is not installed (scripts/ensure-deps.sh installs it)";
        dir_ = testing::make_temp_dir("run-term");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        testing::write_file(dir_ + "/W.CMD", "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    /// The job against the simulator with these options, in a terminal.
    std::unique_ptr<TmuxSession> Start(const std::string& sim_options, const std::string& time_scale = "0.2") {
        testing::write_test_config(dir_ + "/Q.INI", "sim:forecasts" + sim_options);
        TmuxSession::Options o;
        o.dir = dir_;
        o.env = {{"NIMBREL_TIME_SCALE", time_scale}, {"NIMBREL_SCREEN_DUMP", dump()}, {"QUORVAX", ""}};
        return std::make_unique<TmuxSession>(NIMBREL_BIN, std::vector<std::string>{"INI=Q.INI"}, o);
    }
    std::string dump() const { return dir_ + "/screen.dump"; }

    std::string dir_;
};

TEST_F(RunInTerminal, EscWhileWaitingSaysSoOnStderr) {
    struct Case {
        const char* options;
        const char* when;   // on the screen once the wait has begun
        const char* line;
    };
    const Case cases[] = {
        {"?attempts=silence", "Dial Attempt", "nimbrel: stopped: ESC pressed while waiting for the modem's answer\n"},
        {"?silent=1", "Receiving",
         "nimbrel: stopped: ESC pressed during the online session; this run wrote no bulletins\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto s = Start(c.options);
        ASSERT_TRUE(s->wait_for(c.when, 20)) << s->screen();
        s->keys({"Escape"});
        ASSERT_TRUE(s->wait_for("Program Terminated!")) << s->screen();
        testing::ExpectEndedCleanly(*s, dump());
        EXPECT_EQ(s->stderr_text(), c.line);
        EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
    }
}

TEST_F(RunInTerminal, ASmallTerminalSaysSoOnItsFirstRowAndAtTheEnd) {
    auto s = Start("?attempts=silence");
    ASSERT_TRUE(s->wait_for("Dial Attempt", 20)) << s->screen();
    const std::string top = s->row(1);   // the session screen's first row
    s->resize(60, 20);
    EXPECT_TRUE(s->wait_until([&] { return s->row(1) == "Terminal 60 x 20: make it 80 x 25 to see the whole screen"; }))
        << s->screen();
    EXPECT_EQ(s->cells()[0][0].attr, 0x4F);
    s->resize(80, 25);
    EXPECT_TRUE(s->wait_until([&] { return s->row(1) == top; })) << s->screen();
    s->keys({"Escape"});
    ASSERT_TRUE(s->wait_for("Program Terminated!")) << s->screen();
    testing::ExpectEndedCleanly(*s, dump());
    const std::string note = "nimbrel: the terminal was as small as 60 x 20; the screen needs 80 x 25";
    EXPECT_LE(note.size(), 80u);
    EXPECT_EQ(s->stderr_text(),
              "nimbrel: stopped: ESC pressed while waiting for the modem's answer\n" + note + "\n");
    // The screen dump is the program's screen, whatever the terminal showed.
    EXPECT_EQ(testing::read_file(dump()).find("Terminal 60 x 20"), std::string::npos);
}

/// The state letter of a process (R, S, T for stopped, ...), or '?'.
char process_state(int pid) {
    std::ifstream in{"/proc/" + std::to_string(pid) + "/stat"};
    std::string stat{std::istreambuf_iterator<char>{in}, {}};
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

/// The editor still answers (S redraws the menu) and ends as it always does
/// (X), giving the terminal back as it was.
void LeaveTheEditor(TmuxSession& s) {
    s.keys({"S"});
    EXPECT_TRUE(s.wait_for("[X] Quit/Don't Save")) << s.screen();
    s.keys({"X"});
    ASSERT_TRUE(s.wait_exit()) << s.screen();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.stty_after(), s.stty_before());
}

TEST_F(RunInTerminal, JobControlGivesTheTerminalBackAndTakesItAgain) {
    testing::write_test_config(dir_ + "/Q.INI", "sim:forecasts");
    TmuxSession::Options o;
    o.dir = dir_;
    o.env = {{"NIMBREL_TIME_SCALE", "0.05"}, {"QUORVAX", ""}};
    o.job_control = true;
    TmuxSession s{NIMBREL_BIN, {"INI=Q.INI", "COLOR"}, o};
    ASSERT_TRUE(s.wait_for("Selection:")) << s.screen();
    const std::string editor = s.screen();
    const int pid = s.program_pid();
    ASSERT_GT(pid, 0);

    // Ctrl-Z, and then kill -TSTP: the shell has its terminal back, as it
    // was, and its prompt; fg brings the program back, raw, its screen whole.
    for (const char* how : {"Ctrl-Z", "kill -TSTP"}) {
        SCOPED_TRACE(how);
        if (std::string{how} == "Ctrl-Z")
            s.keys({"C-z"});
        else
            kill(pid, SIGTSTP);
        ASSERT_TRUE(s.wait_for("Stopped")) << s.screen();
        EXPECT_EQ(process_state(pid), 'T');
        EXPECT_EQ(s.stty_now(), s.stty_before());
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_FALSE(s.keypad_mode());
        // Keys typed meanwhile are the shell's: this X is a command to it,
        // not the editor's Quit/Don't Save.
        s.command("X");
        ASSERT_TRUE(s.wait_for("command not found")) << s.screen();
        s.command("fg");
        ASSERT_TRUE(s.wait_until([&] { return s.screen() == editor; })) << s.screen();
        EXPECT_NE(process_state(pid), 'T');
    }

    // Continued in the background, it stops at once for the terminal (it
    // takes nothing from the shell) and comes back with fg.
    s.keys({"C-z"});
    ASSERT_TRUE(s.wait_for("Stopped")) << s.screen();
    s.command("bg");
    s.command("jobs -l");   // -l names the signal that stopped it
    ASSERT_TRUE(s.wait_for("Stopped (tty output)")) << s.screen();
    EXPECT_EQ(process_state(pid), 'T');
    EXPECT_EQ(s.stty_now(), s.stty_before());
    s.command("fg");
    ASSERT_TRUE(s.wait_until([&] { return s.screen() == editor; })) << s.screen();

    LeaveTheEditor(s);
    EXPECT_EQ(s.stderr_text(), "");
}

TEST_F(RunInTerminal, CtrlZInTheSysopsShellStopsTheWholeJob) {
    // A shell that shares the program's process group (a script, no job
    // control of its own): Ctrl-Z stops both, and fg brings both back.
    testing::write_test_config(dir_ + "/Q.INI", "sim:forecasts");
    const std::string shell = dir_ + "/shell.sh";
    testing::write_file(shell, "#!/bin/sh\necho 'shell up'\nread line\necho \"$line\" > " + dir_ + "/read\n");
    fs::permissions(shell, fs::perms::owner_all);
    TmuxSession::Options o;
    o.dir = dir_;
    o.env = {{"NIMBREL_TIME_SCALE", "0.05"}, {"QUORVAX", ""}, {"SHELL", shell}};
    o.job_control = true;
    TmuxSession s{NIMBREL_BIN, {"INI=Q.INI", "COLOR"}, o};
    ASSERT_TRUE(s.wait_for("Selection:")) << s.screen();
    s.keys({"F5"});
    ASSERT_TRUE(s.wait_for("shell up")) << s.screen();
    s.keys({"C-z"});
    ASSERT_TRUE(s.wait_for("Stopped")) << s.screen();
    EXPECT_EQ(process_state(s.program_pid()), 'T');
    s.command("fg");
    s.command("hello");   // the shell's read, the job in front again
    ASSERT_TRUE(s.wait_for(" Has Returned From DOS!")) << s.screen();
    EXPECT_EQ(testing::read_file(dir_ + "/read"), "hello\n");
    LeaveTheEditor(s);
}

}  // namespace
}  // namespace nimbrel
