// The colour and style editor in a real terminal: the built program in a tmux
// pane, driven with keys as a person types them, for each terminal type.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/process.h"
#include "tests/program/tmux.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::read_file;
using testing::TmuxSession;

const char* const kTerms[] = {"xterm-256color", "screen"};

/// The default scheme as COLORS.DAT holds it.
const std::string kDefaultFile = std::string{"\xcd\r\n\x1b[0;36m\r\n\xfe\r\n\x1b[0;1;33m\r\n\x1b[0;1;37m\r\n"
                                             "\x1b[0;1;36m\r\n\x1b[0;1;36m\r\n\x1b[0;33m\r\n\x1b[0;1;33m\r\n"
                                             "\xda\xc4\xbf\r\n\xb3 \xb3\r\n\xc0\xc4\xd9\r\nYES\r\n"};

class EditorInTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::tmux_found()) GTEST_SKIP() << "tmux is not installed (scripts/ensure-deps.sh installs it)";
        dir_ = testing::make_temp_dir("editor-term");
        std::filesystem::copy(testing::source_path("examples"), dir_, std::filesystem::copy_options::recursive);
        std::filesystem::remove(colors());
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::unique_ptr<TmuxSession> Open(const char* term,
                                      const std::vector<std::string>& args = {"INI=QUORVAX.INI", "COLOR"},
                                      const std::string& cwd = {}) {
        TmuxSession::Options o;
        o.term = term;
        o.dir = cwd.empty() ? dir_ : cwd;
        o.env = {{"NIMBREL_TIME_SCALE", "0.02"},
                 {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.dump"},
                 {"NIMBREL_DRIVE_C", dir_},
                 {"QUORVAX", ""}};
        o.env.insert(env_.begin(), env_.end());
        auto s = std::make_unique<TmuxSession>(NIMBREL_BIN, args, o);
        EXPECT_TRUE(s->wait_for("Selection:")) << s->screen();
        return s;
    }
    /// Keys, then a wait until the menu's prompt is back.
    void Keys(TmuxSession& s, const std::vector<std::string>& keys, std::string_view until = "Selection:") {
        s.keys(keys);
        EXPECT_TRUE(s.wait_for(until)) << s.screen();
    }
    /// What every way out must leave: exit code 0, the tty's modes as they
    /// were, the cursor shown, keypad mode off, and the terminal showing what
    /// the program's screen held at the end.
    void ExpectEndedCleanly(TmuxSession& s) {
        testing::ExpectEndedCleanly(s, dir_ + "/screen.dump");
    }
    std::string colors() const { return dir_ + "/NIMBRL/COLORS.DAT"; }

    std::string dir_;
    std::map<std::string, std::string> env_;   // more for the program's environment
};

TEST_F(EditorInTerminal, QuitSaveWritesTheSchemeAndTheNextRunUsesIt) {
    for (const char* term : kTerms) {
        SCOPED_TRACE(term);
        std::filesystem::remove(colors());
        auto s = Open(term);
        Keys(*s, {"a", "Up", "Up"}, "Change Color");
        Keys(*s, {"Enter"});
        Keys(*s, {"B", "Up", "Up", "Enter"});
        Keys(*s, {"k"}, "Clear Screen: NO");
        s->keys({"Q"});
        EXPECT_TRUE(s->wait_for("Colors saved to NIMBRL\\COLORS.DAT")) << s->screen();
        ExpectEndedCleanly(*s);
        EXPECT_EQ(s->stderr_text(), "");
        std::string expected = kDefaultFile;
        expected.replace(0, 12, "\xcd\r\n\x1b[1;32m\r\n");   // line colour
        expected[0] = '\xfe';                                 // line style 3
        expected.replace(expected.size() - 5, 5, "NO \r\n");
        EXPECT_EQ(read_file(colors()), expected);
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/NIMBRL/COLORS.NEW"));
    }
    // The following run (headless, on the simulator) writes with the saved scheme.
    auto run = testing::run_process(NIMBREL_BIN, {"INI=QUORVAX.INI"}, dir_, {{"NIMBREL_TIME_SCALE", "0.01"}, {"QUORVAX", ""}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string ans = read_file(dir_ + "/DMXNOW.ANS");
    EXPECT_EQ(ans.substr(0, 9 + 79), "\x1b[1;32m" + std::string(79, '\xfe') + "\r\n")
        << "no clear-screen line, the rule in the saved colour and character";
}

TEST_F(EditorInTerminal, QuitWithoutSavingKeepsTheOldScheme) {
    const std::string old = kDefaultFile.substr(0, kDefaultFile.size() - 5) + "NO \r\n";
    for (bool with_file : {false, true}) {
        SCOPED_TRACE(with_file ? "an old COLORS.DAT" : "no COLORS.DAT");
        if (with_file) testing::write_file(colors(), old);
        auto s = Open("screen");
        EXPECT_NE(s->row(18).find("[K] Clear Screen: " + std::string{with_file ? "NO" : "YES"}), std::string::npos)
            << s->row(18);
        Keys(*s, {"S"});
        Keys(*s, {"E", "Down", "Enter"});
        s->keys({"x"});
        EXPECT_TRUE(s->wait_for("Nimbrel")) << "the closing screen";
        ExpectEndedCleanly(*s);
        if (with_file)
            EXPECT_EQ(read_file(colors()), old);
        else
            EXPECT_FALSE(std::filesystem::exists(colors()));
    }
}

TEST_F(EditorInTerminal, TheSchemeLivesBesideTheConfigurationInAnyCase) {
    // The path holds COLOR too: only the word of its own opens the editor.
    std::filesystem::create_directories(dir_ + "/COLOR/NIMBRL");
    std::filesystem::copy_file(dir_ + "/QUORVAX.INI", dir_ + "/COLOR/X.INI");
    auto s = Open("xterm-256color", {"ini=c:\\color\\x.ini", "color"});
    // The scheme and its save live beside that configuration file.
    s->keys({"q"});
    EXPECT_TRUE(s->wait_for("Colors saved to C:\\COLOR\\NIMBRL\\COLORS.DAT")) << s->screen();
    ExpectEndedCleanly(*s);
    EXPECT_EQ(read_file(dir_ + "/COLOR/NIMBRL/COLORS.DAT"), kDefaultFile);
}

TEST_F(EditorInTerminal, ScreensInTheChoosersAreWhatTheProgramDrew) {
    struct Case {
        std::vector<std::string> keys;
        std::string shown;
    };
    const Case cases[] = {
        {{"D", "Up", "Up"}, "Change Color"},           // the whole sample redrawn per step
        {{"G", "Down"}, "Change Color"},               // one sample element per step
        {{"E", "Up", "Up", "Up"}, "Change Box Style"},
        {{"I", "Down"}, "Change Bullet Character"},
    };
    for (const char* term : kTerms)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string{term} + " " + c.keys[0]);
            auto s = Open(term);
            Keys(*s, c.keys, c.shown);
            EXPECT_FALSE(s->cursor_visible());
            // The program's own screen, dumped as SIGTERM ends it, is what the terminal shows.
            s->signal(SIGTERM);
            ExpectEndedCleanly(*s);
            EXPECT_NE(s->stderr_text().find("stopped by signal TERM"), std::string::npos) << s->stderr_text();
            EXPECT_FALSE(std::filesystem::exists(colors()));
        }
}

TEST_F(EditorInTerminal, StopSignalsInTheMenuAChooserAndTheChat) {
    struct Case {
        int sig;
        std::vector<std::string> keys;
        std::string shown;
        const char* name;
    };
    const Case cases[] = {
        {SIGINT, {}, "", "INT"},
        {SIGHUP, {"A", "Up"}, "Use Up/Down", "HUP"},
        {SIGTERM, {"B", "Up"}, "Use Up/Down", "TERM"},
        {SIGINT, {"F", "Down"}, "Use Up/Down", "INT"},
        {SIGTERM, {"F10", "h", "i"}, "Hit ESC to Exit]", "TERM"},
        {SIGHUP, {"F10"}, "Hit ESC to Exit]", "HUP"},
        {SIGINT, {"F10", "x"}, "Hit ESC to Exit]", "INT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.name} + " after " + std::to_string(c.keys.size()) + " keys");
        auto s = Open("xterm-256color");
        if (!c.keys.empty()) Keys(*s, c.keys, c.shown);
        if (c.sig == SIGINT)
            s->keys({"C-c"});   // as the sysop would
        else
            s->signal(c.sig);
        ExpectEndedCleanly(*s);
        EXPECT_NE(s->stderr_text().find(std::string{"stopped by signal "} + c.name), std::string::npos)
            << s->stderr_text();
        EXPECT_FALSE(std::filesystem::exists(colors()));
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/NIMBRL/COLORS.NEW"));
    }
}

TEST_F(EditorInTerminal, StopRightAfterQuitSaveLeavesAWholeFileOrNone) {
    for (int sig : {SIGTERM, SIGHUP}) {
        std::filesystem::remove(colors());
        auto s = Open("screen");
        s->keys({"Q"});
        s->signal(sig);
        ASSERT_TRUE(s->wait_exit()) << s->screen();
        EXPECT_EQ(s->exit_code(), 0);
        EXPECT_EQ(s->stty_after(), s->stty_before());
        const std::string saved = std::filesystem::exists(colors()) ? read_file(colors()) : "";
        EXPECT_TRUE(saved.empty() || saved == kDefaultFile) << saved;
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/NIMBRL/COLORS.NEW"));
    }
}

TEST_F(EditorInTerminal, ResizeInAChooserRedrawsAndGoesOn) {
    auto s = Open("xterm-256color");
    Keys(*s, {"H"}, "Change Color");
    s->resize(60, 20);
    s->keys({"Up"});
    s->resize(80, 25);
    s->keys({"Up", "Enter"});
    EXPECT_TRUE(s->wait_for("Selection:"));
    s->keys({"Q"});
    EXPECT_TRUE(s->wait_for("Colors saved")) << s->screen();
    ExpectEndedCleanly(*s);
    const std::string saved = read_file(colors());
    EXPECT_NE(saved.find("\r\n\x1b[1;32m\r\n"), std::string::npos) << "both Ups were taken";

    // Back at 80 x 25 the whole screen is drawn again, as the program holds it.
    auto again = Open("screen");
    Keys(*again, {"J"}, "Change Color");
    again->resize(50, 12);
    again->keys({"Down"});
    again->resize(80, 25);
    again->keys({"Down"});
    // Two Downs from the counter's start: normal white, then cyan; and the
    // rules whole again once tmux has given the pane its size back.
    std::string rule = " ";
    for (int i = 0; i < 70; ++i) rule += "\u2550";   // the default rule character
    EXPECT_TRUE(again->wait_until([&] { return again->cells()[9][4].attr == 0x03 && again->row(11) == rule; }))
        << again->screen();
    again->signal(SIGTERM);
    ExpectEndedCleanly(*again);
}

TEST_F(EditorInTerminal, KeyStormAndBrokenSequencesLoseNoKey) {
    auto s = Open("xterm-256color");
    Keys(*s, {"J"}, "Change Color");
    // 701 Ups queued at once: the counter ends one past a whole round, on red.
    std::vector<std::string> storm(701, "Up");
    s->keys(storm);
    // Unknown and unfinished sequences from the terminal change nothing.
    s->keys({"Escape", "[", "9", "9", "~"});
    s->type("\x1b[77;77X");
    s->keys({"Enter"});
    EXPECT_TRUE(s->wait_for("Selection:"));
    s->keys({"Q"});
    EXPECT_TRUE(s->wait_for("Colors saved")) << s->screen();
    ExpectEndedCleanly(*s);
    const std::string saved = read_file(colors());
    // BulletTextColor is the fifth line.
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = saved.find("\r\n", at) + 2;
    EXPECT_EQ(saved.substr(at, saved.find("\r\n", at) - at), "\x1b[1;31m");
}

/// The screen's rows, trailing blanks removed.
std::vector<std::string> Rows(TmuxSession& s) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r) rows.push_back(s.row(r));
    return rows;
}

/// The index of the first row equal to text, or -1.
int FindRow(const std::vector<std::string>& rows, std::string_view text) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text) return static_cast<int>(i);
    return -1;
}

TEST_F(EditorInTerminal, SysopChatFromTheMenu) {
    for (const char* term : kTerms) {
        SCOPED_TRACE(term);
        auto s = Open(term);
        s->keys({"F10"});
        ASSERT_TRUE(s->wait_for("[Chat Mode * The Sysop is Online * Hit ESC to Exit]")) << s->screen();
        EXPECT_FALSE(s->cursor_visible()) << "hidden from the menu on, in the chat too";
        // Typing, Backspace, and no upper-casing inside the chat.
        s->type("hello");
        s->keys({"BSpace", "BSpace", "Enter"});
        // A word crossing the margin after a blank is carried whole.
        std::string line;
        for (int i = 0; i < 14; ++i) line += "abcd ";
        s->type(line + "carried");
        s->keys({"Enter"});
        // The line's first word, and a word of 74 characters or more, are broken at the margin.
        s->type(std::string(80, 'y'));
        s->keys({"Enter"});
        s->type("z " + std::string(80, 'w'));
        s->keys({"Enter"});
        s->type("end");
        ASSERT_TRUE(s->wait_for("end")) << s->screen();
        const auto rows = Rows(*s);
        const int hel = FindRow(rows, "hel");
        ASSERT_GE(hel, 0) << s->screen();
        EXPECT_EQ(rows[static_cast<std::size_t>(hel + 1)], line.substr(0, 69));
        EXPECT_EQ(rows[static_cast<std::size_t>(hel + 2)], "carried");
        EXPECT_EQ(rows[static_cast<std::size_t>(hel + 3)], std::string(75, 'y'));
        EXPECT_EQ(rows[static_cast<std::size_t>(hel + 4)], std::string(5, 'y'));
        EXPECT_EQ(rows[static_cast<std::size_t>(hel + 5)], "z " + std::string(73, 'w'));
        EXPECT_EQ(rows[static_cast<std::size_t>(hel + 6)], std::string(7, 'w'));
        const auto cells = s->cells();
        EXPECT_EQ(cells[static_cast<std::size_t>(hel + 2)][0].attr, 0x0B) << "echoed in bright cyan";
        // Esc closes the first chat, Ctrl+X a second one (outside a chat
        // "again" would choose menu items).
        s->keys({"Escape"});
        ASSERT_TRUE(s->wait_for("[Chat Mode * The Sysop has Exited. * ]")) << s->screen();
        s->keys({"F10"});
        s->type("again");
        s->keys({"C-x"});
        const std::string again = "again" + std::string(75, ' ') + "\n" + std::string(80, ' ') + "\n" +
                                  "[Chat Mode * The Sysop has Exited. * ]";
        EXPECT_TRUE(s->wait_for(again)) << s->screen();
        // The menu is not drawn again until K or S; the editor still answers.
        Keys(*s, {"S"}, "[Q] Quit/Save");
        s->keys({"X"});
        EXPECT_TRUE(s->wait_for("Nimbrel")) << s->screen();
        ExpectEndedCleanly(*s);
        EXPECT_FALSE(std::filesystem::exists(colors()));
    }
}

TEST_F(EditorInTerminal, SysopShellFromTheMenu) {
    // The shell shows where it runs, records the terminal's modes it was
    // given, changes its own directory and waits for a line.
    const std::string shell = dir_ + "/shell.sh";
    testing::write_file(shell, "#!/bin/sh\nstty -g > " + dir_ + "/stty.shell\ncd /\necho \"shell in $(pwd)\"\nread line\n");
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    env_["SHELL"] = shell;
    auto s = Open("xterm-256color");
    s->keys({"F5"});
    ASSERT_TRUE(s->wait_for("shell in /")) << s->screen();
    EXPECT_NE(s->screen().find(" Has Exited To Dos, Please Wait ..."), std::string::npos) << s->screen();
    s->keys({"Enter"});
    ASSERT_TRUE(s->wait_for(" Has Returned From DOS!")) << s->screen();
    const std::string after = s->screen();
    EXPECT_EQ(after.find("shell in /"), std::string::npos) << "the screen was cleared";
    EXPECT_EQ(after.find("Select Item"), std::string::npos) << "the menu waits for K or S";
    EXPECT_EQ(read_file(dir_ + "/stty.shell").substr(0, s->stty_before().size()), s->stty_before())
        << "the shell got the terminal as the program found it";
    // The relative INI= path still finds its NIMBRL folder.
    s->keys({"K"});
    EXPECT_TRUE(s->wait_for("[K] Clear Screen: NO")) << s->screen();
    s->keys({"Q"});
    EXPECT_TRUE(s->wait_for("Colors saved to NIMBRL\\COLORS.DAT")) << s->screen();
    ExpectEndedCleanly(*s);
    EXPECT_EQ(read_file(colors()), kDefaultFile.substr(0, kDefaultFile.size() - 5) + "NO \r\n");
}

TEST_F(EditorInTerminal, ShellThatCannotStartGoesToTheErrorTrap) {
    env_["SHELL"] = dir_ + "/no-such-shell";
    auto s = Open("screen");
    s->keys({"F5"});
    ASSERT_TRUE(s->wait_exit()) << s->screen();
    ExpectEndedCleanly(*s);
    EXPECT_NE(read_file(dir_ + "/ERROR.LOG").find("error 53"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(colors()));
}

TEST_F(EditorInTerminal, WorkingDirectoryRemovedDuringTheShell) {
    // The program works in a folder of its own, which the shell removes.
    const std::string work = dir_ + "/work";
    std::filesystem::create_directory(work);
    for (const char* name : {"QUORVAX.INI", "WEATHER.CMD"})
        std::filesystem::copy_file(dir_ + "/" + name, work + "/" + name);
    const std::string shell = dir_ + "/shell.sh";
    testing::write_file(shell, "#!/bin/sh\nrm -rf " + work + "\n");
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    env_["SHELL"] = shell;
    auto s = Open("xterm-256color", {"INI=QUORVAX.INI", "COLOR"}, work);
    s->keys({"F5"});
    ExpectEndedCleanly(*s);
    // The error trap's box names the error; its log had nowhere to go.
    EXPECT_NE(s->screen().find("Path not found"), std::string::npos) << s->screen();
    EXPECT_NE(s->stderr_text().find("ERROR.LOG"), std::string::npos) << s->stderr_text();
    EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(EditorInTerminal, F8EndsTheProgramFromTheMenu) {
    auto s = Open("xterm-256color");
    s->keys({"F8"});
    ASSERT_TRUE(s->wait_for("Returning You To The BBS")) << s->screen();
    EXPECT_TRUE(s->wait_for("Nimbrel")) << "the closing screen";
    ExpectEndedCleanly(*s);
    EXPECT_FALSE(std::filesystem::exists(colors()));
}

TEST(EditorHeadless, NeedsATerminalAndChangesNothing) {
    const std::string dir = testing::make_temp_dir("editor-headless");
    std::filesystem::copy(testing::source_path("examples"), dir, std::filesystem::copy_options::recursive);
    const std::string before = read_file(dir + "/NIMBRL/COLORS.DAT");
    auto r = testing::run_process(NIMBREL_BIN, {"INI=QUORVAX.INI", "color"}, dir,
                                  {{"NIMBREL_TIME_SCALE", "0.01"}, {"QUORVAX", ""}, {"NIMBREL_SCREEN_DUMP", dir + "/dump"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("colour editor needs a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/NIMBRL/COLORS.DAT"), before);
    const std::string dump = read_file(dir + "/dump");
    EXPECT_EQ(dump.find("Select Item"), std::string::npos);
    EXPECT_NE(dump.find("Nimbrel"), std::string::npos) << "ended through the closing screen";
    EXPECT_FALSE(std::filesystem::exists(dir + "/DMXNOW.ANS")) << "nothing dialled";
    // Nobody chose to leave the editor: under --exit-status that is a failure.
    auto told = testing::run_process(NIMBREL_BIN, {"--exit-status", "INI=QUORVAX.INI", "color"}, dir,
                                     {{"NIMBREL_TIME_SCALE", "0.01"}, {"QUORVAX", ""}});
    EXPECT_EQ(told.exit_code, 1);
    EXPECT_EQ(told.err, r.err);
    std::filesystem::remove_all(dir);
}

}   // namespace
}   // namespace nimbrel
