// The whole run sequence in this process, on the scripted platform: the
// simulated modem and weather service on the virtual clock, so a full
// dial-capture-write session takes milliseconds and runs the same every time.
#include <gtest/gtest.h>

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
        old_ = fs::current_path();
        dir_ = testing::make_temp_dir("run");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void write(const std::string& name, const std::string& text) { testing::write_file(dir_ + "/" + name, text); }
    void configure(const std::string& sim_options = "", const std::string& extra = "") {
        write("Q.INI", "bbs name=The Weather Board\r\nbbs type=GAP\r\n"
                       "comport2 device=sim:forecasts" + sim_options + "\r\n"
                       "weather com port=2\r\nweather access number=555-0199\r\n"
                       "weather modem init=ATZ\r\nweather baud=9600\r\nweather dial prefix=ATDT\r\n"
                       "weather tries=2\r\nweather delay=3\r\nweather long distance=NONE\r\n"
                       "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n" + extra);
    }
    int run(Platform& p, const std::string& tail = "INI=Q.INI") {
        nimbrel::Run run{p.con};
        run.command_tail = tail;
        return RunProgram(run);
    }
    std::string file(const std::string& name) { return testing::read_file(dir_ + "/" + name); }

    fs::path old_;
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
    EXPECT_EQ(run(p), 0);
    for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name, file(name))) << name;
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.TMP"));
    EXPECT_FALSE(fs::exists(dir_ + "/AFGCWF.TMP"));
    EXPECT_TRUE(testing::matches_golden("run/summary.dump", p.display.last_with("files created:")));
    EXPECT_TRUE(testing::matches_golden("run/online.dump", p.display.last_with("Receiving")));
    EXPECT_TRUE(testing::matches_golden("leave.dump", p.con.screen.dump()));
    EXPECT_TRUE(p.con.diagnostics.empty());
}

TEST_F(RunSequence, ZeroEntriesStillDialsAndSaysNoFiles) {
    configure();
    write("W.CMD", "; nothing to fetch\r\nab\r\n");
    Platform p;
    EXPECT_EQ(run(p), 0);
    const std::string summary = p.display.last_with("files created:");
    EXPECT_NE(summary.find("0 files created:"), std::string::npos);
    EXPECT_EQ(summary.find(".ANS"), std::string::npos);
}

TEST_F(RunSequence, CarrierLostOnlineEndsThroughTheClosingScreen) {
    configure("?drop=1");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p), 0);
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
    EXPECT_EQ(run(p), 0);
    EXPECT_NE(p.display.last_with("Maximum Dial Out Tries Exceeded").size(), 0u);
    EXPECT_NE(p.display.last_with("Program Terminated!").size(), 0u);
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.TMP"));
}

TEST_F(RunSequence, PortNumberOutsideOneToFourStopsAtDialing) {
    configure();
    write("Q2.INI", file("Q.INI") + "weather com port=7\r\n");
    write("W.CMD", kScript);
    Platform p;
    EXPECT_EQ(run(p, "INI=Q2.INI"), 0);
    const std::string log = file("ERROR.LOG");
    EXPECT_NE(log.find("error 52 (Bad file name or number)"), std::string::npos) << log;
    EXPECT_NE(log.find("[ dial ]"), std::string::npos) << log;
}

}  // namespace
}  // namespace nimbrel
