// The sysop's shell (F5), with SHELL set to small scripts.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/sysop_keys.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::read_file;
using testing::write_file;

/// A display that records how the terminal was handed over and answers the
/// cursor position report with `report`.
class HandOverDisplay final : public Display {
public:
    std::optional<TerminalPosition> report;
    std::vector<std::string> events;
    Grid at_suspend{};

    void present(Screen& screen) override {
        screen.take_line_output();
        screen.take_bells();
    }
    void restore(Screen& screen) override { present(screen); }
    bool headless() const override { return false; }
    void suspend(Screen& screen) override {
        events.push_back("suspend");
        at_suspend = screen.grid();
    }
    std::optional<TerminalPosition> resume(Screen&) override {
        events.push_back("resume");
        return report;
    }
};

std::string row_text(const Screen& s, int row) {
    std::string out;
    for (int c = 1; c <= kCols; ++c) out += static_cast<char>(s.cell(row, c).ch);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_dir("shell");
        work_ = root_ + "/work";
        fs::create_directory(work_);
        old_cwd_ = fs::current_path().string();
        if (const char* s = std::getenv("SHELL")) old_shell_ = s;
        ASSERT_EQ(chdir(work_.c_str()), 0);
        ClearScreen(con_);
    }
    void TearDown() override {
        if (old_shell_)
            setenv("SHELL", old_shell_->c_str(), 1);
        else
            unsetenv("SHELL");
        EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        fs::remove_all(root_);
    }
    /// SHELL becomes a script of these lines (run with $OUT naming a file
    /// beside the work directory).
    void shell_script(const std::string& body) {
        const std::string path = root_ + "/shell.sh";
        write_file(path, "#!/bin/sh\nOUT='" + root_ + "/out'\n" + body + "\n");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        setenv("SHELL", path.c_str(), 1);
    }
    int press_f5() {
        keys_.press(key::kF5);
        return GetKey(sysop_);
    }

    std::string root_, work_, old_cwd_;
    std::optional<std::string> old_shell_;
    testing::VirtualClock clock_;
    testing::ScriptedKeyboard keys_{clock_};
    HandOverDisplay display_;
    Console con_{clock_, keys_, display_};
    std::string routine_;
    SysopKeys sysop_{con_, routine_};
};

TEST_F(Shell, RunsTheShellAndComesBackOnACleanScreen) {
    shell_script("pwd > \"$OUT\"; cd / && echo left >> \"$OUT\"");
    con_.screen.set_cursor(20, 1);
    Print(con_, "the editor's screen");
    con_.screen.set_cursor(10, 30);
    display_.report = TerminalPosition{7, 12};

    EXPECT_EQ(press_f5(), 13);

    EXPECT_EQ(read_file(root_ + "/out"), work_ + "\nleft\n");
    EXPECT_EQ(display_.events, (std::vector<std::string>{"suspend", "resume"}));
    // Before the shell: the exit message after two line breaks, the cursor after it.
    const Grid& before = display_.at_suspend;
    std::string shown;
    for (int c = 1; c <= 35; ++c) shown += static_cast<char>(before.cells[(12 - 1) * kCols + c - 1].ch);
    EXPECT_EQ(shown, " Has Exited To Dos, Please Wait ...");
    EXPECT_EQ(before.cells[(20 - 1) * kCols].ch, 't');
    EXPECT_EQ(before.cursor.row, 13);
    EXPECT_EQ(before.cursor.col, 1);
    // After it: all 25 rows cleared, the message from where the shell left the cursor.
    for (int row = 1; row <= kRows; ++row)
        EXPECT_EQ(row_text(con_.screen, row), row == 8 ? " Has Returned From DOS!" : "") << row;
    EXPECT_EQ(con_.screen.cursor().row, 9);
    EXPECT_EQ(con_.screen.cursor().col, 1);
    EXPECT_EQ(fs::current_path().string(), work_);
}

TEST_F(Shell, ReportedPositionIsClippedAndAMissingReportKeepsThePosition) {
    shell_script("exit 3");   // its status does not matter
    display_.report = TerminalPosition{40, 132};
    EXPECT_EQ(press_f5(), 13);
    // Row 25 is below the print area: the line breaks before and after the
    // message scroll it up to row 23.
    EXPECT_EQ(row_text(con_.screen, 23), " Has Returned From DOS!");

    display_.report.reset();
    con_.screen.set_cursor(3, 5);
    EXPECT_EQ(press_f5(), 13);
    // The exit message stood on row 5 with the cursor below it; the return
    // message follows its own line break.
    EXPECT_EQ(row_text(con_.screen, 7), " Has Returned From DOS!");
    EXPECT_EQ(row_text(con_.screen, 5), "");   // cleared
}

TEST_F(Shell, MessagesCarryTheNameAfterAChat) {
    shell_script("true");
    keys_.press(key::kF10);
    keys_.press(key::kF5);   // inside the chat: a shell, then the chat goes on
    keys_.press('k');
    keys_.press(key::kEsc);
    display_.report = TerminalPosition{2, 1};
    EXPECT_EQ(GetKey(sysop_), 13);
    EXPECT_EQ(display_.events.size(), 2u);
    std::string exited;
    for (int c = 1; c <= 44; ++c)
        exited += static_cast<char>(display_.at_suspend.cells[(7 - 1) * kCols + c - 1].ch);
    EXPECT_EQ(exited, "The Sysop Has Exited To Dos, Please Wait ...");
    EXPECT_EQ(row_text(con_.screen, 3), "The Sysop Has Returned From DOS!");
    // The shell's 13 ends the chat's line: the next key starts a new one.
    EXPECT_EQ(row_text(con_.screen, 5), "k");
}

TEST_F(Shell, DirectoryReplacedDuringTheShellIsTheOneReturnedTo) {
    shell_script("cd .. && mv work work.old && mkdir work");
    EXPECT_EQ(press_f5(), 13);
    std::FILE* f = std::fopen("here", "w");   // relative to the working directory
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(work_ + "/here"));
    EXPECT_FALSE(fs::exists(root_ + "/work.old/here"));
}

TEST_F(Shell, DirectoryGoneAfterTheShellIsPathNotFound) {
    shell_script("cd .. && rmdir work");
    try {
        press_f5();
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 76);
        EXPECT_NE(std::string{e.what()}.find(work_), std::string::npos) << e.what();
    }
    // The terminal was taken back before the error went on.
    EXPECT_EQ(display_.events, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(Shell, ShellThatCannotStartGivesItsErrorsCode) {
    const std::string plain = root_ + "/not-executable";
    write_file(plain, "#!/bin/sh\n");
    struct Case {
        std::string shell;
        int code;
    };
    const Case cases[] = {
        {root_ + "/no-such-shell", 53},
        {plain, 70},
        {root_, 70},   // a directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        display_.events.clear();
        setenv("SHELL", c.shell.c_str(), 1);
        try {
            press_f5();
            FAIL() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_NE(std::string{e.what()}.find(c.shell), std::string::npos) << e.what();
        }
        EXPECT_EQ(display_.events, (std::vector<std::string>{"suspend", "resume"}));
        EXPECT_EQ(fs::current_path().string(), work_);
    }
}

TEST_F(Shell, InterruptsAreTheShellsWhileItRuns) {
    // The shell starts with no signal ignored or blocked, and a Ctrl-C meant
    // for it (here sent to this process too) does not end the program.
    shell_script(
        "while read -r name mask; do case $name in SigBlk:|SigIgn:) echo $mask;; esac; done "
        "< /proc/self/status > \"$OUT\"; kill -INT $PPID; kill -QUIT $PPID");
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM}) sigaddset(&blocked, sig);
    // As the program has them: its stop signals blocked, SIGPIPE ignored.
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(press_f5(), 13);
    std::signal(SIGPIPE, old_pipe);
    // Nothing of the shell's Ctrl-C is left to reach the program afterwards.
    sigset_t pending;
    sigpending(&pending);
    const bool int_left = sigismember(&pending, SIGINT) == 1, quit_left = sigismember(&pending, SIGQUIT) == 1;
    EXPECT_FALSE(int_left);
    EXPECT_FALSE(quit_left);
    if (int_left || quit_left) {   // keep the test program alive to report it
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGQUIT, SIG_IGN);
        std::signal(SIGINT, before.sa_handler);
        std::signal(SIGQUIT, SIG_DFL);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    const std::string masks = read_file(root_ + "/out");
    const std::size_t line_end = masks.find('\n');
    ASSERT_NE(line_end, std::string::npos) << masks;
    const unsigned long long blocked_in_shell = std::stoull(masks.substr(0, line_end), nullptr, 16);
    const unsigned long long ignored_in_shell = std::stoull(masks.substr(line_end + 1), nullptr, 16);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) {
        const unsigned long long bit = 1ULL << (sig - 1);
        EXPECT_EQ(blocked_in_shell & bit, 0u) << sig;
        EXPECT_EQ(ignored_in_shell & bit, 0u) << sig;
    }
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}   // namespace
}   // namespace nimbrel
