// The whole run sequence in this process, on the scripted platform: the
// simulated modem and weather service on the virtual clock, so a full
// dial-capture-write session takes milliseconds and runs the same every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "console/errors.h"
#include "control/program/run.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

/// A display that keeps a dump of the screen whenever the program waits.
class RecordingDisplay final : public Display {
public:
    std::vector<std::string> dumps;
    void present(Screen& screen) override {
        screen.take_line_output();
        std::string d = screen.dump();
        if (dumps.empty() || dumps.back() != d) dumps.push_back(std::move(d));
    }
    void restore(Screen& screen) override { present(screen); }
    bool headless() const override { return true; }
    /// The last dump that shows text, or empty.
    std::string last_with(std::string_view text) const {
        for (auto it = dumps.rbegin(); it != dumps.rend(); ++it)
            if (it->find(text) != std::string::npos) return *it;
        return {};
    }
};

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
    ProgramEnd run(Platform& p, const std::string& tail = "INI=Q.INI") {
        nimbrel::Run run{p.con};
        run.paths = DosPaths{{}, dir_};   // the run's current directory
        run.command_tail = tail;
        return RunProgram(run);
    }
    std::string file(const std::string& name) { return testing::read_file(dir_ + "/" + name); }

    std::string dir_;
};

const std::string kScript =
    "; two forecasts\r\n"
    "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
    "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n";

TEST_F(RunSequence, FullRunWritesBulletinsAndShowsTheSummary) {
    configure();
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{0, Outcome::Succeeded}));
    for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name, file(name))) << name;
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.TMP"));
    EXPECT_FALSE(fs::exists(dir_ + "/AFGCWF.TMP"));
    EXPECT_TRUE(testing::matches_golden("run/summary.dump", p.display.last_with("files created:")));
    EXPECT_TRUE(testing::matches_golden("run/online.dump", p.display.last_with("Receiving")));
    EXPECT_TRUE(testing::matches_golden("leave.dump", p.con.screen.dump()));
    EXPECT_TRUE(p.con.diagnostics.empty());
}

TEST_F(RunSequence, PostingAfterTheBulletinsLeavesThemAsTheyAre) {
    const std::string post = "post area=WEATHER\r\npost address=1:234/5\r\npost uplink=1:234/1\r\npost inbound=IN\r\n";
    write("W.CMD", kScript);
    fs::create_directory(dir_ + "/IN");
    configure("", post);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{0, Outcome::Succeeded}));
    EXPECT_TRUE(p.con.diagnostics.empty()) << p.con.diagnostics.front();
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
        EXPECT_EQ(run(q), (ProgramEnd{0, Outcome::Succeeded}));
        ASSERT_EQ(q.con.diagnostics.size(), 1u);
        EXPECT_EQ(q.con.diagnostics[0].rfind("nothing posted", 0), 0u) << q.con.diagnostics[0];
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
    EXPECT_EQ(run(p, "INI=QUORVAX.INI"), (ProgramEnd{0, Outcome::Succeeded}));
    EXPECT_TRUE(p.con.diagnostics.empty());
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
                          "December", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT", "Iowa", "Kansas City",
                          "Puerto Rico", "Guam", "Wyoming", "National Weather Service", "Fairbanks"})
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

TEST_F(RunSequence, ZeroEntriesStillDialsAndSaysNoFiles) {
    configure();
    write("W.CMD", "; nothing to fetch\r\nab\r\n");
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{0, Outcome::Succeeded}));
    const std::string summary = p.display.last_with("files created:");
    EXPECT_NE(summary.find("0 files created:"), std::string::npos);
    EXPECT_EQ(summary.find(".ANS"), std::string::npos);
}

TEST_F(RunSequence, CarrierLostOnlineEndsThroughTheClosingScreen) {
    configure("?drop=1");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{0, Outcome::Failed}));
    EXPECT_NE(p.display.last_with("NO CARRIER").find("NO CARRIER"), std::string::npos);
    EXPECT_TRUE(testing::matches_golden("leave.dump", p.con.screen.dump()));
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
    ASSERT_FALSE(p.con.diagnostics.empty());
    EXPECT_NE(p.con.diagnostics.back().find("carrier"), std::string::npos);
}

TEST_F(RunSequence, AllAttemptsBusyGivesUpAndTerminates) {
    configure("?attempts=busy");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{0, Outcome::Failed}));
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
        EXPECT_EQ(run(p), (ProgramEnd{0, Outcome::Failed}));
        ASSERT_EQ(p.con.diagnostics.size(), 1u);
        EXPECT_EQ(p.con.diagnostics[0], "stopped: no connection after 2 dial attempts; the modem last answered " +
                                            std::string{answer} + " (\"weather tries=\" and \"weather delay=\" in " +
                                            dir_ +
                                            "/Q.INI set the attempts and the wait between them)");
    }
}

TEST_F(RunSequence, NoDialAttemptsSaysWhichSettingIsZero) {
    configure("", "weather tries=0\r\n");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), (ProgramEnd{0, Outcome::Failed}));
    ASSERT_EQ(p.con.diagnostics.size(), 1u);
    EXPECT_EQ(p.con.diagnostics[0], "stopped: no dial attempt made: \"weather tries=\" is 0 in " +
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
        EXPECT_EQ(run(p, "INI=Q2.INI"), (ProgramEnd{0, Outcome::Failed}));
        ASSERT_EQ(p.con.diagnostics.size(), 1u);
        const std::string& line = p.con.diagnostics[0];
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
    EXPECT_EQ(run(p, "INI=Q2.INI"), (ProgramEnd{0, Outcome::Failed}));
    const std::string log = file("ERROR.LOG");
    EXPECT_NE(log.find("error 52 (Bad file name or number)"), std::string::npos) << log;
    EXPECT_NE(log.find("[ dial ]"), std::string::npos) << log;
}

}  // namespace
}  // namespace nimbrel
