// The whole run sequence in this process, on the scripted platform: the
// simulated modem and weather service on the virtual clock, so a full
// dial-capture-write session takes milliseconds and runs the same every time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "bulletin/formatter.h"
#include "bulletin/keywords.h"
#include "console/errors.h"
#include "control/program/board_lock.h"
#include "control/program/command_line.h"
#include "control/program/run.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

/// A display that keeps a dump of the screen whenever the program waits.
class RecordingDisplay final : public Display {
public:
    // The screens in the order they were presented. Only neighbours differ for certain: A, A, B, A
    // is kept as A, B, A.
    std::vector<std::string> dumps;
    void present(Screen& screen) override {
        screen.take_line_output();
        std::string d = screen.dump();
        if (dumps.empty() || dumps.back() != d) dumps.push_back(std::move(d));
    }
    // Recorded like any other screen, so the dumps also cover what is shown when the display is
    // restored.
    void restore(Screen& screen) override { present(screen); }
    bool headless() const override { return true; }
    /// The last dump that shows text, or empty.
    std::string last_with(std::string_view text) const {
        // Searches from the newest dump back, so a text that was on several screens yields its
        // latest state, for example the summary after its last change.
        for (auto it = dumps.rbegin(); it != dumps.rend(); ++it)
            if (it->find(text) != std::string::npos) return *it;
        // Empty rather than an error: a test that then searches the result for its text finds
        // nothing and fails in its own expectation.
        return {};
    }
};

// Everything one run needs, made afresh for each run so that the clock, the dumps and the
// diagnostics start empty. The order of the members matters: keys refers to clock, and con to the
// three before it, so con has to be built last.
struct Platform {
    testing::VirtualClock clock;
    testing::ScriptedKeyboard keys{clock};
    RecordingDisplay display;
    Console con{clock, keys, display};
};

class RunSequence : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("run");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) { testing::write_file(dir_ + "/" + name, text); }
    void configure(const std::string& sim_options = "", const std::string& extra = "") {
        write("Q.INI", "bbs name=The Weather Board\r\nbbs type=GAP\r\n"
                       "comport2 device=sim:" + dir_ + "/forecasts" + sim_options + "\r\n"
                       "weather com port=2\r\nweather access number=555-0199\r\n"
                       "weather modem init=ATZ\r\nweather baud=9600\r\nweather dial prefix=ATDT\r\n"
                       "weather tries=2\r\nweather delay=3\r\nweather long distance=NONE\r\n"
                       "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n" + extra);
    }
    ProgramEnd run(Platform& p, const std::vector<std::string>& words = {"INI=Q.INI"},
                   FileSystem& files = RealFiles()) {
        nimbrel::Run run{p.con};
        run.paths = DosPaths{{}, dir_, files};   // the run's current directory
        DosWords dos = ReadDosWords(words);
        run.command_tail = dos.tail;
        run.ini_word = dos.ini_path;
        return RunProgram(run);
    }
    std::string file(const std::string& name) { return testing::read_file(dir_ + "/" + name); }

    std::string dir_;
};

// The third word of an entry names its bulletins: LOXCWF leads to LOXCWF.ANS and LOXCWF.ASC. The
// line that starts with a semicolon yields no entry.
const std::string kScript =
    "; two forecasts\r\n"
    "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
    "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n";

TEST_F(RunSequence, FullRunWritesBulletinsAndShowsTheSummary) {
    configure();
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{Outcome::Succeeded}));
    for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name, file(name))) << name;
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.TMP"));
    EXPECT_FALSE(fs::exists(dir_ + "/AFGCWF.TMP"));
    EXPECT_TRUE(testing::matches_golden("run/summary.dump", p.display.last_with("files created:")));
    EXPECT_TRUE(testing::matches_golden("run/online.dump", p.display.last_with("Receiving")));
    EXPECT_TRUE(testing::matches_golden("leave.dump", p.con.screen.dump()));
    EXPECT_TRUE(p.con.diagnostics().empty());
}

TEST_F(RunSequence, PostingAfterTheBulletinsLeavesThemAsTheyAre) {
    const std::string post = "post area=WEATHER\r\npost address=1:234/5\r\npost uplink=1:234/1\r\npost inbound=IN\r\n";
    write("W.CMD", kScript);
    fs::create_directory(dir_ + "/IN");
    configure("", post);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{Outcome::Succeeded}));
    EXPECT_TRUE(p.con.diagnostics().empty()) << p.con.diagnostics().front();
    for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name, file(name))) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator{dir_ + "/IN"}, fs::directory_iterator{}), 1) << "one packet";
    EXPECT_TRUE(fs::exists(dir_ + "/NIMBRL/POSTED.DAT"));
    EXPECT_TRUE(testing::matches_golden("run/summary.dump", p.display.last_with("files created:")));

    // A packet that cannot be written, or a key left out: one line each, and
    // the run ends as it would have.
    for (const std::string& broken : {post + "post inbound=NO\\SUCH\\FOLDER\r\n", post + "post uplink=\r\n"}) {
        SCOPED_TRACE(broken);
        fs::remove_all(dir_ + "/NIMBRL");
        configure("", broken);
        Platform q;
        EXPECT_EQ(run(q), (ProgramEnd{Outcome::Succeeded}));
        ASSERT_EQ(q.con.diagnostics().size(), 1u);
        EXPECT_EQ(q.con.diagnostics()[0].rfind("nothing posted", 0), 0u) << q.con.diagnostics()[0];
        EXPECT_TRUE(testing::matches_golden("run/LOXCWF.ANS", file("LOXCWF.ANS")));
        EXPECT_TRUE(testing::matches_golden("leave.dump", q.con.screen.dump()));
    }
}

TEST_F(RunSequence, TheExampleConfigurationRetriesOnceAndItsBulletinsReadRight) {
    fs::copy(testing::source_path("examples"), dir_, fs::copy_options::recursive | fs::copy_options::skip_existing);
    // The example's simulator folder is relative, as a sysop's would be: the
    // run starts in the example's folder.
    struct InFolder {
        fs::path old = fs::current_path();
        explicit InFolder(const std::string& dir) { fs::current_path(dir); }
        ~InFolder() { fs::current_path(old); }
    } in_folder{dir_};
    Platform p;
    EXPECT_EQ(run(p, {"INI=QUORVAX.INI"}), (ProgramEnd{Outcome::Succeeded}));
    EXPECT_TRUE(p.con.diagnostics().empty());
    // The first dial is busy: a newcomer sees the countdown before the second.
    EXPECT_NE(p.display.last_with("Waiting").find("SPACE=Dial"), std::string::npos);
    std::string bulletins;
    for (const char* name : {"DMXNOW.ASC", "LOXCWF.ASC", "EAXHWO.ASC"}) {
        ASSERT_TRUE(fs::exists(dir_ + "/" + name)) << name;
        bulletins += file(name);
    }
    // Words the keyword list spells, as the formatter would leave them
    // without it (the forecasts are in capitals, the formatter writes them
    // in lower case), and words it leaves alone since they are ordinary.
    const std::pair<const char*, const char*> cases[] = {
        {"Kansas City", "Kansas city"}, {"Wednesday", "wednesday"}, {"Thursday", "thursday"},
        {"Monday", "monday"},           {"Des Moines", "Des moines"}, {"Missouri", "missouri"},
        {"Iowa", "iowa"},               {"CDT", "cdt"},               {"PDT", "pdt"},
        {"CST", "cst"},                 {"Los Angeles", "los angeles"}, {"Santa Barbara", "santa barbara"},
        {"National Weather Service", "National weather service"},     {"Pleasant Hill", "Pleasant hill"},
        {"Jun", "jun"},                 {"Tue", "tue"},               {"NW", " nw "},
        {"may have", "May have"},       {"the sun hitting", "the Sun hitting"},
    };
    for (const auto& [right, wrong] : cases) {
        EXPECT_NE(bulletins.find(right), std::string::npos) << right;
        EXPECT_EQ(bulletins.find(wrong), std::string::npos) << wrong;
    }
}

TEST(ExampleKeywords, SpellTheCommonWordsAndLeaveOrdinaryOnesOut) {
    std::string text = testing::read_file(testing::source_path("examples/NIMBRL/KEYWORDS.TXT"));
    std::vector<std::string> words;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        words.push_back(text.substr(at, end - at));
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    auto has = [&](const std::string& w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    for (const char* w : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "January",
                          "February", "March", "April", "June", "July", "August", "September", "October",
                          "November", "December", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT", "Iowa",
                          "Kansas City", "Puerto Rico", "Guam", "Wyoming", "National Weather Service", "Fairbanks"})
        EXPECT_TRUE(has(w)) << w;
    // Words that are also ordinary lower-case words: a bulletin must never
    // capitalise "may", "sun" or "or" in the middle of a sentence.
    for (const char* w : {"May", "Sun", "Sat", "Wed", "Mar", "Central", "Eastern", "Mountain", "IN", "OR", "ME",
                          "OK", "HI", "AS", "AM", "US"})
        EXPECT_FALSE(has(w)) << w;
    // A phrase stands before the words it holds, or the word would take its
    // first occurrence ("Kansas city") and the phrase never match.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(words[i].find(' ') != std::string::npos && words[i].find(words[j] + " ") == 0 &&
                         words[j].find(' ') == std::string::npos)
                << words[i] << " comes after " << words[j];
}

// The month names as forecasts use them, through the formatter with the
// example list: "through early March" is far more common than marching.
TEST(ExampleKeywords, SpellTheMonthsOfAForecast) {
    const std::string text = testing::read_file(testing::source_path("examples/NIMBRL/KEYWORDS.TXT"));
    std::vector<std::string> list;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        list.push_back(text.substr(at, end - at));
    const Keywords keywords(std::move(list));
    // (The formatter ends every line in a blank.)
    const std::pair<const char*, const char*> cases[] = {
        {"COLDER THAN NORMAL THROUGH EARLY MARCH.", "colder than normal through early March. "},
        {"THE WETTEST AUGUST ON RECORD. SHOWERS MAY LINGER", "the wettest August on record. Showers may linger "},
        {"357 PM EDT TUE AUG 20 2024", "357 PM EDT Tue Aug 20 2024 "},
    };
    for (const auto& [line, formatted] : cases) {
        std::string s = line;
        FormatLine(keywords, s);
        EXPECT_EQ(s, formatted);
    }
}

TEST_F(RunSequence, ABoardFileThatCannotBeReadGoesToTheErrorTrapWithItsCode) {
    using Op = testing::FailingFiles::Op;
    struct Case {
        const char* name;
        testing::FailingFiles::Fault fault;
        const char* error;   // the stderr line and ERROR.LOG name it
    };
    const Case cases[] = {
        {"COLORS.DAT", {Op::Open, "COLORS.DAT", EACCES}, "error 70 (Permission denied)"},
        {"KEYWORDS.TXT", {Op::Open, "KEYWORDS.TXT", EACCES}, "error 70 (Permission denied)"},
        {"KEYWORDS.TXT", {Op::Read, "KEYWORDS.TXT", EIO}, "error 57 (Device I/O error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error + std::string{" "} + c.name);
        fs::remove_all(dir_ + "/NIMBRL");
        fs::remove(dir_ + "/ERROR.LOG");
        fs::create_directory(dir_ + "/NIMBRL");
        fs::copy(testing::source_path("examples/NIMBRL") + "/" + c.name, dir_ + "/NIMBRL");
        configure();
        write("W.CMD", kScript);
        testing::FailingFiles files;
        files.add(c.fault);
        Platform p;
        EXPECT_EQ(run(p, {"INI=Q.INI"}, files), (ProgramEnd{Outcome::Failed}));
        EXPECT_NE(file("ERROR.LOG").find(c.error), std::string::npos) << file("ERROR.LOG");
        ASSERT_EQ(p.con.diagnostics().size(), 1u);
        EXPECT_EQ(p.con.diagnostics()[0].rfind(c.error, 0), 0u) << p.con.diagnostics()[0];
        EXPECT_NE(p.con.diagnostics()[0].find(c.name), std::string::npos) << p.con.diagnostics()[0];
        EXPECT_TRUE(p.display.last_with("Dial Attempt").empty()) << "nothing dialled";
    }
}

TEST_F(RunSequence, ZeroEntriesStillDialsAndSaysNoFiles) {
    configure();
    write("W.CMD", "; nothing to fetch\r\nab\r\n");
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{Outcome::Succeeded}));
    const std::string summary = p.display.last_with("files created:");
    EXPECT_NE(summary.find("0 files created:"), std::string::npos);
    EXPECT_EQ(summary.find(".ANS"), std::string::npos);
}

TEST_F(RunSequence, CarrierLostOnlineEndsThroughTheClosingScreen) {
    configure("?drop=1");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{Outcome::Failed}));
    EXPECT_NE(p.display.last_with("NO CARRIER").find("NO CARRIER"), std::string::npos);
    EXPECT_TRUE(testing::matches_golden("leave.dump", p.con.screen.dump()));
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
    ASSERT_FALSE(p.con.diagnostics().empty());
    EXPECT_NE(p.con.diagnostics().back().find("carrier"), std::string::npos);
}

TEST_F(RunSequence, AllAttemptsBusyGivesUpAndTerminates) {
    configure("?attempts=busy");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{Outcome::Failed}));
    EXPECT_NE(p.display.last_with("Maximum Dial Out Tries Exceeded").size(), 0u);
    EXPECT_NE(p.display.last_with("Program Terminated!").size(), 0u);
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.TMP"));
}

TEST_F(RunSequence, FailedDialingSaysHowOftenAndWhatTheModemAnsweredLast) {
    const std::pair<const char*, const char*> cases[] = {
        {"busy", "BUSY"},
        {"busy,nocarrier", "NO CARRIER"},
        {"nodialtone", "NO DIALTONE"},
    };
    for (const auto& [attempts, answer] : cases) {
        SCOPED_TRACE(attempts);
        configure(std::string{"?attempts="} + attempts);
        write("W.CMD", kScript);
        Platform p;
        EXPECT_EQ(run(p), (ProgramEnd{Outcome::Failed}));
        ASSERT_EQ(p.con.diagnostics().size(), 1u);
        EXPECT_EQ(p.con.diagnostics()[0], "stopped: no connection after 2 dial attempts; the modem last answered " +
                                            std::string{answer} + " (\"weather tries=\" and \"weather delay=\" in " +
                                            dir_ +
                                            "/Q.INI set the attempts and the wait between them)");
    }
}

TEST_F(RunSequence, NoDialAttemptsSaysWhichSettingIsZero) {
    configure("", "weather tries=0\r\n");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{Outcome::Failed}));
    ASSERT_EQ(p.con.diagnostics().size(), 1u);
    EXPECT_EQ(p.con.diagnostics()[0], "stopped: no dial attempt made: \"weather tries=\" is 0 in " +
                                        dir_ + "/Q.INI (set it to 1 or more)");
}

TEST_F(RunSequence, APortThatCannotBeOpenedNamesTheSettingThatNamedIt) {
    const std::string ini = dir_ + "/Q2.INI";
    configure();
    write("W.CMD", kScript);
    struct Case {
        const char* setting;   // added to the configuration
        std::string line;      // the one line for the sysop
    };
    // A relative device name is opened from the process's own folder.
    const std::string missing = fs::current_path().string() + "/ttyNone";
    const Case cases[] = {
        {"comport2 device=sim:nowhere\r\n", "sim:nowhere: no folder of forecasts"},
        {"comport2 device=tcp:nohost\r\n", "tcp:nohost: not a TCP port"},
        {"comport2 device=ttyNone\r\n", missing + ": cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        write("Q2.INI", file("Q.INI") + c.setting);
        Platform p;
        EXPECT_EQ(run(p, {"INI=Q2.INI"}), (ProgramEnd{Outcome::Failed}));
        ASSERT_EQ(p.con.diagnostics().size(), 1u);
        const std::string& line = p.con.diagnostics()[0];
        EXPECT_NE(line.find(c.line), std::string::npos) << line;
        EXPECT_NE(line.find("named by \"comport2 device=\" in " + ini), std::string::npos) << line;
        EXPECT_NE(line.find("logged to " + dir_ + "/ERROR.LOG"), std::string::npos) << line;
    }
}

TEST_F(RunSequence, PortNumberOutsideOneToFourStopsAtDialing) {
    configure();
    write("Q2.INI", file("Q.INI") + "weather com port=7\r\n");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p, {"INI=Q2.INI"}), (ProgramEnd{Outcome::Failed}));
    const std::string log = file("ERROR.LOG");
    EXPECT_NE(log.find("error 52 (Bad file name or number)"), std::string::npos) << log;
    EXPECT_NE(log.find("[ dial ]"), std::string::npos) << log;
    // The sysop's line names the key as written and its file, with the fix.
    ASSERT_EQ(p.con.diagnostics().size(), 1u);
    EXPECT_EQ(p.con.diagnostics()[0], "error 52 (Bad file name or number) in dial, logged to " + dir_ +
                                        "/ERROR.LOG: \"weather com port=7\" in " + dir_ +
                                        "/Q2.INI: no such COM port (set it to 1, 2, 3 or 4)");
}

// "comportN flow=": rtscts on a port kind without RTS/CTS lines does
// nothing, said once; a value that is no flow control stops at dialing with
// a line naming the key, its file and the values it takes.
TEST_F(RunSequence, FlowControlSettings) {
    configure();
    write("W.CMD", kScript);
    const std::string ini = dir_ + "/Q2.INI";
    {
        write("Q2.INI", file("Q.INI") + "comport2 flow=RTSCTS\r\n");
        Platform p;
        EXPECT_EQ(run(p, {"INI=Q2.INI"}), (ProgramEnd{Outcome::Succeeded}));
        EXPECT_EQ(p.con.diagnostics(), std::vector<std::string>{"\"comport2 flow=RTSCTS\" in " + ini +
                                                              " has no effect on sim:" + dir_ +
                                                              "/forecasts: the simulated modem has no RTS/CTS lines"});
    }
    {
        write("Q2.INI", file("Q.INI") + "comport2 flow=xon/xoff\r\n");
        Platform p;
        EXPECT_EQ(run(p, {"INI=Q2.INI"}), (ProgramEnd{Outcome::Failed}));
        ASSERT_EQ(p.con.diagnostics().size(), 1u);
        EXPECT_NE(p.con.diagnostics()[0].find("error 52 (Bad file name or number) in dial"), std::string::npos);
        EXPECT_NE(p.con.diagnostics()[0].find(": \"comport2 flow=xon/xoff\" in " + ini +
                                            ": no such flow control (write rtscts or none)"),
                  std::string::npos)
            << p.con.diagnostics()[0];
    }
}

// A run keeps a second one out of its board folder: NIMBRL beside the
// configuration, or the configuration's folder when there is no NIMBRL. The
// second ends at once, before it draws, reads or writes anything (the
// editor's save included), with one line naming the folder and the pid of
// the process that holds it (here this one).
TEST_F(RunSequence, ASecondRunInTheBoardFolderEndsAtOnce) {
    configure();
    write("W.CMD", kScript);
    struct Case {
        const char* name;
        bool nimbrl;        // the NIMBRL folder exists
        bool lock_nimbrl;   // the other run holds NIMBRL, else the configuration's folder
        std::vector<std::string> words;
        bool refused;
    };
    const Case cases[] = {
        {"NIMBRL", true, true, {"INI=Q.INI"}, true},
        {"the colour editor", true, true, {"INI=Q.INI", "COLOR"}, true},
        {"no NIMBRL: the configuration's folder", false, false, {"INI=Q.INI"}, true},
        {"NIMBRL is the board folder, not the one above it", true, false, {"INI=Q.INI"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ + "/NIMBRL");
        if (c.nimbrl) {
            fs::create_directory(dir_ + "/NIMBRL");
            fs::copy(testing::source_path("examples/NIMBRL/COLORS.DAT"), dir_ + "/NIMBRL/COLORS.DAT");
        }
        const std::string folder = c.lock_nimbrl ? dir_ + "/NIMBRL" : dir_;
        BoardLock other;
        ASSERT_FALSE(other.take(folder));
        Platform p;
        const ProgramEnd end = run(p, c.words);
        if (!c.refused) {
            EXPECT_EQ(end, (ProgramEnd{Outcome::Succeeded}));
            EXPECT_TRUE(fs::exists(dir_ + "/LOXCWF.ANS"));
            continue;
        }
        EXPECT_EQ(end, (ProgramEnd{Outcome::Failed}));
        EXPECT_EQ(p.con.diagnostics(), std::vector<std::string>{"stopped: the board folder " + folder +
                                                              " is in use by process " + std::to_string(::getpid()) +
                                                              " (another run): this run ends without touching "
                                                              "its files; start it again once that one has ended"});
        EXPECT_EQ(p.clock.time, 0.0);         // at once
        EXPECT_TRUE(p.display.dumps.empty());   // nothing drawn
        EXPECT_EQ(p.con.screen.dump(), Screen{}.dump());
        for (const char* name : {"LOXCWF.TMP", "LOXCWF.ANS", "ERROR.LOG"}) EXPECT_FALSE(fs::exists(dir_ + "/" + name)) << name;
        if (c.nimbrl) {
            EXPECT_EQ(file("NIMBRL/COLORS.DAT"), testing::read_file(testing::source_path("examples/NIMBRL/COLORS.DAT")));
        }
    }
}

}  // namespace
}  // namespace nimbrel
