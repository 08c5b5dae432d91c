#pragma once
/// The console toolkit of one run: the screen model, the renderer's state and
/// the platform it is shown on, with the routines every screen of the program
/// is written with. State lives here, not in globals, so a test can make a
/// fresh console for each case.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/ansi_renderer.h"
#include "console/platform.h"
#include "console/reporter.h"
#include "console/screen.h"

namespace nimbrel {

/// The line end of every multi-line screen text: CR LF. (The error trap
/// writes its own texts with LF CR, control/error_trap.cpp.)
inline constexpr std::string_view kLineEnd = "\r\n";

class Console final : public Reporter, public Waiter {
public:
    Console(Clock& c, Keyboard& k, Display& d) : clock{c}, keyboard{k}, display{d} {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Clock& clock;
    Keyboard& keyboard;
    Display& display;
    /// What every screen of the program is drawn on, and the renderer that
    /// draws ANSI text on it (GapPuts).
    Screen screen;
    AnsiRenderer renderer{screen};

    /// Input drained during every wait: the open serial port, from its
    /// opening to its close.
    void add_pump(Pump& pump) { pumps_.push_back(&pump); }
    void remove_pump(Pump& pump) { std::erase(pumps_, &pump); }
    std::span<Pump* const> pumps() const { return pumps_; }

    /// Adds a line for stderr, written in a terminal and headless alike.
    void report(std::string line) override { diagnostics_.push_back(std::move(line)); }
    /// The lines for stderr so far, in the order they were reported.
    const std::vector<std::string>& diagnostics() const { return diagnostics_; }
    /// Hands the lines over and starts a new list: main writes them to
    /// stderr once the terminal is restored.
    std::vector<std::string> take_diagnostics() { return std::exchange(diagnostics_, {}); }

    /// Presents the screen, then sleeps until program time `until` or until
    /// a key or pumped input arrives; pumps drain afterwards. May return early
    /// (a signal); a job control stop is served at the next wait.
    void wait(double until);
    /// The same, also waking on extra sources (a port that will take more output).
    void wait(double until, std::span<const WaitSource> extra) override;
    double now() const override { return clock.now(); }

private:
    /// Ctrl-Z (SIGTSTP): the terminal handed back as the program found it,
    /// the process stopped, and once continued the terminal taken back and
    /// redrawn; a continue after a SIGSTOP takes it back as well.
    void follow_job_control();

    std::vector<Pump*> pumps_;
    std::vector<std::string> diagnostics_;
    std::vector<WaitSource> wait_sources_;   // one wait's sources, reused
};

// ---- colour-code output -------------------------------------------------------

/// Draws text holding ANSI sequences through the renderer.
void GapPuts(Console& con, std::string_view text);
/// Translates the colour codes of text in place (centring, line breaks, the
/// thirty codes) and draws it; flag 1 adds one line break.
void ShowText(Console& con, std::string& text, int flag);
/// ShowText of a copy.
void ShowText(Console& con, std::string_view text, int flag);
/// The translation alone, as ShowText leaves its text.
std::string TranslateColorCodes(std::string_view text);
/// Writes a ready-made ANSI sequence through the renderer.
void AnsiOut(Console& con, std::string_view sequence);
/// Writes CR LF count times (at least once), counting count down to 0.
void NewLines(Console& con, int& count);
/// The same for a count that is not to be counted down (a literal). Taken as
/// a const reference so that a call with an int variable is not ambiguous.
void NewLines(Console& con, const int& count);

// ---- plain output ---------------------------------------------------------------

/// Plain console output at the cursor (CR, LF, BEL handled; no colour codes).
void Print(Console& con, std::string_view text);
/// Plain output followed by CR LF ("print a text").
void PrintLine(Console& con, std::string_view text);
/// Sets the console attribute from a foreground (0-15, +16 blinking) and a
/// background (0-7); the renderer's own colours are not changed.
void SetColor(Console& con, int foreground, int background);

// ---- small utilities ----------------------------------------------------------

/// Returns after count changes of the tick counter (about 18.2 a second).
void WaitTicks(Console& con, unsigned count);
/// Waits seconds * 18 ticks.
void Delay(Console& con, int seconds);
/// Waits for a key and takes it: 1-255, or 256 + scan code.
int ReadKey(Console& con);
/// The waiting key's code without taking it, or 0. Never blocks.
int KeyWaiting(Console& con);
/// Takes a key without waiting: its code, or 0 when none waits.
int TakeKey(Console& con);
/// Rows 1-23 blank with attribute 07, cursor to row 1, column 1.
void ClearScreen(Console& con);
/// Rows 1-25 blank; the cursor shows at row 1, column 1 while the next output
/// still goes to the old position.
void ClearWholeScreen(Console& con);

/// Replaces every non-overlapping occurrence of find, left to right, in one
/// pass; changed -1 when anything was replaced; failed -1 when find is empty.
void ReplaceString(std::string& text, std::string_view find, std::string_view replacement, int& changed,
                   int& failed);
/// ReplaceString without the flags; true when anything was replaced.
bool ReplaceString(std::string& text, std::string_view find, std::string_view replacement);
/// piece count times over (nothing when count is 0 or less).
std::string repeat(std::string_view piece, int count);
/// Capitalises each word (letters after a letter or digit go lower case).
void ProperCase(std::string& text);
/// ProperCase, then the roman numerals II, III and IV of a name with two blanks.
void ProperName(std::string& text);

// ---- wait notice ------------------------------------------------------------------

/// Clears rows 1-23 and draws the "One moment, please..." box.
void PleaseWait(Console& con);

}   // namespace nimbrel
