// The program's start-up paths, run as a whole process, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::run_process;

// Each test gets a fresh temporary folder that is also the current folder of the processes it
// starts, so relative names such as INI=Q.INI resolve there, and ERROR.LOG and screen.txt are
// looked for there. Nothing carries over from one test to the next, but several runs within one
// test share the folder and whatever earlier runs left in it.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing::make_temp_dir("startup"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    testing::ProcessResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        // emplace leaves a key that is already present alone, so a value passed in by a test wins
        // over these defaults. With {"QUORVAX", "C:\\BBS\\NONE.INI"} given, the empty QUORVAX is
        // not put in; without it, the empty value keeps a QUORVAX set in the developer's own
        // environment from naming a configuration.
        env.emplace("QUORVAX", "");
        env.emplace("NIMBREL_TIME_SCALE", "0.01");
        env.emplace("NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt");
        return run_process(NIMBREL_BIN, args, dir_, env);
    }
    // Reads the dump the program was told to write through NIMBREL_SCREEN_DUMP, so it has to
    // follow a run that got as far as writing one.
    std::string dump() { return testing::read_file(dir_ + "/screen.txt"); }
    void write(const std::string& name, const std::string& text) { testing::write_file(dir_ + "/" + name, text); }

    std::string dir_;
};

// The text as a terminal receives it, with CR LF line ends. The headless tests compare rows of the
// screen dump instead, where the line ends have become separate rows.
const std::string kNotFoundTail = " not found!\r\n\r\nPlease run QUORVSET.EXE to create this file.\r\n\r\n";

/// The first rows of the screen dump, trailing blanks removed.
std::vector<std::string> first_rows(const std::string& dump, std::size_t count) {
    std::vector<std::string> rows;
    // A row counts when a newline ends it, so text after the last newline is left out, and a short
    // dump gives fewer than count rows. The comparison with an expected vector then fails instead
    // of reading out of range.
    for (std::size_t at = 0, end; rows.size() < count && (end = dump.find('\n', at)) != std::string::npos;
         at = end + 1) {
        std::string row = dump.substr(at, end - at);
        // For a row of blanks find_last_not_of gives npos, and adding 1 wraps it to 0, so the
        // whole row is erased and becomes "". For "ab  " it gives 1, and the erase starts at 2.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

TEST_F(StartUp, NoConfigurationNamed) {
    write("QUORVAX.INI", "bbs name=x\r\n");   // present, yet not looked for
    // Three ways of naming nothing while QUORVAX is empty: no words, an INI= without a path, and
    // the same in lower case after another word. An empty path has to count as no path, not as a
    // file with an empty name.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"INI="},
                             std::vector<std::string>{"nofORMAT", "ini="}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 0);
        // Headless, cron mails the one stderr line: the DOS text and its bell
        // stay on the screen model.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(first_rows(dump(), 4),
                  (std::vector<std::string>{"QUORVAX.INI not found!", "", "Please run QUORVSET.EXE to create this file.",
                                            ""}));
        EXPECT_EQ(r.err,
                  "nimbrel: stopped: no configuration named: give INI=path on the command line or set QUORVAX "
                  "to its path (a QUORVAX.INI in the current folder " +
                      dir_ + " is not read without one of them)\n");
    }
    // In a terminal the lines are ordinary output, the bell included.
    auto r = testing::run_in_terminal(NIMBREL_BIN, {}, dir_, {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.01"}});
    // The bell has to come directly before the file name, which is why both are searched for as
    // one string.
    EXPECT_NE(r.out.find("\aQUORVAX.INI" + kNotFoundTail), std::string::npos) << r.out;
}

TEST_F(StartUp, ConfigurationNamedButMissing) {
    auto r = run({}, {{"QUORVAX", "C:\\BBS\\NONE.INI"}});
    EXPECT_EQ(r.exit_code, 0);
    // The expected text is 26 characters long: 15 for the path and 11 for " not found!".
    EXPECT_EQ(r.out, "");
    // The screen model shows the lines from row 1; the bell draws nothing.
    EXPECT_EQ(dump().substr(0, 26), "C:\\BBS\\NONE.INI not found!");
    // The screen shows the name as it was given, while stderr gives the path that was really
    // tried: the drive letter is gone and the backslashes are slashes.
    EXPECT_EQ(r.err, "nimbrel: stopped: configuration file /BBS/NONE.INI not found (named by QUORVAX; a relative "
                     "name resolves against the current folder " + dir_ + ")\n");
}

TEST_F(StartUp, AConfigurationPathThatIsAFolderSaysSo) {
    std::filesystem::create_directories(dir_ + "/bbs");
    // The two ways to name a configuration, each pointing at a folder. The INI= case uses a
    // relative name and the QUORVAX case an absolute one with a trailing slash.
    for (const auto& [args, env, by] :
         {std::tuple{std::vector<std::string>{"INI=bbs"}, std::map<std::string, std::string>{}, "INI="},
          std::tuple{std::vector<std::string>{}, std::map<std::string, std::string>{{"QUORVAX", dir_ + "/bbs/"}},
                     "QUORVAX"}}) {
        SCOPED_TRACE(by);
        auto r = run(args, env);
        EXPECT_EQ(r.exit_code, 0);
        // The relative name is reported as an absolute path, and the trailing slash is kept where
        // it was given, which is the case with no arguments. The suggested file name has a single
        // slash before QUORVAX.INI in both cases.
        EXPECT_EQ(r.err, "nimbrel: stopped: configuration file " + dir_ + "/bbs" + (args.empty() ? "/" : "") +
                             " is a directory, not a file (named by " + by + "; name the file in it, such as " +
                             dir_ + "/bbs/QUORVAX.INI)\n");
        // The screen keeps the DOS text.
        EXPECT_NE(dump().find("not found!"), std::string::npos);
    }
}

TEST_F(StartUp, LowerCaseWordFindsTheFileCaseInsensitively) {
    std::filesystem::create_directories(dir_ + "/bbs");
    write("bbs/x.ini", "bbs name=Sky\r\n");   // no phone number: stops at the next check
    auto r = run({"ini=" + dir_ + "/bbs/x.ini"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "") << "the screen was cleared before anything was printed";
    // Getting to the phone number check shows that the lower-case ini= was recognised and the file
    // was found.
    EXPECT_NE(dump().find("No Phone Number To Call!"), std::string::npos);
}

TEST_F(StartUp, IniTakesItsWholeWordAndTheOtherWordsComeFromTheRest) {
    namespace fs = std::filesystem;
    // Two board folders: one with a blank in its name, whose configuration
    // has no phone number; one whose name holds COLOR, with a configuration
    // that gets past the editor's turn to a port that does not exist.
    fs::create_directories(dir_ + "/my bbs");
    write("my bbs/Q.INI", "bbs name=Sky\r\n");
    fs::create_directories(dir_ + "/colorado");
    // Enough settings to pass the checks for a phone number and a command file, so the run goes on
    // to open port 9 and ends with error 52. The command file's path is absolute, so the same text
    // serves for the copy in colorado and the one in the current folder.
    const std::string dialing = "weather access number=555\r\nWeather command file=" + dir_ +
                                "/colorado/W.CMD\r\nweather com port=9\r\n";
    write("colorado/Q.INI", dialing);
    write("colorado/W.CMD", "; nothing\r\n");
    write("Q.INI", dialing);
    struct Case {
        std::vector<std::string> args;
        const char* says;   // in the stderr line
    };
    // In the first two cases the blank must not cut the path short. In the next two, the "color"
    // inside the folder name must not start the editor, so the run gets to error 52. The last two
    // show that the word does start it when it stands outside the INI= word, in either order, in
    // mixed case and inside a longer word such as xColorx.
    const Case cases[] = {
        {{"INI=" + dir_ + "/my bbs/Q.INI"}, "\"weather access number=\" is empty in "},
        {{"NOFORMAT", "ini=" + dir_ + "/my bbs/Q.INI"}, "\"weather access number=\" is empty in "},
        {{"INI=" + dir_ + "/colorado/Q.INI"}, "error 52"},
        {{"INI=" + dir_ + "/colorado/Q.INI", "FOSSIL"}, "error 52"},
        {{"INI=Q.INI", "xColorx"}, "the colour editor needs a terminal"},
        {{"color", "INI=" + dir_ + "/colorado/Q.INI"}, "the colour editor needs a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One newline means one line on stderr: a second message, or a path broken over two lines,
        // would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.args.back().find("my bbs") != std::string::npos) {
            EXPECT_NE(r.err.find(dir_ + "/my bbs/Q.INI"), std::string::npos) << r.err;
        }
    }
}

TEST_F(StartUp, NoPhoneNumber) {
    // The number stands behind REM, so that line must not set it and the run has to find it empty.
    write("Q.INI", "REM weather access number=555\r\nbbs name=Sky\r\n");
    auto r = run({"INI=Q.INI"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(testing::matches_golden("startup_no_phone.dump", dump()));
    EXPECT_EQ(r.err, "nimbrel: stopped: \"weather access number=\" is empty in " + dir_ +
                         "/Q.INI (set it to the weather service's phone number)\n");
}

TEST_F(StartUp, CommandFileMissing) {
    // The phone number is there to get the run past the earlier check, so that it stops at the
    // missing command file.
    write("Q.INI", "weather access number=555-0199\r\nWeather command file=NOPE.CMD\r\n");
    auto r = run({"INI=Q.INI"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(testing::matches_golden("startup_no_command_file.dump", dump()));
    EXPECT_EQ(r.err, "nimbrel: stopped: command file " + dir_ + "/NOPE.CMD not found (\"Weather command file=NOPE.CMD\" in " +
                         dir_ + "/Q.INI; a relative name resolves against the current folder " + dir_ +
                         ", not the configuration's)\n");
}

TEST_F(StartUp, AShortColourSchemeGoesToTheErrorTrapWithTheFix) {
    write("Q.INI", "weather access number=555-0199\r\nWeather command file=W.CMD\r\n");
    // The command file has to exist, or the run would stop at that check before it read the
    // colours.
    write("W.CMD", "; nothing\r\n");
    std::filesystem::create_directories(dir_ + "/NIMBRL");
    write("NIMBRL/COLORS.DAT", "\xcd\r\n\x1b[0;36m\r\n");   // 2 of 13 lines
    auto r = run({"INI=Q.INI"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string log = testing::read_file(dir_ + "/ERROR.LOG");
    // The log holds the bare error; the file at fault and the remedy are looked for in the stderr
    // line below.
    EXPECT_NE(log.find("Nimbrel reports Vexil error 62 (Input past end of file)"), std::string::npos) << log;
    EXPECT_EQ(r.err, "nimbrel: error 62 (Input past end of file), logged to " + dir_ + "/ERROR.LOG: " + dir_ +
                         "/NIMBRL/COLORS.DAT holds 2 of its 13 lines (save it again with nimbrel COLOR, or remove "
                         "it for the built-in colours)\n");
    // The error trap's box keeps its own texts.
    EXPECT_NE(dump().find("Input past end of file"), std::string::npos);
}

TEST_F(StartUp, HelpAndVersion) {
    for (const char* word : {"--help", "-h"}) {
        auto help = run({word});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_NE(help.out.find("NIMBREL_TIME_SCALE"), std::string::npos);
        EXPECT_NE(help.out.find("NOFORMAT"), std::string::npos);
        EXPECT_NE(help.out.find("--exit-status"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
    for (const char* word : {"--version", "-V"}) {
        auto version = run({word});
        EXPECT_EQ(version.exit_code, 0);
        // rfind with position 0 matches at the start alone, so text may follow the version without
        // failing the test.
        EXPECT_EQ(version.out.rfind("Nimbrel 01-01-1996", 0), 0u) << version.out;
    }
}

TEST_F(StartUp, AnUnknownOptionIsAUsageErrorAndNothingRuns) {
    write("Q.INI", "bbs name=x\r\n");
    for (const auto& args : {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"INI=Q.INI", "-x"},
                             std::vector<std::string>{"-", "--help"}, std::vector<std::string>{"--exit-status", "--ini=Q.INI"}}) {
        auto r = run(args);
        // A usage error exits 2 even without --exit-status, unlike the failed start-up checks,
        // which exit 0 without it.
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // Picks the word the message should name: the first, if it is an option other than
        // --exit-status, or else the second. So {"-", "--help"} expects "-", which shows that a
        // later --help does not rescue a bad word, and {"--exit-status", "--ini=Q.INI"} expects
        // "--ini=Q.INI". The single-word case stops at args[0], so args[1] is not read past the
        // end.
        const std::string bad = args[0].starts_with('-') && args[0] != "--exit-status" ? args[0] : args[1];
        EXPECT_EQ(r.err, "nimbrel: unknown option " + bad + " (nimbrel --help lists the options)\n");
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/screen.txt")) << "nothing else is done";
    }
}

TEST_F(StartUp, ExitStatusTellsAFailedStartFromAQuietOne) {
    // Without --exit-status every ending exits 0; with it a start-up check exits 1.
    auto quiet = run({});
    EXPECT_EQ(quiet.exit_code, 0);
    auto told = run({"--exit-status"});
    EXPECT_EQ(told.exit_code, 1);
    EXPECT_EQ(told.out, quiet.out) << "the option changes nothing but the exit code";
    // Both runs use the same folder, so the path inside the message is the same and the texts can
    // be compared whole.
    EXPECT_EQ(told.err, quiet.err);
}

TEST_F(StartUp, InATerminalTheLineComesBelowTheFinalScreen) {
    write("Q.INI", "REM weather access number=555\r\nbbs name=Sky\r\n");
    auto r = testing::run_in_terminal(NIMBREL_BIN, {"--exit-status", "INI=Q.INI"}, dir_,
                                      {{"QUORVAX", ""},
                                       {"NIMBREL_TIME_SCALE", "0.01"},
                                       {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "nimbrel: stopped: \"weather access number=\" is empty in " + dir_ +
                         "/Q.INI (set it to the weather service's phone number)\n");
    // The screen's lowest text is the hint on row 8; the terminal's cursor is
    // left in column 1 of row 9 before the colours and the cursor come back.
    const std::string dump_text = dump();
    EXPECT_NE(dump_text.find("Have you setup this door"), std::string::npos);
    // The last colour reset marks the start of the closing sequence. If there is none, substr
    // throws on npos and the test fails.
    const std::string tail = r.out.substr(r.out.rfind("\x1b[0m"));
    EXPECT_EQ(tail.substr(0, tail.find("\x1b[?25h")), "\x1b[0m\x1b[9;1H") << tail.size();
}

TEST_F(StartUp, AStopSignalInATerminalIsReportedBelowTheSessionScreen) {
    // The example job, stopped with SIGINT a second in, while it dials.
    std::filesystem::copy(testing::source_path("examples"), dir_, std::filesystem::copy_options::recursive);
    // timeout sends INT after one second. --preserve-status hands on the program's own exit status
    // instead of timeout's 124, and --foreground leaves the program able to use the terminal.
    auto r = testing::run_in_terminal("/usr/bin/timeout",
                                      {"--foreground", "--preserve-status", "-s", "INT", "1", NIMBREL_BIN,
                                       "--exit-status", "INI=QUORVAX.INI"},
                                      dir_,
                                      {{"QUORVAX", ""},
                                       {"NIMBREL_TIME_SCALE", "0.1"},
                                       {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "nimbrel: stopped by signal INT\n");
    // The lowest row of the final screen that shows anything, from the dump:
    // a glyph, or a background other than black.
    const std::string dump_text = dump();
    // The dump is read as 51 lines: 25 rows of text at indexes 0 to 24, one line that is skipped,
    // and 25 rows of attributes at 26 to 50. Screen row 1 is therefore rows[0] with rows[26], and
    // row 25 is rows[24] with rows[50].
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; rows.size() < 51 && (end = dump_text.find('\n', at)) != std::string::npos;
         at = end + 1)
        rows.push_back(dump_text.substr(at, end - at));
    // The loop below indexes up to rows[50], so a dump of any other length has to end the test
    // here.
    ASSERT_EQ(rows.size(), 51u);
    int lowest = 0;
    for (int row = 1; row <= 25; ++row) {
        const std::string& attrs = rows[static_cast<std::size_t>(25 + row)];
        bool shows = rows[static_cast<std::size_t>(row - 1)].find_first_not_of(' ') != std::string::npos;
        // Each cell has two hex digits, the background in the first. The mask drops its top bit:
        // "1f" gives 1 and counts as shown, while "07" and "8f" give 0 and do not.
        for (std::size_t c = 0; c + 1 < attrs.size(); c += 2)
            shows = shows || (std::stoi(attrs.substr(c, 1), nullptr, 16) & 0x7) != 0;   // the background
        if (shows) lowest = row;
    }
    ASSERT_GT(lowest, 0);
    // The stderr line needs a row below the lowest one, and lowest + 1 must still be on the 25-row
    // screen.
    ASSERT_LT(lowest, 25) << "the session screen leaves its last rows free";
    // The terminal's cursor goes to the row below it, column 1, before the line.
    const std::string tail = r.out.substr(r.out.rfind("\x1b[0m"));
    EXPECT_EQ(tail.rfind("\x1b[0m\x1b[" + std::to_string(lowest + 1) + ";1H", 0), 0u) << tail.size();
}

TEST_F(StartUp, AnInvalidEnvironmentIsAUsageError) {
    struct Case {
        const char* name;
        std::string value;
        const char* says;
    };
    // The scales cover words, zero, a sign, trailing letters, hexadecimal and exponent forms, and
    // a value beyond each end of the range. The drives cover a path that does not exist and one
    // that exists but is a plain file.
    const Case cases[] = {
        {"NIMBREL_TIME_SCALE", "fast", "NIMBREL_TIME_SCALE=fast is not a plain number from 0.001 to 1000"},
        {"NIMBREL_TIME_SCALE", "0", "NIMBREL_TIME_SCALE=0 is not a plain number"},
        {"NIMBREL_TIME_SCALE", "-1", "NIMBREL_TIME_SCALE=-1 is not a plain number"},
        {"NIMBREL_TIME_SCALE", "0.5x", "NIMBREL_TIME_SCALE=0.5x is not a plain number"},
        {"NIMBREL_TIME_SCALE", "0x10", "NIMBREL_TIME_SCALE=0x10 is not a plain number"},
        {"NIMBREL_TIME_SCALE", "1e-2", "NIMBREL_TIME_SCALE=1e-2 is not a plain number"},
        {"NIMBREL_TIME_SCALE", "0.0001", "NIMBREL_TIME_SCALE=0.0001 is not a plain number"},
        {"NIMBREL_TIME_SCALE", "5000", "NIMBREL_TIME_SCALE=5000 is not a plain number"},
        {"NIMBREL_DRIVE_C", "/no/such/folder", "NIMBREL_DRIVE_C=/no/such/folder names no directory"},
        {"NIMBREL_DRIVE_Q", dir_ + "/file", "names no directory"},
    };
    write("file", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.name} + "=" + c.value);
        // The case's value takes the place of the default time scale, because run() does not
        // overwrite what it is given.
        auto r = run({"--exit-status"}, {{c.name, c.value}});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("nimbrel: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The environment is refused before any screen is dumped. This holds for each case because
        // no earlier run in this test has left a dump, which is why the valid run comes after the
        // loop.
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/screen.txt"));
    }
    // A valid scale, with trailing blanks, and an existing drive folder go
    // on to the run.
    auto r = run({}, {{"NIMBREL_DRIVE_C", dir_}, {"NIMBREL_TIME_SCALE", "0.01  "}});
    // Reaching the missing-configuration text, 22 characters long, shows that both values were
    // accepted.
    EXPECT_EQ(dump().substr(0, 22), "QUORVAX.INI not found!");
}

}  // namespace
}  // namespace nimbrel
