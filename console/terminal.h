#pragma once
/// The terminal platform: the keyboard read from a raw-mode tty and a small
/// ANSI presenter that mirrors the 80 x 25 screen model on it (not a curses
/// screen: what the program leaves on the screen stays on the terminal).
///
/// Principles of operation:
/// - TerminalModes owns the tty's modes: raw input (no echo, no line editing,
///   no CR/LF translation, no output processing), Ctrl-C still raising SIGINT
///   so that it ends the run through the stop-signal path, Ctrl-Z raising
///   SIGTSTP (the console hands the terminal back before the process stops,
///   and takes it again once continued), Ctrl-backslash delivered as a key (a
///   core dump would leave the tty raw), and the keypad-transmit mode of
///   terminfo (smkx) switched on. leave() puts everything back; it is
///   idempotent and runs at the latest in the destructor.
/// - The keyboard never sets O_NONBLOCK (stdin and stdout usually share one
///   open file, and the shell would inherit the flag): it polls with a zero
///   timeout and reads only what is there.
/// - The presenter writes line-mode output as ordinary text at the terminal's
///   own cursor. From the first screen operation on it draws the model at the
///   terminal's top-left corner: a full redraw first, then only the cells that
///   differ from the last presented grid, SGR only where the attribute
///   changes, then the cursor. Each present is one buffer and one write loop.
/// - A terminal smaller than 80 x 25 shows what fits; while it is, its first
///   row says so in place of the screen's (the screen model is unchanged),
///   so that a sysop whose prompt is cut off knows why.
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/platform.h"
#include "console/screen.h"

namespace nimbrel {

/// What terminfo says about the terminal: the key sequences (as PC codes)
/// and the keypad-transmit strings. Empty when the terminal is unknown.
struct TerminalCaps {
    bool known = false;
    std::vector<KeySequence> keys;
    std::string keypad_on;    // smkx
    std::string keypad_off;   // rmkx
};

/// Reads the terminfo entry of term (nullptr: $TERM). kf1-kf10, khome, kcuu1,
/// kpp, kcub1, kcuf1, kend, kcud1, knp, kich1, kdch1 give their keys; kf11 and
/// kf12 F11 and F12; kf34 is Ctrl+F10 (the xterm family's numbering), used only
/// for a sequence the built-in forms do not know, since rxvt numbers its
/// function keys differently.
TerminalCaps load_terminal_caps(const char* term = nullptr);

/// Line output as a person should read it: CR, LF and BEL stay controls (they
/// are what plain output moves the cursor and rings with); every other byte
/// is its glyph in UTF-8, as on the screen, so that no byte of the program's
/// data can reach the terminal as a control sequence.
std::string line_text_to_utf8(std::string_view cp437_text);

struct TerminalSize {
    int rows = kRows;
    int cols = kCols;
    bool operator==(const TerminalSize&) const = default;
};

class TerminalModes {
public:
    TerminalModes(int in_fd, int out_fd, std::string keypad_on, std::string keypad_off)
        : in_fd_{in_fd},
          out_fd_{out_fd},
          keypad_on_{std::move(keypad_on)},
          keypad_off_{std::move(keypad_off)} {}
    TerminalModes(const TerminalModes&) = delete;
    TerminalModes& operator=(const TerminalModes&) = delete;
    ~TerminalModes() { leave(); }

    /// Saves the tty's settings, switches to raw input and keypad-transmit
    /// mode. False when in_fd is not a terminal.
    bool enter();
    /// Keypad mode off and the saved settings back. Idempotent.
    void leave();
    /// After leave() for another program: the terminal's foreground taken
    /// back if that program kept it, then raw input and keypad mode again,
    /// from the settings saved by enter() (whatever the other program left).
    bool resume();
    /// Raw input and keypad mode again from the saved settings, whatever
    /// the terminal's modes are now, without taking its foreground: in the
    /// background this stops the process (SIGTTOU) until it is in front.
    bool reapply();
    bool active() const { return active_; }

private:
    bool apply_raw();

    int in_fd_;
    int out_fd_;
    std::string keypad_on_, keypad_off_;
    termios saved_{};
    bool saved_once_ = false;
    bool active_ = false;
};

class TerminalKeyboard final : public Keyboard {
public:
    /// esc_timeout: real seconds to wait for the rest of a sequence after a
    /// byte that may begin one (a lone ESC is Esc once it has passed).
    /// Keys read ahead at most. While that many wait, the rest stays in the
    /// terminal's own input buffer (none is dropped) and waits do not wake on it.
    static constexpr std::size_t kMaxQueued = 256;

    explicit TerminalKeyboard(int in_fd, KeyDecoder decoder = KeyDecoder{}, double esc_timeout = 0.025)
        : in_fd_{in_fd}, decoder_{std::move(decoder)}, esc_timeout_{esc_timeout} {}

    int peek() override;
    void take() override;
    /// The input fd; none once it has reached its end (a hung-up terminal)
    /// or while the queue is full, so that a wait does not wake for ever on it. Reads what input is there
    /// first (into the queue of keys), so that a key typed during a wait that
    /// goes on (Delay) does not keep the fd readable and the wait spinning.
    WaitSource source() const override;
    bool closed() const { return closed_; }
    /// Reads the answer to a cursor position report (ESC [ row ; col R) for
    /// at most timeout real seconds. Keys typed before or after the answer
    /// are queued as usual; none is lost.
    std::optional<TerminalPosition> read_cursor_report(double timeout);

private:
    /// Reads what is there without waiting; true when bytes came.
    bool read_available() const;
    void fill();

    // Reading input is not a change a caller of source() can see.
    int in_fd_;
    mutable KeyDecoder decoder_;
    double esc_timeout_;
    mutable std::deque<int> keys_;
    mutable std::vector<int> decoded_;
    mutable double last_byte_at_ = 0;   // real monotonic seconds
    mutable bool closed_ = false;
};

class TerminalDisplay final : public Display {
public:
    /// out_fd: the terminal. modes: put back by restore() (may be null).
    /// fixed_size: the terminal's size for tests; otherwise asked of out_fd
    /// at every present, so that a resize redraws the screen.
    explicit TerminalDisplay(int out_fd, TerminalModes* modes = nullptr,
                             std::optional<TerminalSize> fixed_size = std::nullopt)
        : out_fd_{out_fd}, modes_{modes}, fixed_size_{fixed_size} {}

    void present(Screen& screen) override;
    /// A final present, colours reset, the cursor shown, keypad mode off and
    /// the tty's settings back. In screen mode the cursor is left in column 1
    /// of the lower of the program's cursor row and the row below the lowest
    /// row that shows anything (a glyph, or a colour other than black), so
    /// that a diagnostic or the shell prompt starts below the final screen;
    /// below row 25 (or the terminal's last row) the terminal scrolls once.
    /// Idempotent; presents after it do nothing.
    void restore(Screen& screen) override;
    bool headless() const override { return false; }
    /// Presents, resets the colours, shows the cursor where the program's is
    /// and puts the tty's settings back; presents wait for resume().
    void suspend(Screen& screen) override;
    /// The modes back, a whole redraw at the next present, and the cursor
    /// position the terminal reports within half a second (through the
    /// keyboard given to use_keyboard(); none without one).
    std::optional<TerminalPosition> resume(Screen& screen) override;
    /// As restore(), the cursor left below the screen for the shell's lines,
    /// until continued().
    void stopping(Screen& screen) override;
    /// The modes again (TerminalModes::reapply) and a whole redraw at the
    /// next present.
    void continued(Screen& screen) override;
    /// The keyboard that reads the terminal's answers.
    void use_keyboard(TerminalKeyboard* keyboard) { keyboard_ = keyboard; }
    /// Real seconds resume() waits for the cursor position report.
    static constexpr double kReportTimeout = 0.5;

    /// The least rows and the least columns the terminal had at the presents
    /// where it was smaller than 80 x 25 (part of the screen not shown);
    /// none when it never was.
    std::optional<TerminalSize> smallest() const { return smallest_; }
    /// The terminal's size at the last present.
    TerminalSize size() const { return size_; }
    /// What the first row says while the terminal is smaller than 80 x 25.
    static std::string small_notice(TerminalSize size);

private:
    bool small() const { return size_.rows < kRows || size_.cols < kCols; }
    /// Row 1 of the terminal, as far as it is wide: the small terminal's
    /// notice, or the screen's first row.
    void draw_first_row(const Screen& screen, bool notice);
    TerminalSize query_size() const;
    void move_to(int row, int col);
    void set_attr(Attr a);
    void set_cursor_visible(bool visible);
    void draw(const Screen& screen, bool full);
    /// A last present, colours reset, the cursor shown (below the screen, or
    /// where the program's is), the tty's modes given back.
    void hand_back(Screen& screen, bool below);
    /// Nothing the terminal shows is known: the next present redraws it all.
    void forget_what_is_shown();

    int out_fd_;
    TerminalModes* modes_;
    TerminalKeyboard* keyboard_ = nullptr;
    std::optional<TerminalSize> fixed_size_;
    TerminalSize size_{};
    std::string out_;
    Grid shown_{};                    // what the terminal shows since the last present
    bool screen_mode_ = false;        // the first full redraw has been made
    std::optional<Attr> sgr_;         // the terminal's attribute; none: unknown
    std::optional<bool> cursor_on_;   // the terminal cursor's visibility; none: unknown
    int row_ = 0, col_ = 0;           // the terminal cursor; 0: unknown
    std::optional<TerminalSize> smallest_;
    bool restored_ = false;
    bool suspended_ = false;
    bool redraw_ = false;   // the next present draws everything
};

}   // namespace nimbrel
