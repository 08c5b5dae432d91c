#include "console/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "console/cp437.h"
#include "console/crash.h"
#include "console/fd_io.h"

namespace nimbrel {

namespace {

double monotonic_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void append_number(std::string& out, int n) {
    char buf[12];
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

int fg_code(int fg) { return fg < 8 ? 30 + kPcAnsiColour[fg] : 90 + kPcAnsiColour[fg - 8]; }

// The small terminal's notice: bright white on red.
constexpr Attr kNoticeAttr{0x4F};

bool blank(const Cell& c) { return c.ch == ' ' || c.ch == 0; }
// A cell that shows nothing: a blank glyph on black.
bool empty_cell(const Cell& c) { return blank(c) && c.attr.bg() == 0; }

void arm_crash_restore(int in_fd, int out_fd, const termios& saved, const std::string& keypad_off) {
    std::string bytes = "\x1b[0m\x1b[?25h" + keypad_off + "\r\n";
    if (bytes.size() > 96) bytes = "\x1b[0m\x1b[?25h\r\n";
    crash_restores_terminal(in_fd, out_fd, saved, bytes);
}

}   // namespace

std::string line_text_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (unsigned char b : text) {
        if (b == '\r' || b == '\n' || b == '\a')
            out += static_cast<char>(b);
        else
            cp437::append_glyph(out, b);
    }
    return out;
}

// ---- modes --------------------------------------------------------------------

bool TerminalModes::enter() {
    if (active_) return true;
    if (tcgetattr(in_fd_, &saved_) != 0) return false;
    saved_once_ = true;
    return apply_raw();
}

bool TerminalModes::resume() {
    if (active_) return true;
    if (!saved_once_) return enter();
    // A shell that ended without giving the terminal back would leave this
    // process in the background, where tcsetattr stops it (SIGTTOU).
    if (tcgetpgrp(in_fd_) != getpgrp()) {
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGTTOU, &ignore, &old);
        tcsetpgrp(in_fd_, getpgrp());
        sigaction(SIGTTOU, &old, nullptr);
    }
    return apply_raw();
}

bool TerminalModes::reapply() { return saved_once_ && apply_raw(); }

bool TerminalModes::apply_raw() {
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Output exactly as written: the presenter positions everything itself,
    // and line output already ends its lines in CR LF.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    // ISIG stays on: Ctrl-C is SIGINT, which ends the run cleanly.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;   // a core dump would leave the tty raw
    arm_crash_restore(in_fd_, out_fd_, saved_, keypad_off_);
    if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) {   // keys typed ahead are kept
        forget_crash_terminal();
        return false;
    }
    active_ = true;
    if (!keypad_on_.empty()) write_all(out_fd_, keypad_on_);
    return true;
}

void TerminalModes::leave() {
    if (!active_) return;
    active_ = false;
    forget_crash_terminal();
    if (!keypad_off_.empty()) write_all(out_fd_, keypad_off_);
    tcsetattr(in_fd_, TCSADRAIN, &saved_);
}

// ---- keyboard -------------------------------------------------------------------

bool TerminalKeyboard::read_available() const {
    bool got = false;
    while (!closed_ && keys_.size() < kMaxQueued) {
        pollfd p{in_fd_, POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (p.revents & POLLNVAL) {
            closed_ = true;
            break;
        }
        char buf[256];
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {   // end of input or a hung-up terminal
            closed_ = true;
            break;
        }
        decoder_.feed({buf, static_cast<std::size_t>(n)}, decoded_);
        keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
        decoded_.clear();
        last_byte_at_ = monotonic_seconds();
        got = true;
        if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
    return got;
}

void TerminalKeyboard::fill() {
    read_available();
    // A byte that may begin a sequence: wait a moment for the rest, as long
    // as no complete key is there to be given first.
    while (keys_.empty() && decoder_.pending()) {
        double left = last_byte_at_ + esc_timeout_ - monotonic_seconds();
        if (left <= 0 || closed_) {
            decoder_.flush(decoded_);
            keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
            decoded_.clear();
            break;
        }
        pollfd p{in_fd_, POLLIN, 0};
        const auto ns = static_cast<long long>(left * 1e9) + 1;
        timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        int r = ::ppoll(&p, 1, &t, nullptr);
        if (r > 0)
            read_available();
        else if (r < 0 && errno != EINTR)
            closed_ = true;
    }
}

int TerminalKeyboard::peek() {
    if (keys_.empty()) fill();
    return keys_.empty() ? 0 : keys_.front();
}

void TerminalKeyboard::take() {
    if (!keys_.empty()) keys_.pop_front();
}

WaitSource TerminalKeyboard::source() const {
    read_available();
    WaitSource s;
    if (!closed_ && keys_.size() < kMaxQueued) s.fd = in_fd_;
    return s;
}

namespace {
/// Finds a cursor position report (ESC [ digits ; digits R) in bytes: its
/// start and length, and the position it gives.
bool find_cursor_report(const std::string& bytes, std::size_t& start, std::size_t& length,
                        TerminalPosition& at) {
    for (std::size_t i = bytes.find('\x1b'); i != std::string::npos; i = bytes.find('\x1b', i + 1)) {
        std::size_t j = i + 1;
        if (j >= bytes.size() || bytes[j] != '[') continue;
        int numbers[2] = {0, 0};
        bool ok = true;
        for (int n = 0; n < 2 && ok; ++n) {
            const std::size_t first = ++j;
            while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9' && j - first < 5)
                numbers[n] = numbers[n] * 10 + (bytes[j++] - '0');
            ok = j > first && j < bytes.size() && bytes[j] == (n == 0 ? ';' : 'R');
        }
        if (!ok) continue;
        start = i;
        length = j + 1 - i;
        at = TerminalPosition{numbers[0], numbers[1]};
        return true;
    }
    return false;
}
}   // namespace

std::optional<TerminalPosition> TerminalKeyboard::read_cursor_report(double timeout) {
    std::string got;
    std::optional<TerminalPosition> report;
    const double end = monotonic_seconds() + timeout;
    while (!closed_) {
        std::size_t start = 0, length = 0;
        TerminalPosition at;
        if (find_cursor_report(got, start, length, at)) {
            got.erase(start, length);
            report = at;
            break;
        }
        const double left = end - monotonic_seconds();
        if (left <= 0) break;
        pollfd p{in_fd_, POLLIN, 0};
        const auto ns = static_cast<long long>(left * 1e9) + 1;
        timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        int r = ::ppoll(&p, 1, &t, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p.revents & POLLNVAL)) {
            closed_ = true;
            break;
        }
        if (r == 0) continue;
        char buf[256];
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            closed_ = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    // What came besides the answer are keys, in the order typed.
    if (!got.empty()) {
        decoder_.feed(got, decoded_);
        last_byte_at_ = monotonic_seconds();
        keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
        decoded_.clear();
    }
    return report;
}

// ---- presenter ------------------------------------------------------------------

TerminalSize TerminalDisplay::query_size() const {
    if (fixed_size_) return *fixed_size_;
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return TerminalSize{ws.ws_row, ws.ws_col};
    return TerminalSize{};   // unknown: taken as 80 x 25
}

void TerminalDisplay::move_to(int row, int col) {
    if (row == row_ && col == col_) return;
    out_ += "\x1b[";
    append_number(out_, row);
    out_ += ';';
    append_number(out_, col);
    out_ += 'H';
    row_ = row;
    col_ = col;
}

void TerminalDisplay::set_attr(Attr a) {
    if (sgr_ == a) return;
    out_ += "\x1b[";
    if (!sgr_) {
        out_ += "0;";
        append_number(out_, fg_code(a.fg()));
        out_ += ';';
        append_number(out_, 40 + kPcAnsiColour[a.bg()]);
        if (a.blink()) out_ += ";5";
    } else {
        const char* sep = "";
        if (a.fg() != sgr_->fg()) {
            append_number(out_, fg_code(a.fg()));
            sep = ";";
        }
        if (a.bg() != sgr_->bg()) {
            out_ += sep;
            append_number(out_, 40 + kPcAnsiColour[a.bg()]);
            sep = ";";
        }
        if (a.blink() != sgr_->blink()) {
            out_ += sep;
            out_ += a.blink() ? "5" : "25";
        }
    }
    out_ += 'm';
    sgr_ = a;
}

void TerminalDisplay::set_cursor_visible(bool visible) {
    if (cursor_on_ == visible) return;
    out_ += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_on_ = visible;
}

std::string TerminalDisplay::small_notice(TerminalSize size) {
    return "Terminal " + std::to_string(size.cols) + " x " + std::to_string(size.rows) + ": make it " +
           std::to_string(kCols) + " x " + std::to_string(kRows) + " to see the whole screen";
}

void TerminalDisplay::draw_first_row(const Screen& screen, bool notice) {
    const int cols = std::min(kCols, size_.cols);
    std::string text = notice ? small_notice(size_) : std::string{};
    text.resize(static_cast<std::size_t>(cols), ' ');
    if (cursor_on_ != false) set_cursor_visible(false);
    move_to(1, 1);
    for (int c = 1; c <= cols; ++c) {
        const Cell cell =
            notice ? Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(c - 1)]), kNoticeAttr}
                   : screen.cell(1, c);
        set_attr(cell.attr);
        cp437::append_glyph(out_, cell.ch);
    }
    row_ = col_ = 0;   // after the last column the terminal's cursor may wait to wrap
}

void TerminalDisplay::draw(const Screen& screen, bool full) {
    const Grid& grid = screen.grid();
    const int rows = std::min(kRows, size_.rows);
    const int cols = std::min(kCols, size_.cols);
    // While the terminal is small its first row is the notice's, drawn whole
    // with every full redraw (each change of size is one).
    const int first = small() ? 2 : 1;
    if (full) {
        if (!screen_mode_) {
            // The first time, what the terminal showed (the shell's lines, the
            // start-up messages) is scrolled up into its history rather than
            // erased: line feeds on its bottom row.
            out_ += "\x1b[0m\x1b[";
            append_number(out_, size_.rows);
            out_ += ";1H";
            out_.append(static_cast<std::size_t>(std::min(size_.rows, 500)), '\n');
        }
        // The terminal's own cells around the 80 x 25 area are cleared in its
        // default colours.
        out_ += "\x1b[0m\x1b[H\x1b[2J";
        sgr_.reset();
        row_ = col_ = 1;
        if (small()) draw_first_row(screen, true);
    }
    for (int r = first; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            const std::size_t i = static_cast<std::size_t>((r - 1) * kCols + (c - 1));
            const Cell& cell = grid.cells[i];
            if (!full && cell == shown_.cells[i]) continue;
            if (cursor_on_ != false) set_cursor_visible(false);   // no cursor flicker while drawing
            move_to(r, c);
            set_attr(cell.attr);
            cp437::append_glyph(out_, cell.ch);
            // After the last column the terminal's cursor may wait to wrap.
            if (c >= size_.cols)
                row_ = col_ = 0;
            else
                ++col_;
        }
    }
}

void TerminalDisplay::present(Screen& screen) {
    if (restored_ || suspended_) return;
    out_.clear();
    std::string line = screen.take_line_output();
    int bells = screen.take_bells();
    if (!line.empty()) out_ += line_text_to_utf8(line);
    if (!screen.line_mode()) {
        TerminalSize now = query_size();
        bool full = !screen_mode_ || !(now == size_) || redraw_;
        redraw_ = false;
        size_ = now;
        if (small())
            smallest_ = TerminalSize{std::min(size_.rows, smallest_ ? smallest_->rows : kRows),
                                     std::min(size_.cols, smallest_ ? smallest_->cols : kCols)};
        draw(screen, full);
        screen_mode_ = true;
        shown_ = screen.grid();
    }
    // In line mode the bells are part of the line output already.
    if (!screen.line_mode())
        out_.append(static_cast<std::size_t>(std::min(bells, 3)),
                    '\a');   // a burst rings three times at most
    if (screen_mode_) {
        Cursor c = screen.shown_cursor();
        const bool inside = c.row <= size_.rows && c.col <= size_.cols && (c.row > 1 || !small());
        if (inside) move_to(c.row, c.col);
        set_cursor_visible(c.visible && inside);
    }
    if (!out_.empty()) write_all(out_fd_, out_);
}

void TerminalDisplay::hand_back(Screen& screen, bool below) {
    present(screen);
    out_.clear();
    if (screen_mode_) {
        if (small()) draw_first_row(screen, false);   // the program's screen, as it is
        out_ += "\x1b[0m";
        sgr_.reset();
        row_ = col_ = 0;   // placed explicitly, whatever was tracked
        if (below) {
            // Below both the program's cursor and everything the screen shows,
            // so that what is written after the program does not cover its screen.
            int lowest = 0;
            for (int r = kRows; r >= 1 && lowest == 0; --r)
                for (int col = 1; col <= kCols; ++col)
                    if (!empty_cell(screen.cell(r, col))) {
                        lowest = r;
                        break;
                    }
            const int target = std::max(screen.shown_cursor().row, lowest + 1);
            const int bottom = std::min(kRows, size_.rows);
            move_to(std::min(target, bottom), 1);
            if (target > bottom) out_ += "\r\n";   // the terminal scrolls once
        } else {
            const Cursor c = screen.shown_cursor();
            move_to(std::min(c.row, size_.rows), std::min(c.col, size_.cols));
        }
        out_ += "\x1b[?25h";
        cursor_on_ = true;
    } else if (!below) {
        out_ += "\x1b[0m\x1b[?25h";
        sgr_.reset();
        cursor_on_ = true;
    }
    if (!out_.empty()) write_all(out_fd_, out_);
    if (modes_) modes_->leave();
}

void TerminalDisplay::restore(Screen& screen) {
    if (restored_) return;
    hand_back(screen, true);
    restored_ = true;
}

void TerminalDisplay::suspend(Screen& screen) {
    if (restored_ || suspended_) return;
    hand_back(screen, false);
    suspended_ = true;
}

void TerminalDisplay::stopping(Screen& screen) {
    if (restored_ || suspended_) return;
    hand_back(screen, true);
    suspended_ = true;
}

void TerminalDisplay::forget_what_is_shown() {
    redraw_ = true;
    sgr_.reset();
    cursor_on_.reset();
    row_ = col_ = 0;
}

std::optional<TerminalPosition> TerminalDisplay::resume(Screen& screen) {
    (void)screen;
    if (restored_ || !suspended_) return std::nullopt;
    suspended_ = false;
    if (modes_) modes_->resume();
    forget_what_is_shown();   // the other program drew on the terminal
    if (keyboard_ == nullptr) return std::nullopt;
    write_all(out_fd_, "\x1b[6n");
    return keyboard_->read_cursor_report(kReportTimeout);
}

void TerminalDisplay::continued(Screen& screen) {
    (void)screen;
    if (restored_) return;
    suspended_ = false;
    if (modes_) modes_->reapply();
    forget_what_is_shown();   // the shell wrote its lines and prompt meanwhile
}

}   // namespace nimbrel
