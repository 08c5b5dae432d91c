#pragma once
/// The platform primitives of the console toolkit: the clock, the keyboard
/// and the display (the presenter that mirrors the screen model on a
/// terminal). Three sets implement them: the terminal one, the headless one
/// (cron, pipes: screen in memory, keyboard empty) and, in tests, a scripted
/// one with queued keys and a virtual clock.
///
/// Nothing busy-waits: every wait of the program ends in Clock::wait, which
/// sleeps until a deadline or until one of the sources it is given has input
/// (the keyboard, the serial port).
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nimbrel {

class Screen;

/// A position on the terminal (row, column from 1), as it reports it.
struct TerminalPosition {
    int row = 1;
    int col = 1;
    bool operator==(const TerminalPosition&) const = default;
};

inline constexpr double kNever = std::numeric_limits<double>::infinity();

/// Something a wait can wake on: a descriptor that becomes readable, or (for
/// in-process peers such as the simulator and scripted keys) the program time
/// at which it will have input.
struct WaitSource {
    int fd = -1;
    short events = 0x001;   // POLLIN
    double ready_at = kNever;
};

/// Real date and time of day, for ERROR.LOG.
struct WallTime {
    int year = 1996, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

/// Program time in seconds from one monotonic clock. The real clock is scaled
/// by NIMBREL_TIME_SCALE (0.01 makes every wait a hundred times shorter).
class Clock {
public:
    virtual ~Clock() = default;
    /// Seconds since the program started, scaled; never goes back.
    virtual double now() const = 0;
    /// The real wall-clock date and time.
    virtual WallTime wall() const = 0;
    /// Sleeps until now() >= until or a source has input (or a signal came).
    virtual void wait(double until, std::span<const WaitSource> sources) = 0;
};

/// PC BIOS tick rate: the tick counter advances about 18.2 times a second.
inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

/// PC key codes: 1-255 characters, 256 + scan code for other keys.
namespace key {
inline constexpr int kBackspace = 8, kEnter = 13, kEsc = 27;
inline constexpr int kF1 = 315, kF2 = 316, kF3 = 317, kF4 = 318, kF5 = 319, kF6 = 320, kF7 = 321, kF8 = 322,
                     kF9 = 323, kF10 = 324;
inline constexpr int kHome = 327, kUp = 328, kPgUp = 329, kLeft = 331, kRight = 333, kEnd = 335, kDown = 336,
                     kPgDn = 337, kIns = 338, kDel = 339;
inline constexpr int kCtrlF10 = 359;
}   // namespace key

class Keyboard {
public:
    virtual ~Keyboard() = default;
    /// The next key's code without taking it, or 0 when none waits. Never blocks.
    virtual int peek() = 0;
    /// Takes the key that peek() showed (peek() must have given non-zero).
    virtual void take() = 0;
    /// What a wait should wake on for a key.
    virtual WaitSource source() const = 0;
};

/// Input that must be drained while the program waits, so that nothing is
/// lost however long a wait lasts (a serial port's receive buffer).
class Pump {
public:
    virtual ~Pump() = default;
    virtual WaitSource source() const = 0;
    /// Takes whatever input is ready, without blocking.
    virtual void pump() = 0;
};

/// Shows the screen model to a person. Called when the program waits or reads
/// a key, never byte by byte.
class Display {
public:
    virtual ~Display() = default;
    /// Brings the display up to date with the screen (line output, bells,
    /// changed cells, cursor).
    virtual void present(Screen& screen) = 0;
    /// Puts the terminal back as it was; the last screen stays visible and the
    /// terminal's cursor is left where the program's is. Idempotent.
    virtual void restore(Screen& screen) = 0;
    /// True when no person watches (not a terminal).
    virtual bool headless() const = 0;

    /// Hands the terminal to another program (the sysop's shell): the screen
    /// presented, colours reset, the cursor shown where the program's is, the
    /// tty's settings back as the program found them. Presents do nothing
    /// until resume(). Nothing to do where no terminal is used.
    virtual void suspend(Screen& screen) { present(screen); }
    /// Takes the terminal again after suspend(): the program's modes back and
    /// the whole screen redrawn at the next present. Gives where the other
    /// program left the terminal's cursor, when the terminal tells it.
    virtual std::optional<TerminalPosition> resume(Screen& screen) {
        (void)screen;
        return std::nullopt;
    }
    /// Hands the terminal to the shell before the process stops (job
    /// control): as suspend(), the cursor left where the shell's lines do
    /// not cover the screen.
    virtual void stopping(Screen& screen) { suspend(screen); }
    /// After the process was stopped and continued (job control): the
    /// program's modes back, whatever the shell left, and the whole screen
    /// redrawn at the next present. Unlike resume() it never takes the
    /// terminal's foreground: continued in the background, the process stops
    /// (SIGTTOU) as it sets the modes, until the shell gives it the terminal.
    virtual void continued(Screen& screen) { (void)screen; }
};

/// Stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT): the handlers only record
/// the signal; the program acts on it when a wait returns. SIGPIPE and SIGXFSZ
/// are ignored, so a write to a closed socket or past the file-size limit
/// fails with an error instead.
void install_stop_signals();
/// The stop signal received, or 0.
int stop_signal();
/// Records sig as received (the handler, and tests).
void raise_stop_signal(int sig);
/// The signal mask to wait with: the stop signals unblocked (they are blocked
/// everywhere else once install_stop_signals() has run).
const void* stop_signal_wait_mask();   // a const sigset_t*, or nullptr before install

/// Job control: SIGTSTP (Ctrl-Z, kill -TSTP) and SIGCONT are recorded by
/// their handlers, blocked outside the waits like the stop signals, and a
/// wait returns on them; the console acts on them there (console.h). After
/// install_stop_signals(), by a program whose waits are the console's; a
/// program that never takes the flags leaves them at their default actions.
void install_job_control_signals();
bool job_signal_pending();
/// True once for each SIGTSTP: the program should stop for the shell.
bool take_suspend_request();
/// True once for each SIGCONT: the process was continued (after a stop of
/// its own or a SIGSTOP), and what the shell did to the terminal is unknown.
bool take_continued();
/// Stops the process as SIGTSTP without a handler would; returns when it is
/// continued (that SIGCONT taken along).
void stop_this_process();

/// Terminal resizes (SIGWINCH): the handler only records one, a wait returns
/// on it, and the next present redraws the screen for the new size. SIGWINCH
/// is blocked outside the waits, so one cannot slip in before a sleep.
void install_resize_signal();
/// True when the terminal was resized since the last clear_resize().
bool resize_pending();
void clear_resize();

}   // namespace nimbrel
