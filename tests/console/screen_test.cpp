/*
 * Exercises the 25 by 80 text screen: cursor placement, drawing, scrolling, the text dump, and the
 * raw bytes collected while the screen is in line mode. Faster paths such as put_run are held to
 * the result of put called for each byte on a second screen, so grid equality is the main check.
 * Several tests depend on two side effects: set_cursor ends line mode, and the default print area
 * stops at row 24, so row 25 stays put when the rest scrolls.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace nimbrel {
namespace {

// A final newline adds no empty last line here, so DumpFormat checks that newline separately on
// the raw string.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// Number of UTF-8 code points.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a three-byte block glyph
    // counts once.
    for (unsigned char b : s) n += (b & 0xC0) != 0x80;
    return n;
}

TEST(Screen, StartState) {
    Screen s;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) ASSERT_EQ(s.cell(r, c), (Cell{' ', Attr{0x07}}));
    EXPECT_EQ(s.cursor(), (Cursor{1, 1, true}));
    EXPECT_EQ(s.attr().bits, 0x07);
    EXPECT_EQ(s.top(), 1);
    EXPECT_EQ(s.bottom(), 24);
    EXPECT_TRUE(s.line_mode());
}

TEST(Screen, PlacesTheCursorClampedToTheScreen) {
    struct Case {
        int row, col, want_row, want_col;
    };
    // Each coordinate is clamped on its own: -3,81 becomes 1,80. place() must agree with
    // set_cursor.
    for (const Case& c : {Case{10, 20, 10, 20}, Case{0, 0, 1, 1}, Case{-3, 81, 1, 80}, Case{26, -1, 25, 1},
                          Case{25, 80, 25, 80}, Case{99999, 99999, 25, 80}}) {
        Screen s;
        s.set_cursor(c.row, c.col);
        EXPECT_EQ(s.cursor(), (Cursor{c.want_row, c.want_col, true})) << c.row << "," << c.col;
        EXPECT_FALSE(s.line_mode());
        const Screen::Place at = s.place(c.row, c.col);
        EXPECT_EQ(at.row(), c.want_row);
        EXPECT_EQ(at.col(), c.want_col);
    }
}

TEST(Screen, DumpFormat) {
    Screen s;
    s.set_attr(Attr{0x9E});
    s.set_cursor(3, 1);
    // Byte 0 shows as a blank, 255 as U+00A0, controls as PC glyphs.
    s.put_run(std::string_view{"\0\xff\x01\x1b\x7f\xdb" "A", 7});
    // The wrap out of row 25 scrolls rows 1 to 24 only, so the Z stays in row 25 while the run on
    // row 3 moves to row 2.
    s.set_cursor(25, 80);
    s.put('Z');                          // wraps and scrolls the print area
    s.set_cursor(20, 1);
    s.set_cursor_visible(false);
    const std::vector<std::string> lines = lines_of(s.dump());
    // 25 rows of text, an empty line, 25 rows of attributes and the cursor line make 52.
    ASSERT_EQ(lines.size(), 52u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(code_points(lines[r]), 80u) << "row " << r + 1;
    EXPECT_EQ(lines[25], "");
    // An attribute is two hex digits, so 80 cells take 160 characters.
    for (int r = 26; r < 51; ++r) EXPECT_EQ(lines[r].size(), 160u) << "line " << r + 1;
    // Row 3 scrolled up to row 2 when row 25's last cell wrapped.
    std::string row2 = " ";
    cp437::append_utf8(row2, 0x00A0);
    row2 += reinterpret_cast<const char*>(u8"☺←⌂█A");
    row2 += std::string(73, ' ');
    EXPECT_EQ(lines[1], row2);
    EXPECT_EQ(lines[24], std::string(79, ' ') + "Z");
    // Attribute rows start at index 26, so row 2 is at 27: the seven cells of the run in 9e, then
    // the untouched 07.
    EXPECT_EQ(lines[26 + 1].substr(0, 16), "9e9e9e9e9e9e9e07");
    EXPECT_EQ(lines[26 + 24].substr(156), "079e");
    EXPECT_EQ(lines[51], "cursor 20 1 hidden");
    EXPECT_EQ(s.dump().back(), '\n');
}

// Homing changes only the cursor that the dump shows. The real position is kept, and the next
// output makes it the shown one again.
TEST(Screen, DumpShowsTheHomedCursor) {
    Screen s;
    s.set_cursor(12, 30);
    s.show_cursor_home();
    EXPECT_EQ(lines_of(s.dump()).back(), "cursor 1 1 visible");
    EXPECT_EQ(s.cursor().row, 12);
    s.put('x');                          // output goes to the old position
    EXPECT_EQ(s.cell(12, 30).ch, 'x');
    EXPECT_EQ(lines_of(s.dump()).back(), "cursor 12 31 visible");
}

TEST(Screen, PutRunEqualsPutOfEachByte) {
    std::mt19937 rng{7};
    for (int round = 0; round < 200; ++round) {
        Screen a, b;
        const int first = 1 + static_cast<int>(rng() % 25);
        const int last = 1 + static_cast<int>(rng() % 25);
        a.set_print_area(first, last);
        b.set_print_area(first, last);
        if (rng() % 2) {                 // leave line mode in half of the rounds
            a.set_cursor(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 80));
            // The two rng() calls above may be evaluated in either order, so b copies the position
            // a ended up with instead of drawing its own.
            b.set_cursor(a.cursor().row, a.cursor().col);
        }
        std::string run(rng() % 400, '\0');
        // Any byte value may occur, CR, LF and BEL included, so put_run has to treat these just as
        // put does.
        for (char& ch : run) ch = static_cast<char>(rng());
        a.set_attr(Attr{static_cast<std::uint8_t>(rng())});
        b.set_attr(a.attr());
        a.put_run(run);
        for (unsigned char ch : run) b.put(ch);
        ASSERT_EQ(a.grid(), b.grid()) << "round " << round;
        ASSERT_EQ(a.take_line_output(), b.take_line_output());
    }
}

// Runs are drawn in pieces of 16, 8 or 4 cells, the last overlapping the
// one before, and runs of 1 to 3 cell by cell: every length up to 40 from
// columns where they fit, end at the edge and wrap.
TEST(Screen, ShortRunsEqualPutOfEachByte) {
    // From column 41 a run of 40 ends exactly at column 80, and from 65 a run of 16 does; one cell
    // more wraps to row 8.
    for (int col : {1, 2, 37, 41, 65, 72, 79, 80}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            Screen a, b;
            for (Screen* s : {&a, &b}) {
                s->set_cursor(7, col);
                s->set_attr(Attr{0x1E});
                // The 80 dots wrap as well, covering row 8 up to column col - 1, so even the
                // wrapped part of a run of 40 overwrites dots.
                s->print(std::string(80, '.'));   // something under and beside the run
                s->set_cursor(7, col);
                s->set_attr(Attr{0x4B});
            }
            std::string run;
            for (std::size_t i = 0; i < length; ++i) run += static_cast<char>('A' + i % 26);
            a.put_run(run);
            for (unsigned char ch : run) b.put(ch);
            ASSERT_EQ(a.grid(), b.grid()) << "column " << col << ", length " << length;
        }
    }
}

TEST(Screen, FillBlanksCoversExactlyItsCells) {
    for (int col : {1, 2, 5, 40, 77, 80}) {
        // The count runs from 0, which must change nothing, to the last cell of the row: from
        // column 77 that is 4 cells.
        for (int count = 0; count <= kCols - col + 1; ++count) {
            Screen s;
            s.set_cursor(3, 1);
            s.print(std::string(80, '#'));
            s.set_attr(Attr{0x2F});
            s.fill_blanks(3, col, count);
            for (int c = 1; c <= kCols; ++c) {
                const bool blank = c >= col && c < col + count;
                ASSERT_EQ(s.cell(3, c), blank ? (Cell{' ', Attr{0x2F}}) : (Cell{'#', Attr{0x07}}))
                    << "column " << col << ", count " << count << ", cell " << c;
            }
        }
    }
}

// Rows are marked A to Y in column 1. A line feed on row 10 drops row 5's E, moves F to J up and
// blanks row 10, while A to D and K to Y stay.
TEST(Screen, ScrollKeepsRowsOutsideThePrintArea) {
    Screen s;
    s.set_print_area(5, 10);
    for (int r = 1; r <= 25; ++r) {
        s.set_cursor(r, 1);
        s.put(static_cast<std::uint8_t>('A' + r - 1));
    }
    s.set_attr(Attr{0x1F});
    s.set_cursor(10, 3);
    s.line_feed();
    EXPECT_EQ(s.cursor(), (Cursor{10, 3, true}));
    std::string col1;
    for (int r = 1; r <= 25; ++r) col1 += static_cast<char>(s.cell(r, 1).ch);
    EXPECT_EQ(col1, "ABCDFGHIJ KLMNOPQRSTUVWXY");
    EXPECT_EQ(s.cell(10, 1).attr.bits, 0x1F);     // the new bottom row in the current attribute
    s.set_cursor(20, 7);                          // below the print area: scrolls, to its bottom row
    s.line_feed();
    EXPECT_EQ(s.cursor(), (Cursor{10, 7, true}));
    EXPECT_EQ(s.cell(5, 1).ch, 'G');
}

TEST(Screen, ScrollingMovesEveryPrintAreasRowsUpByOne) {
    // Every print area, from one row to all 25, scrolled once and twice: the
    // table of rows is moved in pieces whose size depends on the area's.
    for (int first = 1; first <= kRows; ++first) {
        for (int last = first; last <= kRows; ++last) {
            Screen s;
            for (int r = 1; r <= kRows; ++r) {
                s.set_cursor(r, 1);
                s.put(static_cast<std::uint8_t>('A' + r - 1));
            }
            s.set_print_area(first, last);
            for (int scrolls = 1; scrolls <= 2; ++scrolls) {
                s.scroll_up();
                std::string want, got;
                for (int r = 1; r <= kRows; ++r) {
                    // A row inside the area shows what stood `scrolls` rows below it, or a blank
                    // if that lies past the area. For rows 5-10 after one scroll, row 5 has from =
                    // 6 and wants F, while row 10 has from = 11 and wants a blank. The r > last
                    // test keeps the rows below the area from being taken for blanks.
                    const int from = r < first || r > last ? r : r + scrolls;
                    want += from <= last || r > last ? static_cast<char>('A' + from - 1) : ' ';
                    got += static_cast<char>(s.cell(r, 1).ch);
                }
                ASSERT_EQ(got, want) << "rows " << first << "-" << last << ", " << scrolls << " scrolls";
            }
        }
    }
}

// BEL and LF both leave the column at 3 after "cd", which is why the e lands in row 3, column 3.
// The line output still holds every byte as given, BEL included.
TEST(Screen, PrintHandlesCrLfAndBell) {
    Screen s;
    s.print("ab\r\ncd\a\ne");
    EXPECT_EQ(s.cell(1, 1).ch, 'a');
    EXPECT_EQ(s.cell(2, 1).ch, 'c');
    EXPECT_EQ(s.cell(2, 3).ch, ' ');              // BEL draws nothing
    EXPECT_EQ(s.cell(3, 3).ch, 'e');              // LF keeps the column
    EXPECT_EQ(s.take_bells(), 1);
    EXPECT_EQ(s.take_line_output(), "ab\r\ncd\a\ne");
}

TEST(Screen, NewLineGoesToColumnOneAndKeepsCrLfInLineMode) {
    Screen s;
    s.put_run("abc");
    s.new_line();
    EXPECT_EQ(s.cursor(), (Cursor{2, 1, true}));
    EXPECT_EQ(s.take_line_output(), "abc\r\n");
    // Row 24 is the bottom of the print area, so the line break scrolls and the cursor stays on
    // that row. As set_cursor has ended line mode, no CR LF is collected this time.
    s.set_cursor(24, 9);
    s.new_line();
    EXPECT_EQ(s.cursor(), (Cursor{24, 1, true}));
    EXPECT_EQ(s.take_line_output(), "");
}

// Switching line output off affects only the collected bytes; both screens must still draw the
// same grid.
TEST(Screen, LineOutputCanBeLeftOut) {
    Screen kept, dropped;
    dropped.set_line_output(false);
    for (Screen* s : {&kept, &dropped}) {
        s->put_run("abc");
        s->new_line();
        s->print("d\r\n\a");
        s->put('e');
    }
    EXPECT_EQ(kept.take_line_output(), "abc\r\nd\r\n\ae");
    EXPECT_EQ(dropped.take_line_output(), "");
    EXPECT_EQ(dropped.grid(), kept.grid());
}

TEST(Screen, ClearRowsEndsLineMode) {
    Screen s;
    s.set_attr(Attr{0x4E});
    s.put_run("xyz");
    s.clear_rows(1, 23);
    EXPECT_FALSE(s.line_mode());
    // Cleared cells must equal a default Cell even though 0x4E was set before, whereas fill_blanks
    // uses the current attribute.
    EXPECT_EQ(s.cell(1, 1), Cell{});
}

}  // namespace
}  // namespace nimbrel
