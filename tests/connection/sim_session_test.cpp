// The dialer and the online session against the simulated modem and weather
// service, in process on the virtual clock: the whole road from ATZ to BYE.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connection/dialer.h"
#include "connection/line.h"
#include "connection/online.h"
#include "connection/script.h"
#include "connection/session_screen.h"
#include "sim/sim_port.h"
#include "tests/connection/line_fixture.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// Members are built in the order they stand here, so each object comes after those it refers to:
// the clock before the keyboard, both before the console, and the console before the serial line.
// Keep that order when adding members.
struct SimSession {
    testing::VirtualClock clock;
    testing::ArrivalKeyboard keys{clock};
    testing::RecordingDisplay display;
    Console con{clock, keys, display};
    std::string options;
    int opens = 0;
    // This runs when the port is opened, not when the struct is built, and reads options at that
    // moment. The options follow the directory of sample forecasts in one string, so "drop=2"
    // gives a path ending in "examples/forecasts?drop=2".
    Serial serial{con, [this](long baud) {
                      ++opens;
                      return open_sim_port(testing::source_path("examples/forecasts") + options, clock, baud);
                  }};
    DosPaths paths;
    std::string routine_name;
    Line session{con, serial, paths, routine_name};
    Modem modem{session, DialSettings{}};
    ScriptEntries script;
    std::string dir = testing::make_temp_dir("simsession");

    // Takes the simulator's options without the question mark; an empty string leaves the bare
    // path. The dial settings set here are defaults that a test may change before it calls
    // Session.
    explicit SimSession(const std::string& opts = "") : options{opts.empty() ? "" : "?" + opts} {
        paths = DosPaths{{}, dir};
        DialSettings& s = modem.settings;
        s.port_irq = "4";
        s.port_number = 1;
        s.line_rate = 9600;
        s.modem_init = "AT&F&C1&D2";
        s.dial_prefix = "ATDT";
        s.access_number = "5550199";
        s.attempts = 3;
        s.delay = 2;
        s.long_distance = "NONE";
        s.leave_line_busy = false;
        // The script has to be in the temporary directory before LoadScript looks for it there
        // through paths, which is why paths is set first.
        testing::write_file(dir + "/WEATHER.CMD",
                            testing::read_file(testing::source_path("examples/WEATHER.CMD")));
        script = LoadScript(paths, "WEATHER.CMD");
    }
    ~SimSession() { fs::remove_all(dir); }

    enum class End { Returned, GaveUp, ProgramEnded, Failsafe, CarrierLost };
    /// What program control does between the start-up and the bulletins:
    /// dial, the carrier watch, GetData.
    End Session() {
        try {
            if (dial(modem) != DialOutcome::Connected) return End::GaveUp;
            // The watch starts only after the connection is made, so a line that drops during
            // dialing is left to the dialer's own outcome.
            serial.ComSetCarrierWatch(true);
            GetData(modem, script);
        } catch (const ProgramEnd&) {
            return End::ProgramEnded;
        } catch (const Ending& e) {
            // An ending of another kind fails the test here, yet is still returned as Failsafe so
            // that the test can finish.
            EXPECT_TRUE(e.kind == EndingKind::CarrierLost || e.kind == EndingKind::Failsafe);
            return e.kind == EndingKind::CarrierLost ? End::CarrierLost : End::Failsafe;
        }
        return End::Returned;
    }
    std::string work(const std::string& base) const {
        const std::string path = dir + "/" + base + ".TMP";
        // The marker tells an entry that never got a work file from one whose file is empty.
        return fs::exists(path) ? testing::read_file(path) : "<missing>";
    }
};

/// The forecast of examples/forecasts as the service sends it (CR LF).
std::string forecast_crlf(const std::string& code) {
    std::string text = testing::read_file(testing::source_path("examples/forecasts/" + code + ".txt"));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a bare line feed gets a carriage return, so a sample already stored with CR LF is
        // not doubled. "a\nb" becomes "a\r\nb\r\n", the last pair coming from the check after the
        // loop.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out;
}

/// A work file without its "Session:" line (which holds the time).
std::string without_session_line(std::string text) {
    // The search runs from the end, so an earlier "Session:" in the forecast text is kept. The
    // erase stops before the CR LF, which leaves an empty line in place of the removed one.
    const auto at = text.rfind("Session:");
    if (at == std::string::npos) return text;
    const auto end = text.find("\r\n", at);
    return text.erase(at, end == std::string::npos ? std::string::npos : end - at);
}

// Checks one complete capture: the echoed command first, the forecast anywhere after it, and the
// service's prompt last without its closing bracket.
void expect_capture(const std::string& file, const std::string& command, const std::string& code) {
    SCOPED_TRACE(command);
    EXPECT_EQ(file.rfind(command + "\r\n", 0), 0u) << "starts with the echo";
    EXPECT_NE(file.find(forecast_crlf(code)), std::string::npos) << "holds the forecast";
    const std::string end = "\r\nStratovell (tm) ";
    // Must hold before the next line, as the unsigned subtraction would wrap on a shorter file.
    ASSERT_GE(file.size(), end.size());
    EXPECT_EQ(file.substr(file.size() - end.size()), end) << "ends before the prompt's >";
    // The chatter's last line, "Session", stands right before the prompt line.
    const auto session = file.rfind("Session");
    ASSERT_NE(session, std::string::npos);
    EXPECT_EQ(file.find("\r\n", session), file.size() - end.size());
}

TEST(SimSession, DialsCapturesEveryEntryAndHangsUp) {
    SimSession s;
    ASSERT_EQ(s.Session(), SimSession::End::Returned);
    expect_capture(s.work("DMXNOW"), "WXGET NOWDMX", "nowdmx");
    expect_capture(s.work("LOXCWF"), "WXGET CWFLOX", "cwflox");
    expect_capture(s.work("EAXHWO"), "WXGET HWOEAX", "hwoeax");
    EXPECT_FALSE(s.serial.carrier_watch());   // the service hung up after BYE: no carrier loss
    EXPECT_FALSE(s.serial.is_open());
    EXPECT_TRUE(s.display.saw(9, "RINGING."));
    EXPECT_TRUE(s.display.saw(5, "ONLINE: Stratovell"));
    EXPECT_TRUE(s.display.saw(9, "CONNECT 9600"));
    EXPECT_TRUE(s.display.saw(5, "Receiving Kansas City Hazardous Weather Outlook"));
    EXPECT_EQ(testing::trimmed(testing::screen_text(s.con.screen, 5, 20, 52)), "Creating Weather Bulletins.");
    // Sleeps between arrivals: about ten wake-ups a second at most.
    EXPECT_LT(s.clock.waits, 20 * static_cast<int>(s.clock.time + 1));
}

TEST(SimSession, DialOutcomes) {
    struct Case {
        const char* options;
        int tries;
        SimSession::End end;
        const char* modem_pane;   // a text the Modem pane showed
    };
    // A failed try followed by "connect" must succeed on a later try, while "busy" with 2 tries
    // uses them up and gives up. "silence" and "connect:14400" end at the failsafe although tries
    // remain.
    const Case cases[] = {
        {"attempts=busy,connect", 3, SimSession::End::Returned, "BUSY"},
        {"attempts=nodialtone,connect", 3, SimSession::End::Returned, "NO DIAL TONE"},
        {"attempts=noanswer,connect", 3, SimSession::End::Returned, "NO CARRIER"},
        {"attempts=error,connect", 3, SimSession::End::Returned, "ERROR"},
        {"attempts=ring,connect", 3, SimSession::End::Returned, "RING"},
        {"attempts=okconnect", 1, SimSession::End::GaveUp, "OK"},
        {"attempts=connect:12000/ARQ", 3, SimSession::End::Returned, "CONNECT 12000"},
        {"attempts=connect:14400", 3, SimSession::End::Failsafe, "RINGING"},
        {"attempts=silence", 3, SimSession::End::Failsafe, "OK"},
        {"attempts=busy", 2, SimSession::End::GaveUp, "BUSY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SimSession s{c.options};
        s.modem.settings.attempts = c.tries;
        EXPECT_EQ(s.Session(), c.end);
        EXPECT_TRUE(s.display.saw(9, c.modem_pane));
        // Only a finished session has a complete capture to compare; the other endings are judged
        // by their result and the Modem pane.
        if (c.end == SimSession::End::Returned)
            expect_capture(s.work("DMXNOW"), "WXGET NOWDMX", "nowdmx");
    }
}

TEST(SimSession, SplitAnswersGiveTheSameFiles) {
    // The unsplit run is the reference. Splitting changes how the answers are cut into pieces, and
    // so the timing, which is why the line holding the time is left out of the comparison.
    SimSession whole;
    ASSERT_EQ(whole.Session(), SimSession::End::Returned);
    for (const char* split : {"split=2", "split=3&seed=5", "split=7&seed=11"}) {
        SCOPED_TRACE(split);
        SimSession s{split};
        ASSERT_EQ(s.Session(), SimSession::End::Returned)
            << (s.con.diagnostics().empty() ? "" : s.con.diagnostics()[0]) << " at " << s.clock.time << " whole "
            << whole.clock.time;
        for (const char* base : {"DMXNOW", "LOXCWF", "EAXHWO"})
            EXPECT_EQ(without_session_line(s.work(base)), without_session_line(whole.work(base))) << base;
    }
}

TEST(SimSession, CarrierDropInAnEntry) {
    SimSession s{"drop=2"};
    EXPECT_EQ(s.Session(), SimSession::End::CarrierLost);
    expect_capture(s.work("DMXNOW"), "WXGET NOWDMX", "nowdmx");
    // The second entry keeps its echo but lacks the prompt that ends a complete capture, and the
    // third entry was never begun.
    const std::string second = s.work("LOXCWF");
    EXPECT_EQ(second.rfind("WXGET CWFLOX\r\n", 0), 0u);
    EXPECT_EQ(second.find("(tm) "), std::string::npos);   // cut short
    EXPECT_EQ(s.work("EAXHWO"), "<missing>");
}

TEST(SimSession, SilentServiceEndsAtTheFailsafe) {
    SimSession s{"silent=2"};
    EXPECT_EQ(s.Session(), SimSession::End::Failsafe);
    expect_capture(s.work("DMXNOW"), "WXGET NOWDMX", "nowdmx");
    // The countdown must have reached 0 on the screen, which shows that the session waited it out
    // and did not stop early.
    EXPECT_TRUE(s.display.saw(11, "Failsafe Timeout : 0 "));
    EXPECT_EQ(s.work("EAXHWO"), "<missing>");
    EXPECT_LT(s.clock.waits, 5000);
}

TEST(SimSession, GarbageBeforeAnAnswer) {
    SimSession s{"garbage=1:100000"};
    ASSERT_EQ(s.Session(), SimSession::End::Returned);
    const std::string first = s.work("DMXNOW");
    EXPECT_EQ(first.rfind("WXGET NOWDMX\r\n", 0), 0u);
    // The noise is captured along with the answer, so the file outgrows 100000 bytes, and the
    // forecast must still be found whole within it. The last entry then shows that later captures
    // are unaffected.
    EXPECT_GT(first.size(), 100000u);
    EXPECT_NE(first.find(forecast_crlf("nowdmx")), std::string::npos);
    expect_capture(s.work("EAXHWO"), "WXGET HWOEAX", "hwoeax");
}

}  // namespace
}  // namespace nimbrel
