// The command lines of nimbrel-view and nimbrel-sim, and the viewer's pager.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// Each row starts the built program once and checks three things: the exit code, a piece of text
// on one stream, and silence on the other. Help and version requests end with 0 and answer on
// stdout; wrong or missing arguments end with 2 and answer on stderr.
TEST(Tools, HelpVersionAndUsageErrors) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int exit_code;
        bool on_stdout;      // the text goes to stdout (else stderr)
        const char* text;    // found in it
    };
    const Case cases[] = {
        {NIMBREL_VIEW_BIN, {"--help"}, 0, true, "--no-pager"},
        {NIMBREL_VIEW_BIN, {"-h"}, 0, true, "usage: nimbrel-view"},
        {NIMBREL_VIEW_BIN, {"--version"}, 0, true, "nimbrel-view (Nimbrel build "},
        {NIMBREL_VIEW_BIN, {"-V"}, 0, true, "nimbrel-view (Nimbrel build "},
        {NIMBREL_VIEW_BIN, {"--bogus", "X.ANS"}, 2, false, "unknown option --bogus"},
        {NIMBREL_VIEW_BIN, {}, 2, false, "usage: nimbrel-view"},
        {NIMBREL_VIEW_BIN, {"A.ANS", "B.ANS"}, 2, false, "usage: nimbrel-view"},
        {NIMBREL_SIM_BIN, {"--help"}, 0, true, "NIMBREL_TIME_SCALE"},
        {NIMBREL_SIM_BIN, {"-V"}, 0, true, "nimbrel-sim (Nimbrel build "},
        {NIMBREL_SIM_BIN, {"--bogus", "forecasts"}, 2, false, "usage: nimbrel-sim"},
        {NIMBREL_SIM_BIN, {}, 2, false, "usage: nimbrel-sim"},
    };
    for (const Case& c : cases) {
        // Only the first argument goes into the trace, and it is read only when there is one, as
        // two rows pass none.
        SCOPED_TRACE(std::string{c.program} + (c.args.empty() ? "" : " " + c.args[0]));
        auto r = testing::run_process(c.program, c.args, "", {});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE((c.on_stdout ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
        EXPECT_EQ(c.on_stdout ? r.err : r.out, "");
    }
}

TEST(Tools, TheSimulatorRefusesAnInvalidTimeScale) {
    auto r = testing::run_process(NIMBREL_SIM_BIN, {testing::source_path("examples/forecasts")}, "",
                                  {{"NIMBREL_TIME_SCALE", "slow"}});
    EXPECT_EQ(r.exit_code, 2);
    // The simulator announces its pty on stdout, so an empty stdout shows that it stopped before
    // that step.
    EXPECT_EQ(r.out, "") << "no pty was made";
    EXPECT_EQ(r.err, "nimbrel-sim: NIMBREL_TIME_SCALE=slow is not a plain number from 0.001 to 1000\n");
}

// Every test gets a folder of its own, so a file named "paged" in it can only come from a pager
// started by that same test.
class ViewPager : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("pager");
        // A bulletin of 60 rows (taller than the 25-row terminal), ended by a
        // Ctrl-Z and a record behind it, and one of 3.
        std::string tall = "\x1b[2J";
        for (int i = 1; i <= 60; ++i) tall += "\x1b[0;1;36mrow " + std::to_string(i) + "\r\n";
        // The number 99 lies beyond the 60 real rows, so finding "row 99" in any output means that
        // the text behind the Ctrl-Z leaked through.
        tall += "\x1aSAUCE00row 99 after the end";
        testing::write_file(dir_ + "/TALL.ANS", tall);
        testing::write_file(dir_ + "/SHORT.ANS", "one\r\ntwo\r\nthree\r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }
    /// Runs the viewer in a terminal with a pager that keeps what it is given.
    testing::ProcessResult view(const std::vector<std::string>& args) {
        // The redirection creates the file as soon as the command starts, so its mere existence
        // tells that a pager ran, even if it was given nothing.
        return testing::run_in_terminal(NIMBREL_VIEW_BIN, args, dir_, {{"PAGER", "cat > " + dir_ + "/paged"}});
    }
    std::string dir_;
};

TEST_F(ViewPager, ATallBulletinGoesThroughThePager) {
    auto r = view({"TALL.ANS"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string paged = testing::read_file(dir_ + "/paged");
    // The CR LF belongs to the search: "row 1" alone would also match "row 10" to "row 19".
    EXPECT_NE(paged.find("row 1\r\n"), std::string::npos);
    EXPECT_NE(paged.find("\x1b[0;1;36mrow 60\r\n"), std::string::npos) << "colours pass to the pager";
    EXPECT_EQ(paged.find("\x1b[2J"), std::string::npos) << "no screen clears in a pager";
    EXPECT_EQ(r.out.find("row 60"), std::string::npos) << "nothing printed beside the pager";
    EXPECT_EQ(paged.find("row 99"), std::string::npos) << "the display ends at the Ctrl-Z";
}

TEST_F(ViewPager, AShortBulletinOrNoPagerPrintsItWhole) {
    // The pager is passed over for two different reasons: the first file fits the screen, the
    // second is tall but comes with the option. The file name must stay last in both lists, since
    // args.back() picks the expected text.
    for (const auto& args : {std::vector<std::string>{"SHORT.ANS"}, std::vector<std::string>{"--no-pager", "TALL.ANS"}}) {
        SCOPED_TRACE(args.back());
        auto r = view(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_FALSE(fs::exists(dir_ + "/paged"));
        // The text looked for is the last row of each file, so a display cut short fails here.
        EXPECT_NE(r.out.find(args.back() == "SHORT.ANS" ? "three" : "row 60"), std::string::npos);
        EXPECT_EQ(r.out.find("row 99"), std::string::npos) << "the display ends at the Ctrl-Z";
    }
}

TEST_F(ViewPager, APagerThatCannotRunFallsBackToPrinting) {
    // This calls run_in_terminal directly because view() would set its own working PAGER.
    auto r = testing::run_in_terminal(NIMBREL_VIEW_BIN, {"TALL.ANS"}, dir_, {{"PAGER", "no-such-pager-here"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("row 60"), std::string::npos);
    EXPECT_NE(r.err.find("cannot run the pager"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace nimbrel
