// The simulated modem on the virtual clock: command mode, each dial outcome,
// the list of outcomes, abandoning a call, DTR.
#include <gtest/gtest.h>

#include <string>

#include "sim/modem.h"
#include "tests/sim/rig.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {
namespace {

std::string forecasts() { return source_path("examples/forecasts"); }

struct CommandCase {
    std::string_view sent;
    std::string_view expected;   // echo and result
    bool off_hook;
};

constexpr CommandCase kCommands[] = {
    {"ATZ\r", "ATZ\r\r\nOK\r\n", false},
    {"ATH0\r", "ATH0\r\r\nOK\r\n", false},
    {"ATH1\r", "ATH1\r\r\nOK\r\n", true},
    {"ATH\r", "ATH\r\r\nOK\r\n", false},
    {"at\r", "at\r\r\nOK\r\n", false},
    {"AT&F&C1&D2 S0=0 E1 V1 X4\r", "AT&F&C1&D2 S0=0 E1 V1 X4\r\r\nOK\r\n", false},   // &D2 is no dial
    {"ATS7=45S0?\r", "ATS7=45S0?\r\r\nOK\r\n", false},
    {"noise ATZ\r", "noise ATZ\r\r\nOK\r\n", false},       // bytes before AT are echoed only
    {"AT\x01Z\r", "AT\x01Z\r\r\nERROR\r\n", false},
    {"ATH1Z\r", "ATH1Z\r\r\nOK\r\n", false},               // Z puts it back on-hook
    {"hello\r", "hello\r", false},                         // no AT: no result
};

TEST(SimModem, AnswersEachCommandWithEcho) {
    for (const auto& c : kCommands) {
        SCOPED_TRACE(::testing::PrintToString(std::string{c.sent}));
        SimRig rig{forecasts()};
        rig.send(c.sent);
        EXPECT_EQ(rig.read_for(2), c.expected);
        EXPECT_EQ(rig.modem().off_hook(), c.off_hook);
        EXPECT_EQ(rig.modem().dials(), 0);
        EXPECT_FALSE(rig.port->carrier());
    }
}

TEST(SimModem, ResultsComeAfterARealisticPause) {
    SimRig rig{forecasts()};
    rig.send("ATZ\r");
    EXPECT_EQ(rig.read_for(0.3), "ATZ\r");        // the echo at once, the reset takes 0.5 s
    EXPECT_EQ(rig.read_until("OK\r\n"), "\r\nOK\r\n");
    EXPECT_NEAR(rig.clock.now(), 0.5, 0.02);
    rig.send("ATE1\r");
    rig.read_until("OK\r\n");
    EXPECT_NEAR(rig.clock.now(), 0.5 + 0.05, 0.02);
}

struct DialCase {
    std::string_view options;
    std::string_view result;     // everything after the echo up to the result's CR LF
    double at;                   // when the result's last byte has arrived
    bool online;
};

const DialCase kDials[] = {
    {"", "\r\nRINGING\r\n\r\nRINGING\r\n\r\nCONNECT 9600\r\n", 8.0, true},
    {"attempts=connect:14400/ARQ@0", "\r\nCONNECT 14400/ARQ\r\n", 2.0, true},
    {"attempts=connect:12000/ARQ@1", "\r\nRINGING\r\n\r\nCONNECT 12000/ARQ\r\n", 5.0, true},
    {"attempts=connect:&rings=0", "\r\nCONNECT\r\n", 2.0, true},
    {"connect=2400&rings=1", "\r\nRINGING\r\n\r\nCONNECT 2400\r\n", 5.0, true},
    {"attempts=okconnect@0", "\r\nOK\r\n\r\nCONNECT 9600\r\n", 2.0, true},
    {"attempts=busy", "\r\nBUSY\r\n", 3.0, false},
    {"attempts=noanswer@3", "\r\nRINGING\r\n\r\nRINGING\r\n\r\nRINGING\r\n\r\nNO CARRIER\r\n", 11.0, false},
    {"attempts=nocarrier", "\r\nNO CARRIER\r\n", 2.0, false},
    {"attempts=nodialtone", "\r\nNO DIALTONE\r\n", 2.0, false},
    {"attempts=ring", "\r\nRING\r\n", 1.0, false},
    {"attempts=error", "\r\nERROR\r\n", 0.05, false},
};

TEST(SimModem, EachDialOutcome) {
    for (const auto& c : kDials) {
        SCOPED_TRACE(::testing::PrintToString(std::string{c.options}));
        SimRig rig{forecasts() + "?" + std::string{c.options}};
        rig.send("ATDT555-0199\r");
        EXPECT_EQ(rig.read_until("\r"), "ATDT555-0199\r");
        std::string got = rig.read_until(c.result.substr(c.result.size() - 6), 60);
        EXPECT_EQ(got, c.result);
        // line time of the bytes (960 cps) on top of the modem's delays
        EXPECT_NEAR(rig.clock.now(), c.at, 0.02 + static_cast<double>(c.result.size() + 13) / 960);
        EXPECT_EQ(rig.port->carrier(), c.online);
        EXPECT_EQ(rig.modem().state() == sim::Modem::State::Online, c.online);
        if (!c.online) {
            EXPECT_EQ(rig.read_for(100), "");    // nothing follows a failed call
            EXPECT_FALSE(rig.modem().off_hook());
        }
        EXPECT_EQ(rig.modem().dials(), 1);
    }
}

TEST(SimModem, SilenceAnswersNothingUntilAKeyAbandonsTheCall) {
    SimRig rig{forecasts() + "?attempts=silence"};
    rig.send("ATDT1\r");
    EXPECT_EQ(rig.read_for(600), "ATDT1\r");
    EXPECT_EQ(rig.modem().state(), sim::Modem::State::Dialing);
    rig.send("x");    // any byte while dialing: not echoed, the call is abandoned
    EXPECT_EQ(rig.read_for(1), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(rig.modem().state(), sim::Modem::State::Command);
}

TEST(SimModem, PlaysTheListOfOutcomesAndRepeatsTheLast) {
    SimRig rig{forecasts() + "?attempts=busy,noanswer@0,ring,connect@0"};
    const char* expected[] = {"BUSY", "NO CARRIER", "RING", "CONNECT 9600"};
    for (const char* result : expected) {
        SCOPED_TRACE(result);
        rig.send("ATH0\r");
        rig.read_until("OK\r\n");
        rig.send("ATDT5550199\r");
        std::string want = std::string{"\r\n"} + result + "\r\n";
        EXPECT_EQ(rig.read_until(want, 30), "ATDT5550199\r" + want);
    }
    rig.port->set_dtr(false);
    rig.port->set_dtr(true);
    rig.read_for(1);
    rig.send("ATDT5550199\r");
    EXPECT_TRUE(rig.read_until("CONNECT 9600\r\n", 30).ends_with("\r\nCONNECT 9600\r\n"));
    EXPECT_EQ(rig.modem().dials(), 5);
}

TEST(SimModem, DtrLowWhileRingingCancelsTheConnect) {
    SimRig rig{forecasts()};
    rig.send("ATDT1\r");
    EXPECT_EQ(rig.read_for(3), "ATDT1\r\r\nRINGING\r\n");
    rig.port->set_dtr(false);
    EXPECT_EQ(rig.read_for(30), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(rig.port->carrier());
    rig.port->set_dtr(true);
    rig.send("AT\r");
    EXPECT_EQ(rig.read_for(1), "AT\r\r\nOK\r\n");
}

TEST(SimModem, DtrLowOnlineHangsUpAndCutsTheAnswer) {
    SimRig rig{forecasts() + "?rings=0"};
    rig.send("ATDT1\r");
    rig.read_until(">");
    rig.send("\r");
    rig.read_until("(tm) >");
    rig.send("WXGET CWFLOX\r");
    std::string part = rig.read_for(2.0);     // 8.8 KB take about 9 s at 9600 bit/s
    EXPECT_TRUE(part.starts_with("WXGET CWFLOX\r\n"));
    EXPECT_TRUE(rig.port->carrier());
    rig.port->set_dtr(false);
    EXPECT_FALSE(rig.port->carrier());
    EXPECT_EQ(rig.read_for(60), "\r\nNO CARRIER\r\n");
    // Back in command mode, at the program's own rate.
    rig.port->set_dtr(true);
    rig.send("ATH1\r");
    EXPECT_EQ(rig.read_for(1), "ATH1\r\r\nOK\r\n");
}

TEST(SimModem, TheOnlineRateFollowsTheConnectSpeedCappedByTheProgramsRate) {
    struct RateCase { std::string_view options; long baud; double seconds; };
    const RateCase cases[] = {
        {"rings=0", 9600, 8810.0 / 960},
        {"rings=0&connect=2400", 9600, 8810.0 / 240},
        {"rings=0&connect=14400/ARQ", 9600, 8810.0 / 960},     // the program's 9600 caps it
        {"rings=0&connect=14400/ARQ", 19200, 8810.0 / 1440},
        {"rings=0&speed=96000", 9600, 8810.0 / 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string{c.options}));
        SimRig rig{forecasts() + "?" + std::string{c.options}, c.baud};
        rig.send("ATDT1\r");
        rig.read_until(">");
        rig.send("\r");
        rig.read_until("(tm) >");
        rig.send("WXGET CWFLOX\r");
        const double start = rig.clock.now();
        rig.read_until("(tm) >");
        // CR LF for LF adds 205 bytes; the echo, chatter and prompt a few more.
        EXPECT_NEAR(rig.clock.now() - start - 0.5, c.seconds, c.seconds * 0.05);
    }
}

}  // namespace
}  // namespace nimbrel::testing

namespace nimbrel::testing {
namespace {

// Whatever the program sends, in any state, and however DTR goes: the modem
// never fails, the time of its next event never lies in the past once it has
// been brought up to date, and a call ends when DTR drops.
TEST(SimModem, SurvivesAnyInputInAnyState) {
    sim::Rng rng{12345};
    const char* const words[] = {"AT", "ATZ\r", "ATDT1\r", "ATH1\r", "\r", "WXGET NOWDMX\r",
                                 "BYE\r", "WXGET X\r", "+++", "\b\b", "ATD\r"};
    const char* const specs[] = {"", "?attempts=connect@0,busy,ring,silence,okconnect@0",
                                 "?split=3&garbage=1:100&rings=0", "?silent=1&rings=0",
                                 "?drop=1&rings=0", "?attempts=error,nodialtone,connect:@0"};
    for (const char* spec : specs) {
        SCOPED_TRACE(spec);
        VirtualClock clock;
        sim::Options options = sim::parse_spec(source_path("examples/forecasts") + spec);
        sim::Modem modem{options, 2400};
        for (int step = 0; step < 3000; ++step) {
            const double now = clock.time;
            switch (rng.between(0, 9)) {
            case 0: case 1: case 2: case 3:
                modem.receive(now, words[rng.between(0, std::size(words) - 1)]);
                break;
            case 4: {
                std::string noise;
                for (int i = 0; i < 8; ++i) noise += static_cast<char>(rng.between(0, 255));
                modem.receive(now, noise);
                break;
            }
            case 5:
                modem.set_dtr(now, false);
                EXPECT_FALSE(modem.carrier(now));
                modem.set_dtr(now, rng.between(0, 1) == 1);
                break;
            default:
                break;
            }
            modem.take(now);
            EXPECT_GT(modem.next_event(), now);
            clock.time += static_cast<double>(rng.between(0, 3000)) / 1000.0;
        }
    }
}

}  // namespace
}  // namespace nimbrel::testing
