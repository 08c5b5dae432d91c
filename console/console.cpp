#include "console/console.h"

#include <cmath>
#include <csignal>
#include <cstring>

#include "console/errors.h"

namespace nimbrel {

void Console::wait(double until) { wait(until, {}); }

void Console::follow_job_control() {
    if (take_suspend_request()) {
        display.stopping(screen);   // the terminal as the program found it
        stop_this_process();        // the shell's until continued
        display.continued(screen);
    }
    if (take_continued()) display.continued(screen);   // a SIGSTOP's end
}

void Console::wait(double until, std::span<const WaitSource> extra) {
    if (int sig = stop_signal()) {
        report(std::string{"stopped by signal "} + sigabbrev_np(sig));
        throw ProgramEnd{};
    }
    follow_job_control();
    clear_resize();   // this present redraws for the terminal's new size
    display.present(screen);
    // The keyboard, every pump and every extra source: none is left out.
    wait_sources_.clear();
    wait_sources_.push_back(keyboard.source());
    for (Pump* p : pumps_) wait_sources_.push_back(p->source());
    wait_sources_.insert(wait_sources_.end(), extra.begin(), extra.end());
    clock.wait(until, wait_sources_);
    for (Pump* p : pumps_) p->pump();
    if (int sig = stop_signal()) {
        report(std::string{"stopped by signal "} + sigabbrev_np(sig));
        throw ProgramEnd{};
    }
}

void GapPuts(Console& con, std::string_view text) { con.renderer.feed(text); }

void Print(Console& con, std::string_view text) { con.screen.print(text); }

void PrintLine(Console& con, std::string_view text) {
    con.screen.print(text);
    con.screen.print("\r\n");
}

void SetColor(Console& con, int foreground, int background) {
    con.screen.set_attr(attr_of(foreground, background));
}

namespace {
long long tick_at(double t) { return static_cast<long long>(std::floor(t * kTicksPerSecond)); }
}   // namespace

void WaitTicks(Console& con, unsigned count) {
    // Only the low 16 bits count, so 65536 becomes 0 and returns at once.
    count &= 0xFFFF;
    if (count == 0) return;
    const long long target = tick_at(con.clock.now()) + count;
    // Slightly past the tick boundary, so rounding cannot leave tick_at one short at the deadline.
    // From tick 100 a count of 18 gives target 118; the loop repeats because wait may return
    // early.
    const double deadline = (static_cast<double>(target) + 1e-6) / kTicksPerSecond;
    while (tick_at(con.clock.now()) < target) con.wait(deadline);
}

void Delay(Console& con, int seconds) {
    if (seconds <= 0) return;
    WaitTicks(con, static_cast<unsigned>(seconds * 18) & 0xFFFF);
}

int KeyWaiting(Console& con) {
    con.display.present(con.screen);
    return con.keyboard.peek();
}

int TakeKey(Console& con) {
    int k = KeyWaiting(con);
    if (k != 0) con.keyboard.take();
    return k;
}

int ReadKey(Console& con) {
    for (;;) {
        if (int k = TakeKey(con)) return k;
        con.wait(kNever);
    }
}

void ClearScreen(Console& con) {
    con.screen.clear_rows(1, 23);
    con.screen.set_cursor(1, 1);
}

void ClearWholeScreen(Console& con) {
    Cursor keep = con.screen.cursor();
    con.screen.clear_rows(1, 25);
    con.screen.set_cursor(keep.row, keep.col);
    con.screen.show_cursor_home();
}

}   // namespace nimbrel
