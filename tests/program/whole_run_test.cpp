// The real nimbrel binary, headless, through its real clock (scaled) and its
// real serial code: once with the simulator in its own process, once against
// nimbrel-sim on a pseudo-terminal. Both give the same bulletins as the
// in-process run of the run sequence.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

class WholeRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::make_temp_dir("whole");
        fs::copy(testing::source_path("examples/forecasts"), dir_ + "/forecasts");
        testing::write_file(dir_ + "/W.CMD",
                            "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
                            "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    testing::ProcessResult run(const std::string& device) {
        testing::write_file(dir_ + "/Q.INI",
                            "bbs name=The Weather Board\r\nbbs type=GAP\r\n"
                            "comport2 device=" + device + "\r\n"
                            "weather com port=2\r\nweather access number=555-0199\r\n"
                            "weather modem init=ATZ\r\nweather baud=9600\r\nweather dial prefix=ATDT\r\n"
                            "weather tries=2\r\nweather delay=3\r\nweather long distance=NONE\r\n"
                            "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
        return testing::run_process(NIMBREL_BIN, {"INI=Q.INI"}, dir_,
                                    {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.02"},
                                     {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt"}},
                                    120);
    }
    void expect_golden_bulletins() {
        for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
            EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name,
                                                testing::read_file(dir_ + "/" + name)))
                << name;
        EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.TMP"));
        EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
    }

    std::string dir_;
};

TEST_F(WholeRun, SimulatorInProcess) {
    auto r = run("sim:forecasts");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_golden_bulletins();
}

TEST_F(WholeRun, SimulatorOnAPseudoTerminal) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {dir_ + "/forecasts"}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    auto r = run(pty);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_golden_bulletins();
}

TEST_F(WholeRun, CarrierLostOverTcpEndsThroughNoCarrier) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN,
                                   {"--tcp", "0", "--options", "drop=1", dir_ + "/forecasts"},
                                   {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string port = sim.first_line();
    ASSERT_FALSE(port.empty());
    auto r = run("tcp:127.0.0.1:" + port);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("carrier lost"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
}

TEST_F(WholeRun, CarrierLostAtEachPhaseOverTcp) {
    // The call is lost at each phase of the session. Old bulletins of both
    // entries stand in the folder: a lost call must leave them as they were
    // (the bulletins are written only after a whole session), and the work
    // files hold what came before the loss.
    struct Case {
        const char* name;
        const char* options;
        const char* err;        // in the diagnostics
        bool bulletins;         // the session was whole: new bulletins, no work files
        const char* loxcwf;     // the first work file: "none", "part" or "whole"
        const char* afgcwf;     // the second
    };
    const Case cases[] = {
        {"after RINGING", "attempts=noanswer", "no connection after 2 dial attempts", false, "none", "none"},
        {"in the banner", "drop=0", "carrier lost", false, "none", "none"},
        {"at the first prompt", "drop=0:prompt", "carrier lost", false, "none", "none"},
        {"inside the first entry", "drop=1", "carrier lost", false, "part", "none"},
        {"inside the last entry", "drop=2", "carrier lost", false, "whole", "part"},
        {"just after the last entry's chatter", "drop=2:chatter", "carrier lost", false, "whole", "whole"},
        {"during BYE", "drop=bye", "", true, "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"LOXCWF", "AFGCWF"}) {
            testing::write_file(dir_ + "/" + name + ".ANS", std::string{"old "} + name + ".ANS\r\n");
            testing::write_file(dir_ + "/" + name + ".ASC", std::string{"old "} + name + ".ASC\r\n");
            fs::remove(dir_ + "/" + name + ".TMP");
        }
        testing::BackgroundProcess sim{NIMBREL_SIM_BIN,
                                       {"--tcp", "0", "--options", c.options, dir_ + "/forecasts"},
                                       {{"NIMBREL_TIME_SCALE", "0.02"}}};
        const std::string port = sim.first_line();
        ASSERT_FALSE(port.empty());
        auto r = run("tcp:127.0.0.1:" + port);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
        if (c.bulletins) {
            EXPECT_EQ(r.err, "");
            expect_golden_bulletins();
        } else {
            for (const char* name : {"LOXCWF", "AFGCWF"}) {
                EXPECT_EQ(testing::read_file(dir_ + "/" + name + ".ANS"), std::string{"old "} + name + ".ANS\r\n");
                EXPECT_EQ(testing::read_file(dir_ + "/" + name + ".ASC"), std::string{"old "} + name + ".ASC\r\n");
            }
        }
        for (auto [name, state] : {std::pair{"LOXCWF", c.loxcwf}, std::pair{"AFGCWF", c.afgcwf}}) {
            SCOPED_TRACE(name);
            const std::string path = dir_ + "/" + name + ".TMP";
            const std::string_view want = state;
            ASSERT_EQ(fs::exists(path), want != "none");
            if (want == "none") continue;
            const std::string work = testing::read_file(path);
            EXPECT_EQ(work.rfind(std::string{"WXGET "} + (name == std::string_view{"LOXCWF"} ? "CWFLOX" : "CWFAFG") +
                                     "\r\n",
                                 0),
                      0u);
            // A whole capture holds the chatter up to its Session line; a part
            // stops in the middle of the forecast.
            EXPECT_EQ(work.find("Session: ") != std::string::npos, want == "whole") << work.substr(work.size() - 80);
        }
        // Nothing else appears in the folder: no temporary bulletin is left.
        for (const auto& e : fs::directory_iterator{dir_}) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "forecasts" || n == "W.CMD" || n == "Q.INI" || n == "screen.txt" || n.ends_with(".ANS") ||
                        n.ends_with(".ASC") || n.ends_with(".TMP"))
                << n;
            EXPECT_FALSE(n.starts_with(".")) << n;
        }
    }
}

TEST_F(WholeRun, SilentServiceEndsThroughTheFailsafe) {
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {"--options", "silent=1", dir_ + "/forecasts"},
                                   {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_FALSE(pty.empty());
    auto r = run(pty);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("fail-safe"), std::string::npos) << r.err;
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
    // The first entry's work file stays as far as it came: the echo of the
    // command, then the forecast's lines as the service sent them, CR LF.
    const std::string work = testing::read_file(dir_ + "/LOXCWF.TMP");
    EXPECT_EQ(work.rfind("WXGET CWFLOX\r", 0), 0u) << work.substr(0, 40);
    const std::string forecast = testing::read_file(dir_ + "/forecasts/cwflox.txt");
    const std::string first_line = forecast.substr(0, forecast.find('\n'));
    EXPECT_NE(work.find(first_line + "\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ + "/AFGCWF.TMP"));
}

}  // namespace
}  // namespace nimbrel
