#pragma once
/// A console on the real clock (real time), for tests whose peers are real
/// descriptors (a pty, a socket) that the virtual clock cannot wait on.
#include <algorithm>
#include <functional>

#include "console/console.h"
#include "console/real_clock.h"
#include "tests/support/scripted.h"

namespace nimbrel::testing {

struct RealConsole {
    RealClock clock{1.0};
    ScriptedKeyboard keys{clock};
    NullDisplay display;
    Console con{clock, keys, display};

    /// Waits (at most `seconds`) until done() holds; false when it never did.
    bool wait_until(const std::function<bool()>& done, double seconds = 5.0) {
        const double deadline = clock.now() + seconds;
        while (!done()) {
            if (clock.now() >= deadline) return false;
            con.wait(std::min(deadline, clock.now() + 0.05));
        }
        return true;
    }
};

}  // namespace nimbrel::testing
