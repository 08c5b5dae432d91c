// A wait sleeps on every source it is given, however many there are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "console/console.h"
#include "console/real_clock.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

// With descriptor -1 and nothing to pump, the fixed time is all that a wait can wake on here.
class TimedPump final : public Pump {
public:
    explicit TimedPump(double at) : at_{at} {}
    WaitSource source() const override { return WaitSource{-1, 0, at_}; }
    void pump() override {}

private:
    double at_;
};

TEST(ConsoleWait, WakesOnTheLastOfManySources) {
    for (int pumps : {1, 8, 20}) {
        for (int extras : {0, 1, 20}) {
            SCOPED_TRACE(::testing::Message() << pumps << " pumps, " << extras << " extra sources");
            testing::TestConsole t;
            std::vector<TimedPump> held;
            held.reserve(static_cast<std::size_t>(pumps));
            // Just one source per round is given the time 5.0: the last pump without extras, else
            // the last extra. With 8 pumps and no extras, pump 7 gets it and pumps 0 to 6 get
            // kNever.
            for (int i = 0; i < pumps; ++i) held.emplace_back(extras == 0 && i == pumps - 1 ? 5.0 : kNever);
            for (TimedPump& p : held) t.con.add_pump(p);
            std::vector<WaitSource> extra(static_cast<std::size_t>(extras));
            if (extras > 0) extra.back().ready_at = 5.0;
            t.con.wait(10.0, extra);
            EXPECT_DOUBLE_EQ(t.clock.time, 5.0);   // the last source woke it, not the deadline
        }
    }
}

TEST(RealClockWait, WakesOnTheLastOfManyDescriptors) {
    std::vector<std::array<int, 2>> pipes(24);
    std::vector<WaitSource> sources;
    for (auto& p : pipes) {
        ASSERT_EQ(pipe(p.data()), 0);
        sources.push_back(WaitSource{p[0]});
    }
    // One byte makes only the last read end readable, so a wait that polled just the front of the
    // list would sleep the full 60 seconds.
    ASSERT_EQ(write(pipes.back()[1], "x", 1), 1);
    RealClock clock{1.0};
    clock.wait(clock.now() + 60.0, sources);
    EXPECT_LT(clock.now(), 30.0);   // woken by the last pipe, long before the deadline
    // Closed only after the wait: a write end closed earlier would hang up its pipe, which poll
    // reports as an event and so could wake the wait.
    for (auto& p : pipes) {
        close(p[0]);
        close(p[1]);
    }
}

}  // namespace
}  // namespace nimbrel
