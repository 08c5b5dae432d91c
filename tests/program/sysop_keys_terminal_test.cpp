// The sysop's shell in a real terminal, from the editor's menu: what the
// shell may do to the terminal, its signals and its working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/program/tmux.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::TmuxSession;

class ShellInTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::tmux_found()) GTEST_SKIP() << "tmux is not installed (scripts/ensure-deps.sh installs it)";
        dir_ = testing::make_temp_dir("shell-term");
        std::filesystem::copy(testing::source_path("examples"), dir_ + "/run",
                              std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    /// The editor, started in dir_/run with the example configuration there,
    /// and SHELL a script of these lines.
    std::unique_ptr<TmuxSession> Open(const std::string& script) {
        const std::string shell = dir_ + "/shell.sh";
        testing::write_file(shell, "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
        TmuxSession::Options o;
        o.dir = dir_ + "/run";
        o.env = {{"NIMBREL_TIME_SCALE", "0.02"},
                 {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.dump"},
                 {"QUORVAX", ""},
                 {"SHELL", shell}};
        auto s = std::make_unique<TmuxSession>(NIMBREL_BIN, std::vector<std::string>{"INI=QUORVAX.INI", "COLOR"}, o);
        EXPECT_TRUE(s->wait_for("Selection:")) << s->screen();
        return s;
    }
    void ExpectEndedCleanly(TmuxSession& s) {
        testing::ExpectEndedCleanly(s, dir_ + "/screen.dump");
    }
    /// The editor still answers: S redraws the menu, X leaves without saving.
    void LeaveThroughTheMenu(TmuxSession& s) {
        s.keys({"S"});
        EXPECT_TRUE(s.wait_for("[X] Quit/Don't Save")) << s.screen();
        s.keys({"X"});
        EXPECT_TRUE(s.wait_for("Nimbrel")) << s.screen();
        ExpectEndedCleanly(s);
    }

    std::string dir_;
};

TEST_F(ShellInTerminal, CtrlCInTheShellIsTheShells) {
    // (Ctrl-backslash would end the pane's own script here, which shares the
    // program's process group; the unit tests send the shell's SIGQUIT.)
    auto s = Open("echo 'shell up'\nsleep 30\necho 'not interrupted'");
    s->keys({"F5"});
    ASSERT_TRUE(s->wait_for("shell up")) << s->screen();
    s->keys({"C-c"});   // ends the shell's sleep, and the script with it
    ASSERT_TRUE(s->wait_for(" Has Returned From DOS!")) << s->screen();
    EXPECT_EQ(s->screen().find("not interrupted"), std::string::npos);
    LeaveThroughTheMenu(*s);
    EXPECT_EQ(s->stderr_text().find("stopped by signal"), std::string::npos) << s->stderr_text();
}

TEST_F(ShellInTerminal, ShellLeavingTheTerminalRawChangesNothingAtTheEnd) {
    auto s = Open("stty raw -echo\necho 'raw now'");
    s->keys({"F5"});
    ASSERT_TRUE(s->wait_for(" Has Returned From DOS!")) << s->screen();
    // Keys typed after the shell reach the program, decoded as before.
    s->keys({"a", "Down", "Down", "Enter"});
    EXPECT_TRUE(s->wait_for("Selection:")) << s->screen();
    LeaveThroughTheMenu(*s);
}

TEST_F(ShellInTerminal, WorkingDirectoryRemovedDuringTheShellGoesToTheErrorTrap) {
    auto s = Open("cd .. && rm -r run");
    s->keys({"F5"});
    ASSERT_TRUE(s->wait_for("Path not found")) << s->screen();
    ExpectEndedCleanly(*s);
    // ERROR.LOG belongs in the working directory, which is gone.
    EXPECT_NE(s->stderr_text().find("cannot append to ERROR.LOG"), std::string::npos) << s->stderr_text();
}

TEST_F(ShellInTerminal, ShellInsideTheChatAndTheChatGoesOn) {
    auto s = Open("echo 'shell up'");
    s->keys({"F10"});
    ASSERT_TRUE(s->wait_for("Hit ESC to Exit]")) << s->screen();
    s->type("before");
    s->keys({"F5"});
    ASSERT_TRUE(s->wait_for("The Sysop Has Returned From DOS!")) << s->screen();
    s->type("after");
    s->keys({"Escape"});
    ASSERT_TRUE(s->wait_for("[Chat Mode * The Sysop has Exited. * ]")) << s->screen();
    const std::string screen = s->screen();
    EXPECT_EQ(screen.find("before"), std::string::npos) << "cleared by the shell's return";
    // The return message, then the chat on a line of its own.
    EXPECT_NE(screen.find("The Sysop Has Returned From DOS!" + std::string(48, ' ') + "\n" + std::string(80, ' ') +
                          "\nafter"),
              std::string::npos)
        << screen;
    LeaveThroughTheMenu(*s);
}

}   // namespace
}   // namespace nimbrel
