// The run in a real terminal, as a sysop watches it: ESC while the program
// waits for the modem or the service, a terminal smaller than the screen.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace nimbrel
