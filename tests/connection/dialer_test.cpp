/*
 * Drives dial, done and the modem text matcher against a scripted serial line on a virtual clock,
 * so waits of a minute can be measured exactly. Each dialing test loads its replies and settings
 * into a fixture first, then runs the dial to its end, and afterwards reads the recorded commands,
 * DTR changes, screen texts and clock. Keys are pressed from a display hook during the run,
 * because the dial does not return until it is over. The last tests need no line: they compare the
 * byte-by-byte matcher with the functions that look at the whole text.
 */
#include "connection/dialer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "connection/session_screen.h"
#include "tests/connection/line_fixture.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::FakeLine;
using Pieces = std::vector<FakeLine::Piece>;

// Pauses that the dialer makes with Delay are expected as multiples of this, while the fail-safe
// limits are compared with plain seconds such as 60.0.
constexpr double kSecond = 18 / kTicksPerSecond;   // what Delay 1 waits

/// A Hayes modem that answers its reset and init commands with echo and OK,
/// and the dial command with one reply per attempt.
struct DialFixture : testing::LineFixture {
    // The reset and init replies are registered with always because every attempt sends such
    // commands again. Dial replies are queued instead: the n-th dial command uses up the n-th
    // script, and once the queue is empty a further dial gets no answer at all, not even an echo.
    explicit DialFixture(std::vector<Pieces> attempts = {}) {
        for (const char* cmd : {"ATH0", "ATH1", "ATZ"})
            line.always(cmd, {{0.05, std::string{cmd} + "\r\r\nOK\r\n"}});
        for (Pieces& p : attempts) line.reply("ATDT5550199", std::move(p));
    }
    /// What a dial did: the outcome it returned, or the ending it threw.
    struct End {
        std::optional<DialOutcome> outcome;
        std::optional<EndingKind> ending;
    };
    // The outcome is assigned inside the callable, so it stays empty when dial throws. A test can
    // therefore tell a returned outcome from an ending that cut the run short.
    End Dial() {
        End end;
        end.ending = ending_of([&] { end.outcome = dial(modem); });
        return end;
    }
    /// Runs dial, which is to return outcome.
    void DialExpecting(DialOutcome outcome) {
        const End end = Dial();
        EXPECT_EQ(end.ending, std::nullopt);
        EXPECT_EQ(end.outcome, outcome);
    }
    // Reads 52 characters from column 20 and trims them, so expectations need no padding. This is
    // the screen as it stands now; texts that were overwritten during the dial have to be looked
    // up with display.saw.
    std::string pane(int row) const { return testing::trimmed(testing::screen_text(con.screen, row, 20, 52)); }
    double dtr_low_after(double t) const {
        for (const auto& d : line.dtr)
            if (!d.second && d.first >= t) return d.first;
        return -1;
    }
};

// Delays add up, since each piece is timed from the one before: with the default, the echo comes
// 0.05 s after the command and the text 10.05 s after it. An empty text gives the echo and then
// silence.
Pieces answer(std::string text, double after = 10) {
    return {{0.05, "ATDT5550199\r"}, {after, std::move(text)}};
}

// ---- the state table -----------------------------------------------------------------

constexpr auto kConnected = DialOutcome::Connected;
constexpr auto kGaveUp = DialOutcome::GaveUp;

struct DialCase {
    const char* name;
    std::vector<Pieces> attempts;
    // Goes into settings.attempts. Zero or less makes dial give up without sending a dial command.
    int tries;
    std::optional<DialOutcome> outcome;   // none: the fail-safe ended the run
    // Compared only when an outcome is expected, so in the fail-safe rows this field and the
    // response are not checked.
    ModemAnswer answer;                   // modem.answer when dial returned
    // For busy and no carrier this is the bare text, without the leading mark that ShownText
    // returns: "BUSY" here, "{BUSY" there. The other answers keep their mark.
    const char* response;                 // modem.response when dial returned
    int dials;                            // dial commands sent
};

// The row order does not matter, but the reply counts do: a row with more tries than replies must
// connect or stop before it runs out. RING spends a try, so with 2 tries RING then CONNECT takes
// two dials, and with 1 try it gives up. RINGING spends none, so that row connects on its first
// dial. In "OK before CONNECT", the OK is taken as the result although a CONNECT follows in the
// same piece.
const DialCase kDialCases[] = {
    {"connect", {answer("\r\nCONNECT 9600\r\n")}, 3, kConnected, ModemAnswer::Connect, "}CONNECT 9600", 1},
    {"connect with error correction", {answer("\r\nCONNECT 2400/ARQ\r\n")}, 3, kConnected, ModemAnswer::Connect,
     "}CONNECT 2400", 1},
    {"12000/ARQ in one piece", {answer("\r\nCONNECT 12000/ARQ\r\n")}, 3, kConnected, ModemAnswer::Connect,
     "}CONNECT 12000", 1},
    {"bare CONNECT is 300", {answer("\r\nCONNECT\r\n")}, 3, kConnected, ModemAnswer::Connect, "}CONNECT 300", 1},
    {"16800", {answer("\r\nCONNECT 16800\r\n")}, 3, kConnected, ModemAnswer::Connect, "}CONNECT 16800", 1},
    {"19200", {answer("\r\nCONNECT 19200\r\n")}, 3, kConnected, ModemAnswer::Connect, "}CONNECT 19200", 1},
    {"busy, then connect", {answer("\r\nBUSY\r\n"), answer("\r\nCONNECT 9600\r\n")}, 3, kConnected,
     ModemAnswer::Connect, "}CONNECT 9600", 2},
    {"no carrier every time",
     {answer("\r\nNO CARRIER\r\n"), answer("\r\nNO CARRIER\r\n"), answer("\r\nNO CARRIER\r\n")}, 3, kGaveUp,
     ModemAnswer::NoCarrier, "NO CARRIER", 3},
    {"busy every time", {answer("\r\nBUSY\r\n")}, 1, kGaveUp, ModemAnswer::Busy, "BUSY", 1},
    {"no dial tone", {answer("\r\nNO DIALTONE\r\n")}, 1, kGaveUp, ModemAnswer::NoDialTone, "^NO DIAL TONE", 1},
    {"error", {answer("\r\nERROR\r\n")}, 1, kGaveUp, ModemAnswer::Error, "^ERROR", 1},
    {"OK before CONNECT is OK", {answer("\r\nOK\r\nCONNECT 9600\r\n")}, 1, kGaveUp, ModemAnswer::Ok, "}OK", 1},
    {"incoming ring counts as an attempt", {answer("\r\nRING\r\n"), answer("\r\nCONNECT 9600\r\n")}, 2,
     kConnected, ModemAnswer::Connect, "}CONNECT 9600", 2},
    {"incoming ring uses the last try", {answer("\r\nRING\r\n")}, 1, kGaveUp, ModemAnswer::Ring, "^RING", 1},
    {"ringing, then connect",
     {{{0.05, "ATDT5550199\r"}, {3, "\r\nRINGING\r\n"}, {5, "\r\nRINGING\r\n"}, {5, "\r\nCONNECT 9600\r\n"}}},
     3, kConnected, ModemAnswer::Connect, "}CONNECT 9600", 1},
    {"14400 matches no speed", {answer("\r\nCONNECT 14400\r\n")}, 3, std::nullopt, ModemAnswer::None, "", 1},
    {"silent modem", {answer("")}, 3, std::nullopt, ModemAnswer::None, "", 1},
    {"tries 0", {}, 0, kGaveUp, ModemAnswer::None, "", 0},
    {"tries below 0", {}, -2, kGaveUp, ModemAnswer::None, "", 0},
};

TEST(Dial, StateTable) {
    for (const DialCase& c : kDialCases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps the clock, the queued replies and the recorded lines of
        // one case out of the next. The attempts are copied, as the table is const and the
        // constructor moves from what it gets.
        DialFixture f{c.attempts};
        f.modem.settings.attempts = c.tries;
        const DialFixture::End end = f.Dial();
        EXPECT_EQ(end.outcome, c.outcome);
        // Only the fail-safe throws here; program control hangs up after it.
        EXPECT_EQ(end.ending, c.outcome ? std::nullopt : std::optional{EndingKind::Failsafe});
        EXPECT_FALSE(f.modem.dialing);   // however dial ended
        if (c.outcome) {
            EXPECT_EQ(f.modem.answer, c.answer);
            EXPECT_EQ(f.modem.response, c.response);
        }
        EXPECT_EQ(static_cast<int>(f.times_sent("ATDT5550199").size()), c.dials);
        // drawscreen names itself after dial did; the hang-up names done.
        EXPECT_EQ(f.routine_name, c.outcome == kGaveUp ? "done" : "drawscreen");
        if (c.outcome == kGaveUp) {
            // Given up: the message was shown, the line hung up and closed.
            EXPECT_TRUE(f.display.saw(5, "Maximum Dial Out Tries Exceeded"));
            EXPECT_FALSE(f.line.is_open);
        }
        // A connected dial hands over an open line, while giving up has already closed it.
        if (c.outcome == kConnected) {
            EXPECT_TRUE(f.line.is_open);
            EXPECT_EQ(f.pane(5), "ONLINE: Stratovell");
            // The response starts with a mark that is not part of the text on screen, so "}CONNECT
            // 9600" is compared as "CONNECT 9600".
            EXPECT_EQ(f.pane(9), std::string{c.response}.substr(1));
        }
        // Never spins: a handful of waits per second of program time.
        EXPECT_LT(f.clock.waits, 40 * (static_cast<int>(f.clock.time) + 10));
    }
}

TEST(Dial, ConnectedScreen) {
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    f.DialExpecting(kConnected);
    // The dump covers only the final screen. The saw checks below are for messages that later
    // steps replaced.
    EXPECT_TRUE(testing::matches_golden("dial_connected.dump", f.con.screen.dump()));
    // The opening: the port opened at the line rate, DTR dropped, then each
    // attempt resets with ATH0, drops DTR for a second and goes off-hook.
    EXPECT_EQ(f.line.bauds.at(0), 9600);
    // The first ATH0 and ATH1 belong to the opening; the second ATH0, ATZ and the dial command
    // belong to the attempt. Comparing the whole list also catches an extra command or a changed
    // order.
    EXPECT_EQ(f.line.sent_lines(), (std::vector<std::string>{"ATH0", "ATH1", "ATH0", "ATZ", "ATDT5550199"}));
    EXPECT_EQ(f.modem.port, (ComSettings{9600, false}));
    EXPECT_EQ(f.modem.irq, 4);
    EXPECT_TRUE(f.display.saw(5, "Modem Reset"));
    EXPECT_TRUE(f.display.saw(11, "Modem OFF-HOOK"));
    EXPECT_TRUE(f.display.saw(11, "Modem ON-HOOK"));
    EXPECT_TRUE(f.display.saw(5, "Initializing Modem at 9600 baud."));
    EXPECT_TRUE(f.display.saw(7, "ATZ"));
    EXPECT_TRUE(f.display.saw(9, "OK"));
    EXPECT_TRUE(f.display.saw(5, "Dial Attempt 1 of 3: 5550199"));
    EXPECT_TRUE(f.display.saw(7, "ATDT5550199"));
    EXPECT_TRUE(f.display.saw(13, "Hit ESC to Cancel Call"));
    EXPECT_FALSE(f.display.saw(11, "(Waiting"));   // no countdown before the first attempt
}

TEST(Dial, FossilFindsNoDriver) {
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    f.modem.settings.fossil = true;
    f.DialExpecting(kConnected);
    // The fossil setting is passed on in the port settings even though no driver is found, and the
    // dial still connects through the ordinary opener.
    EXPECT_EQ(f.modem.port, (ComSettings{9600, true}));
    EXPECT_EQ(f.modem.irq, 0);                        // no driver answers on Linux
    EXPECT_FALSE(f.display.saw(5, "Fossil Detected"));
}

TEST(Dial, PortOutsideOneToFourIsLeftToTheOpener) {
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    // The number does not choose the device here, since the opener does that. An unknown port
    // therefore only leaves the irq at 0 and must not stop the dial.
    f.modem.settings.port_number = 7;
    f.modem.settings.port_irq.clear();   // as program control gives it: no port, no settings
    f.DialExpecting(kConnected);
    EXPECT_EQ(f.modem.irq, 0);
}

// ---- the costs of failures and the countdown --------------------------------------------

double gap_between_dials(std::vector<Pieces> attempts, int delay, const std::function<void(DialFixture&)>& setup = {}) {
    // Measures the time from the first dial command to the second, so the script has to fail once
    // and then connect. The result includes the modem's own answer time, which cancels out when
    // two gaps with equal answer times are subtracted.
    DialFixture f{std::move(attempts)};
    f.modem.settings.delay = delay;
    // Runs after the delay is set and before the dial. Hooks may keep a reference to the fixture,
    // because it outlives the dial that calls them.
    if (setup) setup(f);
    f.DialExpecting(kConnected);
    const auto t = f.times_sent("ATDT5550199");
    // Guards the indexing below. ADD_FAILURE is used because the fatal ASSERT macros cannot be
    // used in a function that returns a value; the 0 only lets the caller finish.
    if (t.size() != 2) {
        ADD_FAILURE() << "dialed " << t.size() << " times";
        return 0;
    }
    return t[1] - t[0];
}

TEST(Dial, BusyCostsSixSecondsOtherFailuresThree) {
    // Both first replies arrive 1.05 s after the dial command, so the difference between the gaps
    // is purely the longer pause after a busy line. The pauses listed below add up to 3 + 2 + 5 +
    // 2 + 1 + 2 = 15 for the other failures.
    const double busy = gap_between_dials({answer("\r\nBUSY\r\n", 1), answer("\r\nCONNECT 9600\r\n")}, 5);
    const double other = gap_between_dials({answer("\r\nNO CARRIER\r\n", 1), answer("\r\nCONNECT 9600\r\n")}, 5);
    EXPECT_NEAR(busy - other, 3 * kSecond, 0.2);
    // After a failure: 3 s, reset 2 s, countdown 5 s, on-hook 2 s, 1 s, the
    // init's answer, 2 s.
    EXPECT_NEAR(other, 1.05 + 15 * kSecond, 1.2);
}

TEST(Dial, FailureShowsItsStatus) {
    DialFixture f{{answer("\r\nBUSY\r\n", 1), answer("\r\nNO CARRIER\r\n", 1)}};
    f.modem.settings.attempts = 2;
    f.DialExpecting(kGaveUp);
    EXPECT_TRUE(f.display.saw(5, "Line Busy"));
    EXPECT_TRUE(f.display.saw(9, "BUSY"));
    EXPECT_TRUE(f.display.saw(5, "Unable to Make Connection"));
    EXPECT_TRUE(f.display.saw(9, "NO CARRIER"));
    EXPECT_TRUE(f.display.saw(5, "Dial Attempt 2 of 2: 5550199"));
}

TEST(Dial, DelayZeroSkipsTheCountdown) {
    const auto attempts = [] {
        return std::vector<Pieces>{answer("\r\nNO CARRIER\r\n", 1), answer("\r\nCONNECT 9600\r\n")};
    };
    const double five = gap_between_dials(attempts(), 5);
    const double zero = gap_between_dials(attempts(), 0);
    // A negative delay has to behave as zero does, with no countdown, and not as a very long or
    // endless one.
    const double below = gap_between_dials(attempts(), -3);
    EXPECT_NEAR(five - zero, 5 * kSecond, 0.2);
    EXPECT_NEAR(below, zero, 0.1);
}

TEST(Dial, CountdownShowsEachSecond) {
    DialFixture f{{answer("\r\nNO CARRIER\r\n", 1), answer("\r\nCONNECT 9600\r\n")}};
    f.DialExpecting(kConnected);
    // No delay is set in this test, so the count from 5 comes from the fixture's own settings.
    for (int n = 5; n >= 1; --n)
        EXPECT_TRUE(f.display.saw(11, "(Waiting " + std::to_string(n) + " Seconds / SPACE=Dial)")) << n;
}

TEST(Dial, SpaceEndsTheCountdown) {
    const auto attempts = [] {
        return std::vector<Pieces>{answer("\r\nNO CARRIER\r\n", 1), answer("\r\nCONNECT 9600\r\n")};
    };
    const double full = gap_between_dials(attempts(), 5);
    const double spaced = gap_between_dials(attempts(), 5, [](DialFixture& f) {
        // The hook runs while the dial is presenting its screen, which lets the key arrive at an
        // exact point of the countdown. The pending check keeps a repeated presentation of the
        // same text from queuing a second key, which a later wait could then read.
        f.display.on_present = [&f](const Screen& s) {
            if (testing::screen_text(s, 11, 37, 10) == "(Waiting 4" && f.keys.pending() == 0)
                f.keys.press(' ', f.clock.time);
        };
    });
    // Waiting 5 and Waiting 4 were shown; the SPACE after the second of them
    // skips the three seconds left.
    EXPECT_NEAR(full - spaced, 3 * kSecond, 0.2);
}

TEST(Dial, OtherKeysCountDownAsUsual) {
    const auto attempts = [] {
        return std::vector<Pieces>{answer("\r\nNO CARRIER\r\n", 1), answer("\r\nCONNECT 9600\r\n")};
    };
    const double full = gap_between_dials(attempts(), 5);
    // The key is pressed at the same moment as in the SPACE test, so the only difference is which
    // key it is. Equal gaps show that it neither skips a second nor starts one again.
    const double keyed = gap_between_dials(attempts(), 5, [](DialFixture& f) {
        f.display.on_present = [&f](const Screen& s) {
            if (testing::screen_text(s, 11, 37, 10) == "(Waiting 4" && f.keys.pending() == 0)
                f.keys.press('x', f.clock.time);
        };
    });
    EXPECT_NEAR(full, keyed, 0.1);
}

TEST(Dial, EscInTheCountdownAbortsWithTheLineOpen) {
    DialFixture f{{answer("\r\nNO CARRIER\r\n", 1), answer("\r\nCONNECT 9600\r\n")}};
    f.display.on_present = [&f](const Screen& s) {
        if (testing::screen_text(s, 11, 37, 10) == "(Waiting 3" && f.keys.pending() == 0)
            f.keys.press(key::kEsc, f.clock.time);
    };
    // ESC in the countdown is returned as an outcome, whereas ESC while waiting for the modem is
    // thrown as an ending. The caller still owns an open line and has to hang it up.
    f.DialExpecting(DialOutcome::Aborted);
    EXPECT_TRUE(f.line.is_open);                 // program control's TerminateRun hangs up
    EXPECT_EQ(f.line.sent_lines().back(), "ATH1");   // off-hook
    EXPECT_EQ(f.times_sent("ATDT5550199").size(), 1u);
    // The last DTR change is read with back(), which must not be called on an empty list. It has
    // to be high: the modem is left off-hook with its line held.
    ASSERT_FALSE(f.line.dtr.empty());
    EXPECT_TRUE(f.line.dtr.back().second);
}

// ---- modem waits --------------------------------------------------------------------

TEST(Dial, RingingAddsADotEachTime) {
    // The delays are cumulative, so the rings come at 3.05, 9.05 and 15.05 s and the connect at
    // 21.05 s after the dial command, well inside the fail-safe limit. The first ring shows no
    // dot, so three rings end in two dots.
    DialFixture f{{{{0.05, "ATDT5550199\r"},
                    {3, "\r\nRINGING\r\n"},
                    {6, "\r\nRINGING\r\n"},
                    {6, "\r\nRINGING\r\n"},
                    {6, "\r\nCONNECT 9600\r\n"}}}};
    f.DialExpecting(kConnected);
    std::vector<std::string> ringing;
    // Row 9 shows other modem answers during the dial too, such as the OK to the init command, so
    // only the ringing texts are kept.
    for (const std::string& t : f.display.pane_texts(9))
        if (t.find("RINGING") != std::string::npos) ringing.push_back(t);
    EXPECT_EQ(ringing, (std::vector<std::string>{"RINGING", "RINGING.", "RINGING.."}));
    // RINGING is no incoming RING.
    EXPECT_FALSE(f.display.saw(5, "Incoming Call Detected"));
}

TEST(Dial, IncomingCallIsShown) {
    DialFixture f{{answer("\r\nRING\r\n", 1), answer("\r\nCONNECT 9600\r\n")}};
    f.DialExpecting(kConnected);
    EXPECT_TRUE(f.display.saw(5, "Incoming Call Detected"));
    EXPECT_TRUE(f.display.saw(9, "RING"));
    EXPECT_TRUE(f.display.saw(5, "Dial Attempt 2 of 3"));
}

TEST(Dial, FailsafeEndsASilentWaitAfterSixtySeconds) {
    DialFixture f{{answer("")}};
    // The quotes and the file path are there to show that the name reaches the diagnostic
    // unchanged.
    f.modem.settings.port_name = "/dev/ttyUSB0 (COM port 1, named by \"comport1 device=\" in /srv/bbs/QUORVAX.INI)";
    EXPECT_EQ(f.Dial().ending, EndingKind::Failsafe);
    const double dialed = f.times_sent("ATDT5550199").at(0);
    // The fail-safe counts from a start rounded to the whole second. A dial at 12.3 would end at
    // 72.0 and one at 12.7 at 73.0, so measuring from the unrounded time could be off by half a
    // second.
    const double start = std::lround(dialed);
    EXPECT_NEAR(f.clock.time - start, 60.0, 0.01);
    EXPECT_TRUE(f.display.saw(11, "Failsafe Timeout : 59 "));
    EXPECT_TRUE(f.display.saw(11, "Failsafe Timeout : 1 "));
    EXPECT_TRUE(f.display.saw(11, "Failsafe Timeout : 0 "));
    ASSERT_EQ(f.con.diagnostics().size(), 1u);
    EXPECT_EQ(f.con.diagnostics()[0],
              "stopped: no answer from the modem on /dev/ttyUSB0 (COM port 1, named by \"comport1 device=\" in "
              "/srv/bbs/QUORVAX.INI) within 60 seconds (fail-safe): is it switched on, and does it take "
              "\"weather modem init=ATZ\"?");
    // One wake-up a second, not a spin.
    EXPECT_LT(f.clock.waits, 1000);
}

TEST(Dial, FourteenFourHundredIsNoConnection) {
    // Without an earlier speed, "CONNECT 14400" is no connection: the wait
    // goes on until the fail-safe ends the program.
    DialFixture f{{answer("\r\nCONNECT 14400\r\n", 5)}};
    EXPECT_EQ(f.Dial().ending, EndingKind::Failsafe);
    const double start = std::lround(f.times_sent("ATDT5550199").at(0));
    // Received text that is no result does not restart the count: the end is still 60 s from the
    // dial, not from the CONNECT.
    EXPECT_NEAR(f.clock.time - start, 60.0, 0.01);
    EXPECT_FALSE(f.display.saw(5, "ONLINE"));
}

TEST(Dial, EscInAModemWaitEndsTheProgramWithTheLineFree) {
    DialFixture f{{answer("")}};
    // Set to true so that the test can see ESC clear it. Otherwise the hang-up at the end would
    // send ATH1 and take the modem off-hook again.
    f.modem.settings.leave_line_busy = true;
    f.display.on_present = [&f](const Screen& s) {
        if (testing::screen_text(s, 11, 20, 22) == "Failsafe Timeout : 50 " && f.keys.pending() == 0)
            f.keys.press(key::kEsc, f.clock.time);
    };
    EXPECT_EQ(f.Dial().ending, EndingKind::Escape);
    EXPECT_EQ(f.pane(11), "ESC Pressed! Program Shutting Down...");   // on screen as the run ends
    EXPECT_FALSE(f.modem.settings.leave_line_busy);
    ASSERT_FALSE(f.line.dtr.empty());
    EXPECT_FALSE(f.line.dtr.back().second);
    // Free line: the hang-up program control runs next sends no ATH1.
    done(f.modem);
    EXPECT_EQ(f.line.sent_lines().back(), "ATDT5550199");
}

TEST(Dial, LeaveLineBusyTakesTheModemOffHookAfterTheHangUp) {
    DialFixture f;
    // With no tries, dial goes straight to giving up, so not even the opening's ATH0 is sent. The
    // single ATH1 comes from the hang-up.
    f.modem.settings.attempts = 0;
    f.modem.settings.leave_line_busy = true;
    f.DialExpecting(kGaveUp);
    EXPECT_EQ(f.line.sent_lines(), (std::vector<std::string>{"ATH1"}));
}

TEST(Dial, FailsafeOnlineRestoresTheCaptureWindow) {
    DialFixture f;
    f.modem.dialing = false;
    // The countdown is written on row 11, outside this print area, so the call has to leave the
    // area for its message and put back both the area and the cursor. Losing either would send
    // later received text to the wrong rows.
    f.con.screen.set_print_area(18, 23);
    f.con.screen.set_cursor(20, 7);
    f.modem.failsafe_start = 0;
    // The start is 0, so 100.4 s have passed, and the remaining time is shown in whole seconds.
    f.clock.time = 100.4;
    FailsafeTimeout(f.modem, kOnlineLimit);
    EXPECT_EQ(f.pane(11), "Failsafe Timeout : 79");
    EXPECT_EQ(f.con.screen.top(), 18);
    EXPECT_EQ(f.con.screen.bottom(), 23);
    EXPECT_EQ(f.con.screen.cursor().row, 20);
    EXPECT_EQ(f.con.screen.cursor().col, 7);
    // A cursor outside the window comes back on its nearest row.
    f.con.screen.set_cursor(5, 30);
    // Row 5 lies above the window of 18 to 23, so the cursor comes back on row 18. Its column is
    // kept, because only the row is limited.
    FailsafeTimeout(f.modem, kOnlineLimit);
    EXPECT_EQ(f.con.screen.cursor().row, 18);
    EXPECT_EQ(f.con.screen.cursor().col, 30);
}

TEST(Dial, LineTakingNoOutputEndsAtTheFailsafe) {
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    // From time 0 the port accepts no bytes, so even the first command never gets out. The
    // fail-safe must therefore also cover waits for output, and it runs from the start of the
    // program at 0 to about 60 s.
    f.line.stall_from(0);
    EXPECT_EQ(f.Dial().ending, EndingKind::Failsafe);
    EXPECT_TRUE(f.line.sent.empty());
    EXPECT_TRUE(f.display.saw(11, "Failsafe Timeout : 1 "));
    EXPECT_NEAR(f.clock.time, 60.0, 0.3);
}

TEST(Dial, StalledHangUpIsADeviceTimeout) {
    // The hang-up's own ATH1 is not under the fail-safe (which would end in
    // the hang-up again): the serial component's bound raises instead.
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    // Needed to make done send something: with the line left free it writes no bytes, and the
    // stall would not be met.
    f.modem.settings.leave_line_busy = true;
    f.line.stall_from(0);
    ASSERT_EQ(f.Dial().ending, EndingKind::Failsafe);
    try {
        done(f.modem);
        ADD_FAILURE() << "no fault";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 24);
    }
}

// ---- long distance ----------------------------------------------------------------------

TEST(Dial, LongDistanceStringIsGivenItsTime) {
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    // No reply is scripted for this string, so nothing can shorten the wait, and the dial command
    // follows when the whole timeout has passed. As with the fail-safe, the time counts from a
    // rounded second.
    f.modem.settings.long_distance = "1010288";
    f.DialExpecting(kConnected);
    const double ld = f.times_sent("1010288").at(0);
    const double dialed = f.times_sent("ATDT5550199").at(0);
    EXPECT_NEAR(dialed - std::lround(ld), kLongDistanceTimeout, 0.01);
    EXPECT_TRUE(f.display.saw(5, "Sending Long Distance Dial String"));
    EXPECT_TRUE(f.display.saw(7, "1010288"));
    EXPECT_TRUE(f.display.saw(11, "Long Distance Timeout : 1 "));
    EXPECT_TRUE(f.display.saw(11, "Long Distance Timeout : 0 "));
}

TEST(Dial, NoneIsMatchedExactly) {
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    // The lower-case word does not switch the long distance step off. It is sent to the modem like
    // any other string.
    f.modem.settings.long_distance = "none";
    f.DialExpecting(kConnected);
    EXPECT_EQ(f.times_sent("none").size(), 1u);
}

TEST(Dial, EscInTheLongDistanceWaitClosesThePort) {
    DialFixture f{{answer("\r\nCONNECT 9600\r\n")}};
    f.modem.settings.long_distance = "1010288";
    f.display.on_present = [&f](const Screen& s) {
        if (testing::screen_text(s, 11, 20, 26) == "Long Distance Timeout : 20" && f.keys.pending() == 0)
            f.keys.press(key::kEsc, f.clock.time);
    };
    // This is the one ESC that closes the port itself. In the countdown the line stays open for
    // the caller, and in a modem wait the run ends with an exception.
    f.DialExpecting(DialOutcome::Aborted);
    EXPECT_FALSE(f.line.is_open);
    EXPECT_TRUE(f.times_sent("ATDT5550199").empty());
}

// ---- done ---------------------------------------------------------------------------------

TEST(Done, DropsDtrForASecondAndClosesThePort) {
    DialFixture f;
    f.serial.ComSetCarrierWatch(true);
    // Set by hand because dial does not run here. done opens the port with these settings, which
    // is why 9600 is the one recorded rate.
    f.modem.port = ComSettings{9600, false};
    f.modem.settings.leave_line_busy = true;
    done(f.modem);
    EXPECT_FALSE(f.serial.carrier_watch());
    EXPECT_EQ(f.line.bauds, std::vector<long>{9600});   // opened again as dial opened it
    EXPECT_EQ(f.routine_name, "done");
    EXPECT_FALSE(f.line.is_open);
    EXPECT_EQ(f.line.opens, 1);
    // Gives the time of the first drop and of the next rise, or -1 for one that did not happen.
    // The check on low comes first so that a missing drop is not taken for a pulse.
    const auto [low, high] = f.line.dtr_drop();
    ASSERT_GE(low, 0);
    EXPECT_NEAR(high - low, kSecond, 0.06);
    EXPECT_EQ(f.line.sent, "ATH1\r");
    EXPECT_TRUE(f.line.dtr.back().second) << "the close after ATH1 keeps the modem off-hook";
}

TEST(Done, WithTheLineLeftFreeTheCloseDropsDtr) {
    DialFixture f;
    f.modem.settings.leave_line_busy = false;
    done(f.modem);
    EXPECT_EQ(f.line.sent, "");
    // With no ATH1 to keep the modem off-hook, the last change leaves DTR low; in the test above
    // it ends high.
    EXPECT_FALSE(f.line.dtr.back().second);
}

// ---- the matcher --------------------------------------------------------------------

TEST(ModemText, TablesInTheirOrder) {
    struct Case {
        std::string_view text;
        ModemAnswer result;
        std::string_view shown;
        int speed;
    };
    // Result and speed are looked up independently, so one text can give both, as the first row
    // does with OK and 9600. "CONNECT 12000/ARQ" must not stop at the 1200 inside it. A bare
    // CONNECT counts as 300 with its CR, while "CONNECT 14400" gives 0 and does not fall back to
    // 300.
    const Case cases[] = {
        {"ATDT5550199\r\r\nOK\r\nCONNECT 9600\r\n", ModemAnswer::Ok, "}OK", 9600},
        {"BUSY NO CARRIER", ModemAnswer::Busy, "{BUSY", 0},
        {"NO CARRIER", ModemAnswer::NoCarrier, "^NO CARRIER", 0},
        {"NO DIALTONE", ModemAnswer::NoDialTone, "^NO DIAL TONE", 0},
        {"+ERROR", ModemAnswer::Error, "^ERROR", 0},
        {"RING\r\n", ModemAnswer::Ring, "^RING", 0},
        {"RINGING\r\n", ModemAnswer::None, "", 0},
        {"CONNECT 12000/ARQ", ModemAnswer::None, "", 12000},
        {"CONNECT 1200", ModemAnswer::None, "", 1200},
        {"CONNECT 14400", ModemAnswer::None, "", 0},
        {"CONNECT\r", ModemAnswer::None, "", 300},
        {"19200 CONNECT 2400", ModemAnswer::None, "", 19200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.text});
        EXPECT_EQ(MatchModemResult(c.text), c.result);
        EXPECT_EQ(ShownText(c.result), c.shown);
        EXPECT_EQ(MatchConnectSpeed(c.text), c.speed);
        ModemText t;
        for (char b : c.text) t.append(b);
        EXPECT_EQ(t.result(), c.result);
        EXPECT_EQ(t.speed(), c.speed);
    }
}

TEST(ModemText, KeepsWholeTextAnswersWithBoundedMemory) {
    // Random texts from the words the tables look for, in pieces: the
    // incremental matcher must answer as the whole-text tables do.
    const std::string_view pieces[] = {"OK", "O", "K", "BUSY", "NO D", "I", "NO CA", "ERROR", "RING", "\r",
                                       "\n", "RINGING", "CONNECT", " ", "1200", "0/", "2400", "9600",
                                       "16800", "19200", "14400", "x", std::string_view{"\0", 1}, "CONN", "ECT"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng{12345};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        ModemText t;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            // Words are also offered in halves, so "CONN" and "ECT" or "1200" and "0/" can meet
            // across a boundary. The NUL piece carries an explicit length, because as a plain
            // literal it would be empty.
            const std::string_view p = pieces[rng() % std::size(pieces)];
            text += p;
            for (char b : p) t.append(b);
            // Checked after every piece and not just at the end, since an answer may change as
            // text arrives: "RING" followed by CR is a result, but "RINGING" is none.
            ASSERT_EQ(t.result(), MatchModemResult(text)) << text;
            ASSERT_EQ(t.speed(), MatchConnectSpeed(text)) << text;
            ASSERT_EQ(t.has_connect(), text.find("CONNECT") != std::string::npos) << text;
            ASSERT_EQ(t.has_ringing(), text.find("RINGING") != std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace nimbrel
