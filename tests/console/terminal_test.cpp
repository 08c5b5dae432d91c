/*
 * Checks, byte for byte, what the console's display, keyboard and mode classes send to and read
 * from a terminal. Pipes and a pseudo-terminal stand in for the device, so the tests can capture
 * output and plant key bytes. Most display tests draw on a Screen, call present, suspend or
 * restore, then take the bytes from the pipe. Those bytes are either compared with a literal or
 * fed to a small terminal emulator whose cells are matched against the Screen. Each take empties
 * the pipe, so the order of present and take decides which output a check sees.
 */
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless.h"
#include "console/host_platform.h"
#include "console/screen.h"

namespace nimbrel {
namespace {

/// A pipe whose read end collects what a presenter writes.
struct Pipe {
    // Minus one marks an end that is not open, which the destructor skips.
    int fds[2] = {-1, -1};
    Pipe() {
        EXPECT_EQ(pipe(fds), 0);
        // With a non-blocking read end, reading an empty pipe returns -1 at once. Otherwise take()
        // would hang after the last byte, as the write end is still open in this process.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int in() const { return fds[1]; }
    int out() const { return fds[0]; }
    // Reads until the pipe is empty or at its end. The bytes are consumed, so a later call returns
    // just what was written in between.
    std::string take() {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
    // Writes in one call with no reader running, so the text has to fit in the pipe's buffer. The
    // write end is still blocking and a larger text would hang the test.
    void put(std::string_view s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    // Lets the reader see end of input once the buffered bytes are gone. Resetting the descriptor
    // keeps the destructor from closing it a second time.
    void close_writer() {
        close(fds[1]);
        fds[1] = -1;
    }
};

/// A pseudo-terminal: the program's side (slave) and the terminal's (master).
struct Pty {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    int slave = -1;
    // The order matters: the slave can be opened only after grantpt and unlockpt on the master.
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    Pty() {
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        for (int fd : {slave, master})
            if (fd >= 0) close(fd);
    }
    // A copy would close the same two descriptors again in its destructor.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

/// A minimal terminal that understands what the presenter sends (CUP, SGR,
/// ED 2, cursor visibility, UTF-8 glyphs), keeping the cells as CP437 with PC
/// attributes, so a test can compare it with the screen model.
class MiniTerminal {
public:
    MiniTerminal(int rows, int cols) : rows_{rows}, cols_{cols}, cells_(static_cast<std::size_t>(rows * cols)) {}

    // Applies the bytes to the cells one control, sequence or glyph at a time. An escape sequence
    // must be complete within one call, since no partial state is kept between calls. A failed
    // ASSERT ends only this call, and the test goes on with the cells as they are.
    void feed(std::string_view s) {
        for (std::size_t i = 0; i < s.size();) {
            auto b = static_cast<unsigned char>(s[i]);
            if (b == 0x1b) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[');
                // Parameters run up to the first byte in 0x40 to 0x7e, which is the final byte.
                // For "\x1b[5;10H" csi() gets "5;10" and 'H', and i moves just past the 'H'.
                std::size_t end = i + 2;
                while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7e)) ++end;
                ASSERT_LT(end, s.size());
                csi(s.substr(i + 2, end - i - 2), s[end]);
                i = end + 1;
            } else if (b == '\a') {
                ++bells;
                ++i;
            } else if (b == '\r') {
                col = 1;
                ++i;
            } else if (b == '\n') {
                // A line feed keeps the column and stops at the last row without scrolling the
                // cells. The 25 line feeds before a full redraw therefore leave the cells alone
                // here, and the erase that follows clears them.
                row = std::min(row + 1, rows_);
                ++i;
            } else {
                char32_t c = b;
                // The lead byte gives the length, and each following byte adds six bits. For E2 96
                // 91, n is 3 and c goes from 0x2 to 0x96 to 0x2591, the light shade that CP437 has
                // at 0xB0.
                std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                if (n > 1) c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
                for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                i += n;
                ASSERT_TRUE(row >= 1 && row <= rows_ && col >= 1 && col <= cols_) << row << "," << col;
                int code = cp437::from_unicode(c);
                // A negative code means the character has no CP437 equivalent, so the presenter
                // sent something the screen model could not have held.
                ASSERT_GE(code, 0);
                at(row, col) = Cell{static_cast<std::uint8_t>(code), attr};
                // There is no wrapping: after the last column the position stays put and another
                // glyph would overwrite that cell. Output that counts on automatic wrapping shows
                // up as a mismatch.
                if (col < cols_) ++col;
            }
        }
    }
    // Rows and columns count from 1, as in the cursor sequences. With 80 columns, at(2, 1) is
    // index 80.
    Cell& at(int r, int c) { return cells_[static_cast<std::size_t>((r - 1) * cols_ + (c - 1))]; }

    int row = 1, col = 1;
    bool cursor_visible = true;
    Attr attr{};
    int bells = 0;

private:
    // Parses the numbers between "[" and the final byte, then applies them. The list starts with
    // one 0, so a sequence without numbers still has p[0]: "\x1b[H" gives 0, which is raised to
    // row 1, column 1.
    void csi(std::string_view params, char final) {
        std::vector<int> p{0};
        bool priv = !params.empty() && params[0] == '?';
        for (char ch : params.substr(priv ? 1 : 0)) {
            if (ch == ';') p.push_back(0);
            else p.back() = p.back() * 10 + (ch - '0');
        }
        // ANSI has red in the lowest bit and blue in the highest, and PC attributes have them the
        // other way round. ANSI 1 (red) becomes 4 and 4 (blue) becomes 1, while green, 2, stays.
        static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};   // ANSI -> PC
        switch (final) {
        case 'H':
            row = std::max(1, p[0]);
            col = p.size() > 1 ? std::max(1, p[1]) : 1;
            break;
        case 'J':
            ASSERT_EQ(p[0], 2);
            // Erasing uses attribute 0x07 whatever colours are set, and does not move the cursor.
            std::fill(cells_.begin(), cells_.end(), Cell{' ', Attr{0x07}});
            break;
        case 'h': case 'l':
            ASSERT_TRUE(priv && p[0] == 25);
            cursor_visible = final == 'h';
            break;
        case 'm':
            // Each number changes only its own bits, so the order within a sequence builds up the
            // attribute. From 0x07, "93;44;5" gives 0x0E, then 0x1E, then 0x9E: bright yellow on
            // blue, blinking.
            for (int v : p) {
                int bits = attr.bits;
                if (v == 0) bits = 0x07;
                else if (v >= 30 && v <= 37) bits = (bits & 0xF0) | kPc[v - 30];
                else if (v >= 90 && v <= 97) bits = (bits & 0xF0) | (8 + kPc[v - 90]);
                else if (v >= 40 && v <= 47) bits = (bits & 0x8F) | (kPc[v - 40] << 4);
                else if (v == 5) bits |= 0x80;
                else if (v == 25) bits &= 0x7F;
                else ADD_FAILURE() << "SGR " << v;
                attr = Attr{static_cast<std::uint8_t>(bits)};
            }
            break;
        default:
            ADD_FAILURE() << "unexpected final " << final;
        }
    }
    int rows_, cols_;
    std::vector<Cell> cells_;
};

// A screen with colours, blinking, glyphs from the whole table and the cursor
// somewhere in the middle.
void paint(Screen& s) {
    s.clear_rows(1, 25);
    for (int r = 1; r <= kRows; ++r) {
        s.set_cursor(r, 1);
        for (int c = 1; c <= kCols; ++c) {
            // The sum runs from 8 at the top left to 255 at the last cell, so neighbouring cells
            // differ in attribute and the presenter has to send colour changes all along a row.
            s.set_attr(Attr{static_cast<std::uint8_t>((r * 7 + c) & 0xFF)});
            if (r == kRows && c == kCols) break;   // keep the screen from scrolling
            // The codes pass through all 256 values, byte 0 included: row 3, column 16 gives 256,
            // which is stored as 0.
            s.put(static_cast<std::uint8_t>((r * kCols + c) & 0xFF));
        }
    }
    s.set_cursor(12, 34);
}

// Compares the cells from first_row to rows and stops at the first difference. A later first_row
// leaves out a row the display has taken for its own notice.
void expect_same(MiniTerminal& t, const Screen& s, int rows, int cols, int first_row = 1) {
    for (int r = first_row; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const Cell& want = s.cell(r, c);
            Cell got = t.at(r, c);
            // The emulator receives a space for byte 0 and cannot tell the two apart. Just that
            // pair is treated as equal; another glyph there still fails, and so does a wrong
            // attribute.
            if (want.ch == 0) got.ch = got.ch == ' ' ? 0 : got.ch;   // byte 0 shows as a blank
            ASSERT_EQ(got, want) << "row " << r << " col " << c;
        }
}

TEST(TerminalDisplay, LineModeWritesPlainText) {
    Pipe p;
    // The default TerminalSize selects line mode, where text goes out in order without cursor
    // positions or colours.
    TerminalDisplay d{p.in(), nullptr, TerminalSize{}};
    Screen s;
    s.print("Caf\x82 ready\r\n\a");
    s.put(0xB0);
    // Byte 0x1b has to come out as the left arrow U+2190 and the tab, 0x09, as the circle U+25CB.
    // "[2J" is then plain text and clears nothing.
    s.print("\x1b[2J\t");
    d.present(s);
    // Other control bytes show as their glyphs, as on the screen: no data
    // reaches the terminal as a sequence.
    EXPECT_EQ(p.take(), "Caf\xc3\xa9 ready\r\n\a\xe2\x96\x91\xe2\x86\x90[2J\xe2\x97\x8b");
    d.present(s);
    EXPECT_EQ(p.take(), "");   // nothing new
}

TEST(TerminalDisplay, FullRedrawShowsTheModelExactly) {
    Pipe p;
    TerminalDisplay d{p.in(), nullptr, TerminalSize{kRows, kCols}};
    Screen s;
    s.print("before\r\n");
    paint(s);
    d.present(s);
    std::string out = p.take();
    // Line output first, the terminal's lines scrolled into its history, then
    // a cleared terminal.
    const std::string start = "before\r\n\x1b[0m\x1b[25;1H" + std::string(25, '\n') + "\x1b[0m\x1b[H\x1b[2J";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The cells that follow are checked through the emulator instead.
    ASSERT_EQ(out.rfind(start, 0), 0u);
    MiniTerminal t{kRows, kCols};
    t.feed(out);
    expect_same(t, s, kRows, kCols);
    EXPECT_EQ(t.row, 12);
    EXPECT_EQ(t.col, 34);
    EXPECT_TRUE(t.cursor_visible);
    EXPECT_EQ(d.smallest(), std::nullopt);
}

TEST(TerminalDisplay, OnlyChangedCellsAreSent) {
    Pipe p;
    TerminalDisplay d{p.in(), nullptr, TerminalSize{kRows, kCols}};
    Screen s;
    s.clear_rows(1, 25);
    s.set_cursor(1, 1);
    // The first present draws the whole screen. Its bytes are thrown away so that the checks below
    // see only the differences.
    d.present(s);
    p.take();

    s.set_cursor(5, 10);
    s.put('X');
    d.present(s);
    // The cursor is hidden while cells change. After the X the terminal's cursor is already at
    // column 11, where the model has it, so no second move is sent.
    EXPECT_EQ(p.take(), "\x1b[?25l\x1b[5;10HX\x1b[?25h");

    s.set_attr(Attr{0x9E});   // blinking bright yellow on blue
    s.put('Y');
    s.put('Z');
    s.set_attr(Attr{0x1E});
    s.set_cursor(7, 1);
    s.put('W');
    s.set_cursor_visible(false);
    d.present(s);
    // Y continues at column 11, so it needs no cursor move. From 0x9E to 0x1E only the blink bit
    // changes and "25" is enough. The cursor stays hidden at the end because the model hides it.
    EXPECT_EQ(p.take(), "\x1b[?25l\x1b[93;44;5mYZ\x1b[7;1H\x1b[25mW");

    d.present(s);
    EXPECT_EQ(p.take(), "") << "an unchanged screen sends nothing";

    s.print("\a");
    d.present(s);
    EXPECT_EQ(p.take(), "\a");
}

// A cell that keeps its character and takes a new attribute is a change
// too, from every attribute to every other.
TEST(TerminalDisplay, ColourAloneReachesTheTerminal) {
    Pipe p;
    TerminalDisplay d{p.in(), nullptr, TerminalSize{kRows, kCols}};
    Screen s;
    MiniTerminal t{kRows, kCols};
    s.clear_rows(1, 25);
    s.set_cursor(1, 1);
    d.present(s);
    t.feed(p.take());
    for (int from = 0; from < 256; ++from) {
        // Steps of 17 give 0x00, 0x11, up to 0xFF: 16 targets that cover each foreground and each
        // high nibble once. With 256 starting values that makes 4096 transitions.
        for (int to = 0; to < 256; to += 17) {
            s.set_attr(Attr{static_cast<std::uint8_t>(from)});
            s.set_cursor(4, 9);
            s.put('X');
            d.present(s);
            t.feed(p.take());
            s.set_attr(Attr{static_cast<std::uint8_t>(to)});
            s.set_cursor(4, 9);
            // The same character is written again, so the attribute is the only thing that can
            // tell the display to send this cell.
            s.put('X');
            d.present(s);
            t.feed(p.take());
            ASSERT_EQ(t.at(4, 9), (Cell{'X', Attr{static_cast<std::uint8_t>(to)}})) << from << " -> " << to;
        }
    }
}

TEST(TerminalDisplay, ChangesAfterRedrawKeepTheTerminalEqualToTheModel) {
    Pipe p;
    TerminalDisplay d{p.in(), nullptr, TerminalSize{kRows, kCols}};
    Screen s;
    MiniTerminal t{kRows, kCols};
    paint(s);
    d.present(s);
    t.feed(p.take());
    s.set_print_area(3, 20);
    s.set_attr(Attr{0x4F});
    s.set_cursor(20, 70);
    // These 41 characters start at column 70 of the print area's last row, where only 11 columns
    // are left, so the text runs over and moves rows that were already on the terminal.
    s.print("scrolled off the bottom of the print area\r\n");
    s.clear_rows(22, 23);
    d.present(s);
    std::string delta = p.take();
    t.feed(delta);
    // The emulator still holds the first redraw. A changed cell missing from the second output
    // would keep its old content and be found here.
    expect_same(t, s, kRows, kCols);
    EXPECT_EQ(t.row, s.cursor().row);
    EXPECT_EQ(t.col, s.cursor().col);
}

/// Row r of a MiniTerminal as text, cols wide.
std::string row_text(MiniTerminal& t, int r, int cols) {
    std::string text;
    for (int c = 1; c <= cols; ++c) text += static_cast<char>(t.at(r, c).ch);
    return text;
}

TEST(TerminalDisplay, SmallTerminalIsClippedAndItsFirstRowSaysSo) {
    Pipe p;
    TerminalDisplay d{p.in(), nullptr, TerminalSize{20, 60}};
    Screen s;
    paint(s);
    // A copy taken before the notice is drawn and before the Q, for the comparison further down.
    const Grid model = s.grid();
    s.set_cursor(22, 5);   // below the terminal: hidden there
    d.present(s);
    MiniTerminal t{20, 60};
    t.feed(p.take());      // fails on any write outside 20 x 60
    const std::string notice = "Terminal 60 x 20: make it 80 x 25 to see the whole screen";
    // The notice gives columns before rows, while TerminalSize has rows first. It is 57 characters
    // long, so three blanks must fill the row and cover what the model has there.
    EXPECT_EQ(row_text(t, 1, 60), notice + std::string(60 - notice.size(), ' '));
    EXPECT_EQ(t.at(1, 1).attr, Attr{0x4F});
    expect_same(t, s, 20, 60, 2);
    EXPECT_FALSE(t.cursor_visible);
    // The notice stays while the model's first row changes; the cursor is
    // not shown over it.
    s.set_cursor(1, 3);
    s.put('Q');
    d.present(s);
    t.feed(p.take());
    EXPECT_EQ(row_text(t, 1, 60).substr(0, notice.size()), notice);
    EXPECT_FALSE(t.cursor_visible);
    // The cells are indexed from 0, so row 1, column 3 is cells[2].
    EXPECT_EQ(s.grid().cells[2].ch, 'Q') << "the screen model keeps its own first row";
    EXPECT_NE(s.grid(), model);
    EXPECT_EQ(d.smallest(), (TerminalSize{20, 60}));
    EXPECT_EQ(d.size(), (TerminalSize{20, 60}));
    // At the end the terminal shows the program's final screen.
    d.restore(s);
    t.feed(p.take());
    expect_same(t, s, 1, 60);
}

TEST(TerminalDisplay, SmallestSizeIsTheLeastRowsAndColumnsSeen) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int master = pty.master;
    const int slave = pty.slave;
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode also turns off output processing. Otherwise the pty could turn "\n" into "\r\n" and
    // the captured bytes would differ from those written.
    cfmakeraw(&raw);   // the bytes as written
    tcsetattr(slave, TCSANOW, &raw);
    auto resize = [&](unsigned short rows, unsigned short cols) {
        winsize ws{rows, cols, 0, 0};
        ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
    };
    // The terminal's side is read all the time, so that a redraw larger
    // than the pty's buffer does not block the presenter; a mark written
    // after each present says when all of it has come.
    const std::string mark = "<presented>";
    std::mutex mutex;
    std::condition_variable arrived;
    std::string written;
    std::thread reader{[&] {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            std::lock_guard lock{mutex};
            written.append(buf, static_cast<std::size_t>(n));
            arrived.notify_all();
            // Each drain removes its own mark before the next is written, so two marks in a row
            // occur only when the test asks the thread to end.
            if (written.ends_with(mark + mark)) return;   // the end
        }
    }};
    auto drain = [&] {
        EXPECT_EQ(write(slave, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
        std::unique_lock lock{mutex};
        // The condition is tested before sleeping, so a mark that came in before the wait began is
        // not missed.
        arrived.wait(lock, [&] { return written.find(mark) != std::string::npos; });
        std::string out = written.substr(0, written.find(mark));
        // Removes the output and its mark, leaving later bytes for the next call. "abc<presented>"
        // returns "abc" and erases 3 + 11 bytes.
        written.erase(0, out.size() + mark.size());
        return out;
    };
    // No size is passed, so the display has to follow the window size that resize() sets on the
    // pty before each present.
    TerminalDisplay d{slave};
    Screen s;
    paint(s);
    // As large as the greatest row and column counts used below, so one emulator can follow all
    // the sizes.
    MiniTerminal t{30, 100};
    resize(25, 80);
    d.present(s);
    t.feed(drain());
    EXPECT_EQ(d.smallest(), std::nullopt) << "never smaller: no note";
    // No single size here is 20 x 60. The expected result takes 20 rows from one and 60 columns
    // from another, which shows that the two minimums are kept apart.
    const std::pair<unsigned short, unsigned short> sizes[] = {{30, 60}, {20, 100}, {25, 80}};
    for (const auto& [rows, cols] : sizes) {
        resize(rows, cols);
        s.set_cursor(10, 10);
        s.put('x');
        d.present(s);
        t.feed(drain());
    }
    EXPECT_EQ(d.smallest(), (TerminalSize{20, 60}));
    // Large enough again: the whole screen, its first row included.
    expect_same(t, s, kRows, kCols);
    // Ends the reader thread. It must be joined before the pty is closed and before its
    // std::thread is destroyed, as destroying a joinable thread ends the program.
    ASSERT_EQ(write(slave, (mark + mark).data(), 2 * mark.size()), static_cast<ssize_t>(2 * mark.size()));
    reader.join();
}

TEST(TerminalDisplay, RestoreLeavesThePromptBelowTheProgramsCursorAndTheScreen) {
    struct Case {
        int row, col;           // the program's cursor
        int text_row;           // where text is drawn from column 1 (0: nowhere)
        const char* text;
        const char* tail;       // what restore writes
    };
    // The expected row is the larger of the cursor's row and the row below the lowest text. Cursor
    // row 3 with text on row 20 gives 21. Text on row 25 would give 26, so the tail goes to row 25
    // and scrolls once.
    const Case cases[] = {
        {25, 1, 0, "", "\x1b[0m\x1b[25;1H\x1b[?25h"},            // an empty screen: at the cursor
        {10, 5, 10, "abcd", "\x1b[0m\x1b[11;1H\x1b[?25h"},       // mid-row: the row below
        {10, 1, 0, "", "\x1b[0m\x1b[10;1H\x1b[?25h"},
        {3, 1, 20, "text", "\x1b[0m\x1b[21;1H\x1b[?25h"},        // the cursor above the text
        {3, 1, 25, "bottom", "\x1b[0m\x1b[25;1H\r\n\x1b[?25h"},  // text on row 25: one scroll
        {22, 1, 5, "top", "\x1b[0m\x1b[22;1H\x1b[?25h"},         // the cursor below the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col) + " text on " +
                     std::to_string(c.text_row));
        Pipe p;
        TerminalDisplay d{p.in(), nullptr, TerminalSize{kRows, kCols}};
        Screen s;
        s.clear_rows(1, 25);
        if (c.text_row > 0) {
            s.set_cursor(c.text_row, 1);
            s.print(c.text);
        }
        s.set_cursor(c.row, c.col);
        // Hidden in the model, so the "\x1b[?25h" in the expected tail can only come from restore.
        s.set_cursor_visible(false);
        d.present(s);
        p.take();
        d.restore(s);
        EXPECT_EQ(p.take(), c.tail);
        EXPECT_EQ(s.cursor(), (Cursor{c.row, c.col, false})) << "the program's cursor stays as it was";
        d.restore(s);
        d.present(s);
        EXPECT_EQ(p.take(), "") << "restore is idempotent";
    }
}

TEST(TerminalDisplay, RestoreCountsAColouredBlankAsShown) {
    Pipe p;
    TerminalDisplay d{p.in(), nullptr, TerminalSize{kRows, kCols}};
    Screen s;
    s.clear_rows(1, 25);
    s.set_cursor(13, 31);
    // The attribute differs from that of a cleared cell, so these spaces are visible although they
    // hold no text. They make row 13 the lowest one in use, and the prompt goes to row 14, not to
    // the cursor's row 2.
    s.set_attr(Attr{0x17});   // blanks on blue, as a bar is drawn
    s.print("   ");
    s.set_attr(Attr{0x07});
    s.set_cursor(2, 1);
    d.present(s);
    p.take();
    d.restore(s);
    EXPECT_EQ(p.take(), "\x1b[0m\x1b[14;1H\x1b[?25h");
}

TEST(TerminalDisplay, RestoreInLineModeOnlyFlushes) {
    Pipe p;
    TerminalDisplay d{p.in(), nullptr, TerminalSize{}};
    Screen s;
    s.print("done\r\n");
    // Nothing was presented before, so restore itself has to send the pending line, and without
    // any escape sequences.
    d.restore(s);
    EXPECT_EQ(p.take(), "done\r\n");
}

TEST(TerminalDisplay, SuspendHandsTheTerminalOverAndResumeRedrawsItWhole) {
    Pipe out, in;
    TerminalKeyboard k{in.out(), KeyDecoder{}, 0.0};
    TerminalDisplay d{out.in(), nullptr, TerminalSize{kRows, kCols}};
    // The display asks for the cursor position, but the answer arrives among the typed keys, so
    // resume has to read it through the keyboard.
    d.use_keyboard(&k);
    Screen s;
    paint(s);
    s.set_cursor(9, 17);
    s.set_cursor_visible(false);
    d.present(s);
    MiniTerminal t{kRows, kCols};
    t.feed(out.take());

    s.set_cursor(9, 1);
    s.put('M');   // the last output before the shell
    // The M has not been presented yet, so suspend must send it before handing over. Writing it at
    // column 1 leaves the model's cursor at column 2, hence "9;2" in the tail.
    d.suspend(s);
    const std::string handed = out.take();
    t.feed(handed);
    expect_same(t, s, kRows, kCols);
    // Colours reset, the cursor shown where the program's is.
    const std::string tail = "M\x1b[0m\x1b[9;2H\x1b[?25h";
    ASSERT_GE(handed.size(), tail.size());
    EXPECT_EQ(handed.substr(handed.size() - tail.size()), tail);
    EXPECT_EQ(t.attr, Attr{0x07});
    s.put('N');
    d.present(s);
    EXPECT_EQ(out.take(), "") << "nothing drawn while the shell has the terminal";

    // The shell's output, then keys typed ahead around the position report.
    t.feed("\x1b[0m\x1b[H\x1b[2Jshell output");
    // Nothing here answers a query, so the reply, row 14 and column 33, is planted before resume
    // asks. The keys on both sides of it must come out in their order.
    in.put("a\x1b[14;33Rb");
    EXPECT_EQ(d.resume(s), (TerminalPosition{14, 33}));
    EXPECT_EQ(out.take(), "\x1b[6n");
    EXPECT_EQ(k.peek(), 'a');
    k.take();
    EXPECT_EQ(k.peek(), 'b');
    k.take();
    EXPECT_EQ(k.peek(), 0);

    d.present(s);
    const std::string redraw = out.take();
    EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
    t.feed(redraw);
    expect_same(t, s, kRows, kCols);
    EXPECT_FALSE(t.cursor_visible);
}

TEST(TerminalKeyboard, KeyStormWithBrokenSequencesLosesNoKey) {
    Pipe in;
    TerminalKeyboard k{in.out()};
    std::string storm;
    std::vector<int> want;
    const std::string garbage[] = {
        "\x1b[5;5;5z",                                // a sequence no key sends
        "\x1b[" + std::string(60, '7') + "~",          // an over-long one
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15q",   // too many numbers
    };
    for (int i = 0; i < 600; ++i) {
        storm += static_cast<char>('a' + i % 26);
        want.push_back('a' + i % 26);
        storm += "\x1b[A";
        want.push_back(key::kUp);
        // Each broken sequence is followed directly by a letter or ends the input, so a decoder
        // that swallowed one byte too many would lose a wanted key.
        storm += garbage[i % 3];
    }
    // About 24 KB go in with one write before anything is read, far more than a few keys typed
    // ahead.
    in.put(storm);
    std::vector<int> got;
    EXPECT_EQ(k.source().fd, -1) << "a full queue does not wake waits";
    // A peek of 0 means no key is left, which ends the loop.
    while (int code = k.peek()) {
        got.push_back(code);
        k.take();
    }
    EXPECT_EQ(got, want);
    // With the queue emptied, the descriptor is offered again so that a wait can wake on new
    // input.
    EXPECT_EQ(k.source().fd, in.out());
}

TEST(TerminalKeyboard, CursorReportWithoutAnAnswerKeepsTheKeys) {
    Pipe in;
    TerminalKeyboard k{in.out(), KeyDecoder{}, 0.0};
    in.put("x\x1b[A\x1b[12");   // keys, and half an answer that never ends
    // The wait is bounded at 20 ms. The unfinished answer must not come out as keys, while the x
    // and the arrow typed before it stay queued.
    EXPECT_EQ(k.read_cursor_report(0.02), std::nullopt);
    EXPECT_EQ(k.peek(), 'x');
    k.take();
    EXPECT_EQ(k.peek(), key::kUp);
    k.take();
    EXPECT_EQ(k.peek(), 0);
}

TEST(HeadlessDisplay, KeepsEverythingOnTheScreenModel) {
    HeadlessDisplay d;
    Screen s;
    EXPECT_TRUE(d.headless());
    s.print("\aReading C:\\BBS\\QUORVAX.INI \x82\r\n");
    d.present(s);
    // Present has to take the line output and the bells even with no device to send them to, or
    // they would pile up in the Screen.
    EXPECT_EQ(s.take_line_output(), "") << "taken, and dropped";
    EXPECT_EQ(s.take_bells(), 0);
    s.clear_rows(1, 23);
    s.set_cursor(3, 3);
    s.print("on the screen only");
    d.restore(s);
    EXPECT_EQ(s.cell(3, 3).ch, 'o');
    EmptyKeyboard k;
    EXPECT_EQ(k.peek(), 0);
    // No descriptor and no ready time: a wait gets nothing from this keyboard that could wake it.
    EXPECT_EQ(k.source().fd, -1);
    EXPECT_EQ(k.source().ready_at, kNever);
}

TEST(TerminalKeyboard, DecodesFromTheInputAndPeekDoesNotTake) {
    Pipe p;
    TerminalKeyboard k{p.out(), KeyDecoder{}, 0.0};
    EXPECT_EQ(k.peek(), 0);
    // Three forms in one read: a sequence starting with "[", a plain letter and one starting with
    // "O". Each must give one key.
    p.put("\x1b[Aa\x1bOP");
    EXPECT_EQ(k.peek(), key::kUp);
    EXPECT_EQ(k.peek(), key::kUp);
    k.take();
    EXPECT_EQ(k.peek(), 'a');
    k.take();
    EXPECT_EQ(k.peek(), key::kF1);
    k.take();
    EXPECT_EQ(k.peek(), 0);
    EXPECT_EQ(k.source().fd, p.out());
}

TEST(TerminalKeyboard, LoneEscAndSplitSequences) {
    Pipe p;
    // An ESC alone may be the key or the start of a sequence. With a wait of 0 the keyboard
    // decides for the key as soon as the pipe is empty.
    TerminalKeyboard k{p.out(), KeyDecoder{}, 0.0};   // no wait: nothing more is in the pipe
    p.put("\x1b");
    EXPECT_EQ(k.peek(), key::kEsc);
    k.take();
    // The rest of a sequence already there is read in the same peek.
    TerminalKeyboard slow{p.out(), KeyDecoder{}, 0.020};
    p.put("\x1b[");
    p.put("21~");
    EXPECT_EQ(slow.peek(), key::kF10);
}

TEST(TerminalKeyboard, EndOfInputStopsWakingWaits) {
    Pipe p;
    TerminalKeyboard k{p.out(), KeyDecoder{}, 0.0};
    p.put("q");
    p.close_writer();
    EXPECT_EQ(k.peek(), 'q');
    k.take();
    EXPECT_EQ(k.peek(), 0);
    EXPECT_TRUE(k.closed());
    // A pipe whose writer is closed counts as ready for ever, so a wait that still watched it
    // would return at once each time.
    EXPECT_EQ(k.source().fd, -1);
}

TEST(TerminalModes, RawModeAndKeypadOnAndBackOnAPty) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int master = pty.master;
    const int slave = pty.slave;
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    auto read_master = [&] {
        std::string s;
        char buf[256];
        pollfd pf{master, POLLIN, 0};
        // Output is taken as complete after 20 ms of silence, so a check for an empty string also
        // waits that long for stray bytes.
        while (poll(&pf, 1, 20) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<std::size_t>(n));
        }
        return s;
    };
    {
        // The inner scope destroys this object before the settings are read again, so the last
        // checks cover its destructor too.
        TerminalModes m{slave, slave, "<on>", "<off>"};
        ASSERT_TRUE(m.enter());
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        EXPECT_FALSE(raw.c_lflag & ICANON);
        EXPECT_FALSE(raw.c_lflag & ECHO);
        EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl-C must still stop the program";
        EXPECT_FALSE(raw.c_iflag & ICRNL);
        EXPECT_EQ(raw.c_cc[VSUSP], before.c_cc[VSUSP]) << "Ctrl-Z is the shell's job control";
        EXPECT_EQ(read_master(), "<on>");

        // Keys typed on the terminal reach the keyboard decoded.
        TerminalKeyboard k{slave, KeyDecoder{}, 0.0};
        // Bytes written to the master are the slave's input. Without line buffering they arrive
        // with no newline needed, and with ICRNL off the "\r" is not changed to "\n".
        ASSERT_EQ(write(master, "\x1b[B\x7f\r", 5), 5);
        pollfd pf{slave, POLLIN, 0};
        // The keyboard itself waits 0 seconds, so the test first waits up to a second for the pty
        // to pass the bytes on.
        ASSERT_GT(poll(&pf, 1, 1000), 0);
        EXPECT_EQ(k.peek(), key::kDown);
        k.take();
        EXPECT_EQ(k.peek(), key::kBackspace);
        k.take();
        EXPECT_EQ(k.peek(), key::kEnter);
        m.leave();
        // A second leave must write nothing, so "<off>" appears once below, and the destructor
        // must add nothing either.
        m.leave();
        EXPECT_EQ(read_master(), "<off>");
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(read_master(), "") << "leave once only";
}

TEST(TerminalModes, ResumeTakesTheTerminalBackFromWhateverAShellLeft) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const int slave = pty.slave;
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    {
        TerminalModes m{slave, slave, "", ""};
        ASSERT_TRUE(m.enter());
        m.leave();
        termios given{};
        ASSERT_EQ(tcgetattr(slave, &given), 0);
        EXPECT_EQ(given.c_lflag, before.c_lflag) << "the shell gets the terminal as it was";
        // The shell leaves it half raw.
        termios odd = given;
        // Echo and output processing are off here but were not changed in the saved settings, so
        // the final comparison shows which of the two states is put back.
        odd.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        odd.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &odd), 0);
        ASSERT_TRUE(m.resume());
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        EXPECT_FALSE(raw.c_lflag & ICANON);
        EXPECT_TRUE(raw.c_lflag & ISIG);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // The destructor has to restore the settings from before enter, not those the shell left
    // behind when resume was called.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(TerminalCaps, XtermEntryGivesTheKeys) {
    TerminalCaps caps = load_terminal_caps("xterm");
    if (!caps.known) GTEST_SKIP() << "no xterm terminfo entry on this machine";
    EXPECT_EQ(caps.keypad_on, "\x1b[?1h\x1b=");
    KeyDecoder d{caps.keys};
    std::vector<int> keys;
    // In the third sequence 21 is F10 and the modifier 5 stands for Ctrl, as 1 plus 4. The decoder
    // adds the keys to the vector in input order.
    d.feed("\x1bOP\x1bOH\x1b[21;5~\x1b[6~", keys);
    EXPECT_EQ(keys, (std::vector<int>{key::kF1, key::kHome, key::kCtrlF10, key::kPgDn}));
    EXPECT_FALSE(load_terminal_caps("no-such-terminal-anywhere").known);
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

TEST(HostPlatform, TermNamesATerminalToDrawOn) {
    EXPECT_TRUE(usable_term("xterm-256color"));
    EXPECT_TRUE(usable_term("linux"));
    EXPECT_TRUE(usable_term("some-terminal-without-terminfo"));   // the built-in forms do
    // getenv returns a null pointer when TERM is not set, so null has to be accepted as input and
    // answered with false.
    EXPECT_FALSE(usable_term(nullptr));
    EXPECT_FALSE(usable_term(""));
    EXPECT_FALSE(usable_term("dumb"));
}

}  // namespace
}  // namespace nimbrel
