#pragma once
/// The clock, keyboard and display of this process: the terminal ones when
/// stdin and stdout are both the controlling terminal of a foreground job and
/// TERM names a usable terminal, the headless ones otherwise (cron, pipes,
/// CI, a background job). main makes one, builds the Console on it, and calls
/// display().restore() on every way out; the destructor puts the tty's modes
/// back as a last resort.
#include <memory>
#include <string>

#include "console/headless.h"
#include "console/real_clock.h"
#include "console/terminal.h"

namespace nimbrel {

struct HostPlatform {
    /// Looks at stdin, stdout and TERM and sets the terminal up (raw mode,
    /// keypad mode) when one is used.
    static HostPlatform detect();

    Clock& clock() { return *clock_; }
    Keyboard& keyboard() { return *keyboard_; }
    Display& display() { return *display_; }
    bool headless() const { return terminal_ == nullptr; }
    /// The terminal presenter, or null when headless.
    const TerminalDisplay* terminal() const { return terminal_; }
    /// A line for stderr after the terminal is restored, or empty: says once
    /// that the terminal was too small to show the whole screen, and how
    /// small it was (its least rows and columns).
    std::string exit_note() const;

    std::unique_ptr<RealClock> clock_;
    std::unique_ptr<TerminalModes> modes_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Display> display_;
    TerminalDisplay* terminal_ = nullptr;
};

/// True when TERM names a terminal the presenter can draw on (set, not
/// "dumb"); its terminfo entry is optional.
bool usable_term(const char* term);

}   // namespace nimbrel
