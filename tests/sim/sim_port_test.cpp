// The in-process port: what a wait sleeps until, how often a capture wakes
// the program, flushing, and closing as a hang-up.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/sim/rig.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {
namespace {

std::string forecasts() { return source_path("examples/forecasts"); }

TEST(SimPort, SourceGivesTheTimeOfTheNextByteAndNothingWhenIdle) {
    SimRig rig{forecasts()};
    EXPECT_EQ(rig.port->source().ready_at, kNever);
    EXPECT_EQ(rig.port->available(), 0u);
    rig.send("ATZ\r");
    EXPECT_NEAR(rig.port->source().ready_at, 1.0 / 960, 1e-9);   // the echo's first byte
    rig.read_until("ATZ\r");
    EXPECT_NEAR(rig.port->source().ready_at, 0.5 + 6.0 / 960, 1e-6);  // "\r\nOK\r\n" after the reset
    rig.clock.time = 10;
    // Bytes that have arrived but are not read do not wake a wait again.
    rig.port->pump();
    EXPECT_EQ(rig.port->available(), 6u);
    EXPECT_EQ(rig.port->source().ready_at, kNever);
    rig.port->flush_input();
    EXPECT_EQ(rig.port->available(), 0u);
    EXPECT_EQ(rig.port->read_byte(), -1);
}

TEST(SimPort, ACaptureTakesSecondsButFewWakeUps) {
    SimRig rig{forecasts() + "?rings=0"};
    rig.send("ATDT1\r");
    rig.read_until(">");
    rig.send("\r");
    rig.read_until("(tm) >");
    const int waits_before = rig.clock.waits;
    const double start = rig.clock.now();
    rig.send("WXGET CWFLOX\r");
    std::string answer = rig.read_until("(tm) >");
    EXPECT_GT(answer.size(), 9000u);
    EXPECT_GT(rig.clock.now() - start, 9.0);                  // 9 KB at 960 bytes/s
    EXPECT_LT(rig.clock.waits - waits_before, 120);           // about ten a second
}

TEST(SimPort, CloseHangsUpAndANewOpenIsAFreshModem) {
    VirtualClock clock;
    sim::Trace trace;
    auto port = open_sim_port(forecasts() + "?rings=0&attempts=connect,busy", clock, 9600, &trace);
    port->write_some("ATDT1\r");
    clock.time = 10;
    EXPECT_TRUE(port->carrier());
    port->close();
    EXPECT_FALSE(port->carrier());
    EXPECT_EQ(port->available(), 0u);
    port->write_some("AT\r");               // a closed port takes bytes and drops them
    EXPECT_EQ(port->source().ready_at, kNever);
    port = open_sim_port(forecasts() + "?rings=0&attempts=connect,busy", clock, 9600, &trace);
    port->write_some("ATDT1\r");
    clock.time = 20;
    EXPECT_TRUE(port->carrier());           // the first attempt again: connect
    const std::vector<std::string> expected{"open", "ATDT1", "dial DT1", "CONNECT 9600", "dtr 0",
                                            "hang up", "close", "open", "ATDT1", "dial DT1",
                                            "CONNECT 9600"};
    EXPECT_EQ(trace.events, expected);
    EXPECT_EQ(trace.from_program, "ATDT1\rATDT1\r");
}

}  // namespace
}  // namespace nimbrel::testing
