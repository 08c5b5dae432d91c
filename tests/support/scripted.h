#pragma once
/// The scripted platform of the tests: a virtual clock that only moves when
/// the program waits, keys queued at given times, and a display that shows
/// nothing. A wait that could never end fails the test instead of hanging it.
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

#include "console/console.h"
#include "console/platform.h"

namespace nimbrel::testing {

class VirtualClock final : public Clock {
public:
    double time = 0.0;
    int waits = 0;                 // lets a test check that it slept, not spun
    WallTime wall_time{2026, 12, 23, 6, 30, 5};

    double now() const override { return time; }
    WallTime wall() const override { return wall_time; }
    void wait(double until, std::span<const WaitSource> sources) override {
        double t = until;
        for (const WaitSource& s : sources) t = std::min(t, s.ready_at);
        if (t == kNever) throw std::logic_error("the program waits for ever");
        if (++waits > 50'000'000) throw std::logic_error("the program waits in a loop");
        time = std::max(time, t);
    }
};

/// Keys that arrive at given program times (0: at once).
class ScriptedKeyboard final : public Keyboard {
public:
    explicit ScriptedKeyboard(const Clock& clock) : clock_{clock} {}
    void press(int code, double at = 0.0) { keys_.push_back({at, code}); }
    int peek() override {
        if (keys_.empty() || keys_.front().first > clock_.now()) return 0;
        return keys_.front().second;
    }
    void take() override { keys_.pop_front(); }
    /// Wakes a wait when the next key arrives; a key that has arrived and
    /// waits to be read wakes nothing (as a terminal's queued key does not).
    WaitSource source() const override {
        WaitSource s;
        for (const auto& [at, code] : keys_)
            if (at > clock_.now()) {
                s.ready_at = at;
                break;
            }
        return s;
    }
    std::size_t pending() const { return keys_.size(); }

private:
    const Clock& clock_;
    std::deque<std::pair<double, int>> keys_;
};

class NullDisplay final : public Display {
public:
    int presents = 0;
    void present(Screen& screen) override {
        ++presents;
        line_output += screen.take_line_output();
        bells += screen.take_bells();
    }
    void restore(Screen& screen) override { present(screen); }
    bool headless() const override { return true; }
    std::string line_output;
    int bells = 0;
};

/// A console on the scripted platform.
struct TestConsole {
    VirtualClock clock;
    ScriptedKeyboard keys{clock};
    NullDisplay display;
    Console con{clock, keys, display};
};

}  // namespace nimbrel::testing
