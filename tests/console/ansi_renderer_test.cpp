#include "console/ansi_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using namespace std::string_literals;

/// The bytes of row `row` from column `col`, `count` cells.
std::string row_text(const Screen& s, int row, int col = 1, int count = kCols) {
    std::string out;
    for (int c = col; c < col + count && c <= kCols; ++c) out += static_cast<char>(s.cell(row, c).ch);
    return out;
}

/// Row text without trailing blanks.
std::string row_trimmed(const Screen& s, int row) {
    std::string t = row_text(s, row);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

/// Feeds input to r whole (split 0), as two calls parted before byte
/// `split`, or a byte at a time (split -1).
void feed(AnsiRenderer& r, std::string_view input, int split) {
    if (split < 0) {
        for (char c : input) r.feed(std::string_view{&c, 1});
        return;
    }
    r.feed(input.substr(0, static_cast<std::size_t>(split)));
    r.feed(input.substr(static_cast<std::size_t>(split)));
}

/// Every way an input reaches the one dispatch: whole in one call (each
/// sequence read where it lies), split in two at every byte (so that each
/// sequence is once split across calls and gathered) and a byte at a time;
/// on a screen placed at (row, col) and, when row 25 is not asked for, on
/// one brought there in line mode. check(screen, renderer) runs for each.
template <class Check>
void on_every_path(int row, int col, std::string_view input, Check check) {
    std::vector<int> splits = {0, -1};
    for (int k = 1; k < static_cast<int>(input.size()); ++k) splits.push_back(k);
    for (const bool placed : {true, false}) {
        if (!placed && row == kRows) continue;   // line mode scrolls before it reaches row 25
        for (const int split : splits) {
            SCOPED_TRACE(std::string{placed ? "placed" : "line mode"} +
                         (split == 0 ? ", whole" : split < 0 ? ", byte by byte" : ", split before byte " + std::to_string(split)));
            Screen screen;
            if (placed) {
                screen.set_cursor(row, col);
            } else {
                screen.print(std::string(static_cast<std::size_t>(row - 1), '\n') + std::string(static_cast<std::size_t>(col - 1), ' '));
                ASSERT_TRUE(screen.line_mode());
                ASSERT_EQ(screen.cursor(), (Cursor{row, col, true}));
            }
            AnsiRenderer r{screen};
            feed(r, input, split);
            check(screen, r);
        }
    }
}

// ---- cursor movement and positioning -------------------------------------------

struct CursorCase {
    const char* name;
    int start_row, start_col;   // placed with set_cursor before the input
    std::string input;
    int row, col;
};

const CursorCase kCursorCases[] = {
    {"H row;col", 1, 1, "\x1b[10;1H", 10, 1},
    {"H clamps to 23,80", 1, 1, "\x1b[30;90H", 23, 80},
    {"H no parameters", 12, 40, "\x1b[H", 1, 1},
    {"H row only", 1, 1, "\x1b[5H", 5, 1},
    {"H column only", 1, 1, "\x1b[;5H", 1, 5},
    {"H zero and negative", 9, 9, "\x1b[0;-7H", 1, 1},
    {"F positions too", 1, 1, "\x1b[7;9F", 7, 9},
    {"H number stops at a full stop", 1, 1, "\x1b[4.9;2.5H", 4, 2},
    {"H with a plus sign", 1, 1, "\x1b[+6;+3H", 6, 3},
    {"H second ; ignored", 1, 1, "\x1b[3;4;5H", 3, 4},
    {"H huge numbers saturate", 1, 1, "\x1b[9999999999999;9999999999999H", 23, 80},
    {"C 23 from column 1", 1, 1, "\x1b[23C", 1, 24},
    {"C stops at 80", 1, 1, "\x1b[99C", 1, 80},
    {"C huge", 1, 1, "\x1b[4294967297C", 1, 80},
    {"C negative is 1", 1, 1, "\x1b[-5C", 1, 2},
    {"C zero is 1", 1, 1, "\x1b[0C", 1, 2},
    {"D one left", 10, 10, "\x1b[D", 10, 9},
    {"D stops at 1", 10, 10, "\x1b[40D", 10, 1},
    {"A stops at row 1", 5, 5, "\x1b[9A", 1, 5},
    {"A from row 25", 25, 3, "\x1b[A", 24, 3},
    {"B stops at 23", 20, 5, "\x1b[9B", 23, 5},
    {"B from row 24 goes up to 23", 24, 7, "\x1b[B", 23, 7},
    {"B from row 25 goes up to 23", 25, 7, "\x1b[5B", 23, 7},
    {"B number only at the start", 1, 1, "\x1b[;5B", 2, 1},
    {"s then u", 5, 5, "\x1b[s\x1b[10;10H\x1b[u", 5, 5},
    {"u keeps the saved position", 5, 6, "\x1b[s\x1b[H\x1b[u\x1b[H\x1b[u", 5, 6},
    {"u with nothing saved", 7, 7, "\x1b[u", 7, 7},
    {"s on row 1, u", 1, 7, "\x1b[s\x1b[5;5H\x1b[u", 1, 7},
    {"u restores row 25 unclamped", 25, 40, "\x1b[s\x1b[H\x1b[u", 25, 40},
    {"s, text, CR LF, u", 3, 4, "\x1b[sHello\r\nworld\x1b[u", 3, 4},
    {"CR inside a sequence is skipped", 1, 1, "\x1b[1\r;2\rH", 1, 2},
    {"CR after 41 buffered does not count", 1, 1, "\x1b[" + std::string(40, '1') + "\r\rC", 1, 80},
    {"h and l are consumed", 4, 4, "\x1b[?25h\x1b[=7l", 4, 4},
    {"A CR LF B", 1, 1, "A\r\nB", 2, 2},
    {"CR alone does nothing", 1, 5, "\r\r", 1, 5},
    {"LF goes to column 1", 3, 50, "\n", 4, 1},
    {"80 glyphs wrap at once", 1, 1, std::string(80, 'x'), 2, 1},
    {"J homes", 12, 12, "\x1b[2J", 1, 1},
};

TEST(AnsiRenderer, MovesAndPlacesTheCursor) {
    for (const CursorCase& c : kCursorCases) {
        SCOPED_TRACE(c.name);
        on_every_path(c.start_row, c.start_col, c.input, [&](const Screen& screen, const AnsiRenderer& r) {
            ASSERT_EQ(screen.cursor().row, c.row);
            ASSERT_EQ(screen.cursor().col, c.col);
            ASSERT_FALSE(r.in_sequence());
        });
    }
}

TEST(AnsiRenderer, CrLfBreaksLinesAndCrAloneShowsNothing) {
    Screen screen;
    AnsiRenderer r{screen};
    r.feed("A\r\nB");
    EXPECT_EQ(row_trimmed(screen, 1), "A");
    EXPECT_EQ(row_trimmed(screen, 2), "B");
}

// ---- what shows as text -----------------------------------------------------------

struct TextCase {
    const char* name;
    std::string input;
    std::string row1;   // row 1 without trailing blanks
    int col;            // cursor column afterwards (row 1)
};

std::string forty_five_digits() {
    std::string d;
    for (int i = 0; i < 45; ++i) d += static_cast<char>('0' + i % 10);
    return d;
}

const TextCase kTextCases[] = {
    {"lower-case f is not positioning", "\x1b[2f", "[2", 3},
    {"a blank abandons and is lost", "\x1b[1 x", "[1x", 4},
    {"an ESC abandons and is lost", "\x1b[12\x1bZ", "[12Z", 5},
    {"a control abandons and is lost", "\x1b[3\x07OK", "[3OK", 5},
    {"LF inside a sequence is lost", "\x1b[3\nOK", "[3OK", 5},
    {"unknown letter shows the buffer", "\x1b[1;2x", "[1;2", 5},
    {"unknown letter right after ESC shows nothing", "\x1bXOK", "OK", 3},
    {"ESC then a non-bracket", "\x1b(0m!", "!", 2},
    {"41 buffered, 42nd lost, rest as text", "\x1b[" + forty_five_digits(),
     "[" + forty_five_digits().substr(0, 40) + forty_five_digits().substr(41), 46},
    {"CR after 41 buffered, then the 42nd", "\x1b[" + std::string(40, '7') + "\r5OK", "[" + std::string(40, '7') + "OK", 44},
    {"41 buffered then a letter dispatches", "\x1b[" + std::string(40, ';') + "mOK", "OK", 3},
    {"42 buffered: the 42nd lost, the letter shows", "\x1b[" + std::string(41, ';') + "mOK",
     "[" + std::string(40, ';') + "mOK", 45},
    {"sequence codes are case-sensitive", "\x1b[5a\x1b[2h", "[5", 3},
    {"C0 bytes and BEL are glyphs", "\x01\x07\x1a\x7f", "\x01\x07\x1a\x7f", 5},
    {"NUL is a cell too", "a"s + '\0' + "b", "a"s + '\0' + "b", 4},
    {"high bytes are glyphs", "\xb0\xdb\xff", "\xb0\xdb\xff", 4},
    {"byte 155 is not a CSI", "\x9b" "2J", "\x9b" "2J", 4},
    {"garbage then OK", "\x1b[\xff\xfe;\x1b[\x1b\x1b[9999999999999999OK", "[\xff\xfe;[[9999999999999999OK", 25},
};

TEST(AnsiRenderer, MalformedSequencesShowAsText) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        on_every_path(1, 1, c.input, [&](const Screen& screen, const AnsiRenderer& r) {
            ASSERT_EQ(row_trimmed(screen, 1), c.row1);
            ASSERT_EQ(screen.cursor().row, 1);
            ASSERT_EQ(screen.cursor().col, c.col);
            ASSERT_FALSE(r.in_sequence());
        });
    }
}

TEST(AnsiRenderer, UnfinishedSequenceWaitsForTheNextCall) {
    Screen screen;
    AnsiRenderer r{screen};
    r.feed("\x1b[" + std::string(30, '1'));
    EXPECT_TRUE(r.in_sequence());
    EXPECT_EQ(row_trimmed(screen, 1), "");
    r.feed(std::string(10, '2'));        // 41 buffered now
    EXPECT_TRUE(r.in_sequence());
    r.feed("3X");                        // the 42nd abandons and is lost
    EXPECT_FALSE(r.in_sequence());
    EXPECT_EQ(row_trimmed(screen, 1), "[" + std::string(30, '1') + std::string(10, '2') + "X");
}

// ---- colours -----------------------------------------------------------------------

struct ColourStep {
    std::string input;
    int fg, bg;
    unsigned attr;   // the console attribute afterwards
};

struct ColourCase {
    const char* name;
    std::vector<ColourStep> steps;   // applied in order to one renderer
};

const ColourCase kColourCases[] = {
    {"bright blue on grey, blink, intensity off",
     {{"\x1b[0;1;34;47m", 9, 7, 0x79}, {"\x1b[5m", 25, 7, 0xF9}, {"\x1b[2m", 17, 7, 0xF1}}},
    {"7 is fixed black on grey", {{"\x1b[1;33;44m", 14, 1, 0x1E}, {"\x1b[7m", 0, 7, 0x70}}},
    {"7 after 7 is no swap back", {{"\x1b[7m", 0, 7, 0x70}, {"\x1b[7m", 0, 7, 0x70}}},
    {"empty parameters set the renderer's colour", {{"\x1b[m", 0, 0, 0x00}}},
    {"leading ; is a 0", {{"\x1b[;1m", 15, 0, 0x0F}}},
    {"trailing ; adds nothing", {{"\x1b[1;m", 8, 0, 0x08}}},
    {"double ; is a 0 between", {{"\x1b[1;34;;5m", 23, 0, 0x87}}},
    {"8 is black on black", {{"\x1b[0;1;31;46m", 12, 3, 0x3C}, {"\x1b[8m", 0, 0, 0x00}}},
    {"30 keeps intensity and blink", {{"\x1b[5;1;31m", 28, 0, 0x8C}, {"\x1b[30m", 24, 0, 0x88}}},
    {"31 to 36 replace the colour", {{"\x1b[1;37m", 15, 0, 0x0F}, {"\x1b[31m", 12, 0, 0x0C},
                                     {"\x1b[32m", 10, 0, 0x0A}, {"\x1b[33m", 14, 0, 0x0E},
                                     {"\x1b[34m", 9, 0, 0x09}, {"\x1b[35m", 13, 0, 0x0D},
                                     {"\x1b[36m", 11, 0, 0x0B}}},
    {"37 is an OR", {{"\x1b[34m", 1, 0, 0x01}, {"\x1b[37m", 7, 0, 0x07}}},
    {"40 to 47 in PC order", {{"\x1b[40m", 0, 0, 0x00}, {"\x1b[41m", 0, 4, 0x40},
                              {"\x1b[42m", 0, 2, 0x20}, {"\x1b[43m", 0, 6, 0x60},
                              {"\x1b[44m", 0, 1, 0x10}, {"\x1b[45m", 0, 5, 0x50},
                              {"\x1b[46m", 0, 3, 0x30}, {"\x1b[47m", 0, 7, 0x70}}},
    {"others are ignored", {{"\x1b[99;3;4;38;48;22;31m", 4, 0, 0x04}}},
    {"numbers stop at other bytes", {{"\x1b[1x", 0, 0, 0x07}, {"\x1b[31.7m", 4, 0, 0x04}}},
    {"signed numbers", {{"\x1b[+31;-5m", 4, 0, 0x04}}},
    {"split over calls", {{"\x1b", 0, 0, 0x07}, {"[0", 0, 0, 0x07}, {";1;3", 0, 0, 0x07},
                          {"3m", 14, 0, 0x0E}}},
};

TEST(AnsiRenderer, SelectsGraphicRendition) {
    // Each step whole, split in two at every byte and a byte at a time, on
    // a placed screen and in line mode.
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(c.name);
        std::size_t longest = 0;
        for (const ColourStep& s : c.steps) longest = std::max(longest, s.input.size());
        for (const bool placed : {true, false}) {
            for (int split = -1; split < static_cast<int>(longest); ++split) {
                SCOPED_TRACE((placed ? "placed, split " : "line mode, split ") + std::to_string(split));
                Screen screen;
                if (placed) screen.set_cursor(1, 1);
                AnsiRenderer r{screen};
                for (const ColourStep& s : c.steps) {
                    SCOPED_TRACE(::testing::PrintToString(s.input));
                    feed(r, s.input, std::min(split, static_cast<int>(s.input.size())));
                    ASSERT_EQ(r.foreground(), s.fg);
                    ASSERT_EQ(r.background(), s.bg);
                    ASSERT_EQ(screen.attr().bits, s.attr);
                }
            }
        }
    }
}

TEST(AnsiRenderer, DrawsInTheConsoleAttribute) {
    // In line mode and once the cursor is placed.
    for (const bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed" : "line mode");
        Screen screen;
        if (placed) screen.set_cursor(1, 1);
        AnsiRenderer r{screen};
        r.feed("a");                   // before any m: the console's 07
        screen.set_attr(Attr{0x0E});   // set outside the renderer
        r.feed("b\x1b[1mc");           // m starts from the renderer's own 0,0
        screen.set_attr(Attr{0x1F});
        r.feed("d\x1b[5Ce");
        EXPECT_EQ(screen.cell(1, 1).attr.bits, 0x07);
        EXPECT_EQ(screen.cell(1, 2).attr.bits, 0x0E);
        EXPECT_EQ(screen.cell(1, 3).attr.bits, 0x08);
        EXPECT_EQ(screen.cell(1, 4).attr.bits, 0x1F);
        EXPECT_EQ(screen.cell(1, 10).attr.bits, 0x1F);
        EXPECT_EQ(r.foreground(), 8);
    }
}

// ---- clearing ------------------------------------------------------------------------

TEST(AnsiRenderer, ClearLeavesRows24And25) {
    for (std::string clear : {"\x1b[2J", "\x1b[J", "\x1b[0;5J", "\x1b[1J"}) {
        SCOPED_TRACE(::testing::PrintToString(clear));
        Screen screen;
        AnsiRenderer r{screen};
        r.feed("\x1b[1;31;44m");
        for (int row = 1; row <= 23; ++row) r.feed("\x1b[" + std::to_string(row) + ";3Hrow");
        screen.set_cursor(24, 1);
        r.feed("bottom 24");
        screen.set_cursor(25, 1);
        r.feed("bottom 25");
        r.feed(clear);
        for (int row = 1; row <= 23; ++row)
            for (int col = 1; col <= kCols; ++col) ASSERT_EQ(screen.cell(row, col), Cell{}) << row << "," << col;
        EXPECT_EQ(row_trimmed(screen, 24), "bottom 24");
        EXPECT_EQ(row_trimmed(screen, 25), "bottom 25");
        EXPECT_EQ(screen.cell(25, 1).attr.bits, 0x1C);
        EXPECT_EQ(screen.cursor(), (Cursor{1, 1, true}));
        EXPECT_EQ(screen.attr().bits, 0x1C);          // the colour stays
    }
}

TEST(AnsiRenderer, EraseToLineEndKeepsTheCursor) {
    Screen screen;
    AnsiRenderer r{screen};
    r.feed("\x1b[5;1H" + std::string(80, '#'));
    r.feed("\x1b[1;37;41m\x1b[5;10H\x1b[K");
    EXPECT_EQ(row_text(screen, 5), std::string(9, '#') + std::string(71, ' '));
    EXPECT_EQ(screen.cell(5, 9).attr.bits, 0x07);
    EXPECT_EQ(screen.cell(5, 10).attr.bits, 0x4F);
    EXPECT_EQ(screen.cell(5, 80).attr.bits, 0x4F);
    EXPECT_EQ(row_text(screen, 6), std::string(80, ' '));   // nothing beyond the row
    EXPECT_EQ(screen.cursor(), (Cursor{5, 10, true}));
}

TEST(AnsiRenderer, EraseToLineEndOnTheBottomRowScrolls) {
    Screen screen;
    AnsiRenderer r{screen};
    r.feed("\x1b[2;1Hsecond\x1b[3;1Hthird");
    screen.set_cursor(24, 5);
    r.feed("\x1b[K");
    EXPECT_EQ(row_trimmed(screen, 1), "second");
    EXPECT_EQ(row_trimmed(screen, 2), "third");
    EXPECT_EQ(screen.cursor(), (Cursor{24, 5, true}));
}

TEST(AnsiRenderer, EraseToLineEndInLineModeKeepsItsBlanksAsLineOutput) {
    Screen screen;
    AnsiRenderer r{screen};
    r.feed("ab\x1b[K");
    EXPECT_EQ(screen.take_line_output(), "ab" + std::string(78, ' '));
    EXPECT_EQ(screen.cursor(), (Cursor{1, 3, true}));
    EXPECT_FALSE(screen.line_mode());
    EXPECT_EQ(row_text(screen, 2), std::string(80, ' '));
}

TEST(AnsiRenderer, EraseToLineEndFromEveryColumnBlanksExactlyItsCells) {
    // On a screen that has scrolled (its rows out of order in storage),
    // between two full rows.
    const auto glyph = [](int row, int c) { return static_cast<std::uint8_t>('A' + (row * 7 + c) % 26); };
    for (int col = 1; col <= kCols; ++col) {
        Screen screen;
        screen.set_cursor(24, 1);
        AnsiRenderer r{screen};
        r.feed("\r\n");
        for (int row = 2; row <= 4; ++row) {
            std::string text = "\x1b[" + std::to_string(row) + ";1H";
            for (int c = 1; c <= kCols; ++c) text += static_cast<char>(glyph(row, c));
            r.feed(text);
        }
        r.feed("\x1b[1;37;42m\x1b[3;" + std::to_string(col) + "H\x1b[K");
        ASSERT_EQ(screen.cursor(), (Cursor{3, col, true}));
        for (int row = 2; row <= 4; ++row) {
            for (int c = 1; c <= kCols; ++c) {
                const bool blank = row == 3 && c >= col;
                ASSERT_EQ(screen.cell(row, c), blank ? (Cell{' ', Attr{0x2F}}) : (Cell{glyph(row, c), Attr{0x07}}))
                    << "column " << col << ", row " << row << ", cell " << c;
            }
        }
    }
}

// ---- line feeds, wrap and scroll -------------------------------------------------------

TEST(AnsiRenderer, LineFeedOnTheBottomRowScrollsThePrintArea) {
    Screen screen;
    AnsiRenderer r{screen};
    for (int i = 1; i <= 26; ++i) r.feed("line " + std::to_string(i) + "\r\n");
    // Rows 1-24 scroll; after 26 line breaks line 4 is on top, row 24 is blank.
    EXPECT_EQ(row_trimmed(screen, 1), "line 4");
    EXPECT_EQ(row_trimmed(screen, 23), "line 26");
    EXPECT_EQ(row_trimmed(screen, 24), "");
    EXPECT_EQ(row_trimmed(screen, 25), "");
    EXPECT_EQ(screen.cursor(), (Cursor{24, 1, true}));
}

TEST(AnsiRenderer, WrapFromRow25ScrollsToTheBottomOfThePrintArea) {
    Screen screen;
    AnsiRenderer r{screen};
    r.feed("\x1b[1;1Htop");
    screen.set_cursor(25, 79);
    r.feed("ab");
    EXPECT_EQ(row_text(screen, 25, 79, 2), "ab");          // row 25 is outside the print area
    EXPECT_EQ(row_trimmed(screen, 1), "");                 // "top" scrolled away
    EXPECT_EQ(screen.cursor(), (Cursor{24, 1, true}));
}

TEST(AnsiRenderer, LineModeKeepsLineBreaksAsCrLf) {
    testing::TestConsole t;
    GapPuts(t.con, "one\ntwo\r\nthree");
    EXPECT_EQ(t.con.screen.take_line_output(), "one\r\ntwo\r\nthree");
    GapPuts(t.con, "\x1b[5;5Hfour");
    EXPECT_EQ(t.con.screen.take_line_output(), "");
    EXPECT_FALSE(t.con.screen.line_mode());
}

// ---- pieces and whole screens -----------------------------------------------------------

std::string fixture(std::string_view name) {
    return testing::read_file(testing::source_path("tests/data/ansi/" + std::string{name}));
}

/// A mixed text touching every sequence the renderer knows.
const std::string kMixed =
    "\x1b[0;1;33;44mHeader\x1b[K\r\n\x1b[0mplain \x1b[5;31mblink\x1b[s\x1b[10;70Hfar"
    "\x1b[u back\x1b[3B\x1b[4Ddown\x1b[2A\x1b[99Cend\x1b[?7h\x1b[1 x\x1b[2f\x1b[7mrev"
    "\x1b[" + std::string(50, '9') + "\r\n\x01\x02\x1b[;;1m\x1b[40;47m\xdb\xb1";

TEST(AnsiRenderer, PiecesGiveTheSameScreenAsOneCall) {
    const std::string inputs[] = {kMixed, fixture("bs-alove.ans").substr(0, 3000)};
    for (const std::string& input : inputs) {
        Screen whole_screen;
        AnsiRenderer whole{whole_screen};
        whole.feed(input);
        for (std::size_t piece : {1u, 2u, 3u, 7u, 40u, 41u, 42u}) {
            SCOPED_TRACE(piece);
            Screen screen;
            AnsiRenderer r{screen};
            for (std::size_t i = 0; i < input.size(); i += piece) r.feed(std::string_view{input}.substr(i, piece));
            EXPECT_EQ(screen.grid(), whole_screen.grid());
            EXPECT_EQ(screen.attr(), whole_screen.attr());
            EXPECT_EQ(r.foreground(), whole.foreground());
            EXPECT_EQ(r.background(), whole.background());
            EXPECT_EQ(r.in_sequence(), whole.in_sequence());
        }
    }
}

// A whole sequence is read where it lies; one split across calls is
// gathered in the buffer first. Both must draw the same, whatever the
// numbers, fields and lengths (up to and past the 41-byte buffer).
TEST(AnsiRenderer, NumberSequencesWholeEqualByteByByte) {
    std::mt19937 rng{7};
    const std::string finals = "ABCDHFfmsuJKx";
    for (int round = 0; round < 300; ++round) {
        std::string input;
        for (int k = 0; k < 60; ++k) {
            input += "\x1b[";
            const int fields = static_cast<int>(rng() % 20);
            for (int f = 0; f < fields; ++f) {
                if (f) input += ';';
                const int digits = static_cast<int>(rng() % 4);
                for (int d = 0; d < digits; ++d) input += static_cast<char>('0' + rng() % 10);
            }
            if (rng() % 10 == 0) input += std::string(rng() % 45, '1');
            input += finals[rng() % finals.size()];
            input += "ab\xdb";
            if (rng() % 8 == 0) input += "\r\n";
        }
        Screen whole_screen;
        AnsiRenderer whole{whole_screen};
        whole.feed(input);
        // Byte by byte, and in pieces that often end inside a number right
        // after whole sequences.
        for (std::size_t piece : {1u, 5u, 13u}) {
            Screen pieces_screen;
            AnsiRenderer pieces{pieces_screen};
            for (std::size_t i = 0; i < input.size(); i += piece) pieces.feed(std::string_view{input}.substr(i, piece));
            ASSERT_EQ(pieces_screen.grid(), whole_screen.grid()) << "round " << round << ", pieces of " << piece;
            ASSERT_EQ(pieces.foreground(), whole.foreground());
            ASSERT_EQ(pieces.background(), whole.background());
        }
    }
}

/// One input drawn by two renderers: whole in one call, and a byte at a
/// time (every sequence gathered in the buffer). Both screens are placed
/// first when `placed`, as the program's own drawing is.
struct WholeAndBytes {
    Screen whole_screen, bytes_screen;
    AnsiRenderer whole{whole_screen}, bytes{bytes_screen};
    explicit WholeAndBytes(std::string_view input, bool placed = true) {
        if (placed) {
            whole_screen.set_cursor(1, 1);
            bytes_screen.set_cursor(1, 1);
        }
        whole.feed(input);
        for (char c : input) bytes.feed(std::string_view{&c, 1});
    }
    WholeAndBytes(const WholeAndBytes&) = delete;
    WholeAndBytes& operator=(const WholeAndBytes&) = delete;
};

// Random mixes of sequences with a few glyphs, CRs and LFs between them,
// drawn whole and a byte at a time alike: the sequences of the cases above,
// ones that share their first bytes or differ only past them, numbers past
// nine digits, and thousands of distinct colour changes and placements.
TEST(AnsiRenderer, ManySequencesWholeEqualByteByByte) {
    std::vector<std::string> pool;
    for (const CursorCase& c : kCursorCases) pool.push_back(c.input);
    for (const ColourCase& c : kColourCases)
        for (const ColourStep& step : c.steps) pool.push_back(step.input);
    for (const char* s : {"\x1b[1;3m", "\x1b[1;31m", "\x1b[1;31;4m", "\x1b[1;31;44m", "\x1b[13m", "\x1b[31;1m",
                          "\x1b[1;1H", "\x1b[1;1f", "\x1b[11H", "\x1b[1;11H", "\x1b[;H", "\x1b[;;H", "\x1b[0;0;0m",
                          "\x1b[m", "\x1b[;m", "\x1b[;;m", "\x1b[1;2;3;4;5;6;7;8m", "\x1b[12345678;1234567H",
                          "\x1b[123456789;123456H", "\x1b[1234567890;12345H", "\x1b[0;1;5;7;8;30;47;2m", "\x1b[1;2?m",
                          "\x1b[5;5\r;5H", "\x1b[3;4x", "\x1b[24;80H\x1b[K", "\x1b[25;1H\x1b[K",
                          // Numbers past nine digits, which wrap to small ones in 32 bits.
                          "\x1b[4294967326m", "\x1b[0000000000031m", "\x1b[4294967297A", "\x1b[4294967297;5H",
                          "\x1b[5;4294967297H", "\x1b[1;4294967326m", "\x1b[4294967297;31m"})
        pool.emplace_back(s);
    std::mt19937 rng{11};
    const std::string finals = "ABCDHFfmsuJKhlx?";
    const auto random_sequence = [&] {
        std::string s = "\x1b[";
        const int fields = static_cast<int>(rng() % 6);
        for (int f = 0; f < fields; ++f) {
            if (f) s += ';';
            for (int d = static_cast<int>(rng() % 4); d > 0; --d) s += static_cast<char>('0' + rng() % 10);
        }
        return s + finals[rng() % finals.size()];
    };
    for (int i = 0; i < 40; ++i) pool.push_back(random_sequence());
    // Thousands of distinct colour changes and placements.
    std::vector<std::string> many;
    many.reserve(3000);
    for (int i = 0; i < 3000; ++i)
        many.push_back(i % 2 ? "\x1b[" + std::to_string(i % 23 + 1) + ";" + std::to_string(i % 80 + 1) + "H"
                             : "\x1b[" + std::to_string(i % 2) + ";" + std::to_string(30 + i % 8) + ";" +
                                   std::to_string(40 + i / 8 % 8) + ";" + std::to_string(i) + "m");
    // Alike in their first eight bytes, different in what follows them.
    std::vector<std::string> alike;
    alike.reserve(96);
    for (int v = 0; v < 48; ++v) {
        alike.push_back("\x1b[0;30;40;" + std::to_string(v) + "m");
        alike.push_back("\x1b[1;37;44;" + std::to_string(v) + ";5m");
    }

    const std::string glyphs = "ab\xdb  \r\n\x1b";
    for (const std::vector<std::string>* from : {&pool, &many, &alike}) {
        for (int round = 0; round < 20; ++round) {
            std::string input;
            for (int k = 0; k < 400; ++k) {
                input += (*from)[rng() % from->size()];
                for (int g = static_cast<int>(rng() % 7); g > 0; --g) input += glyphs[rng() % glyphs.size()];
            }
            const WholeAndBytes r{input};
            ASSERT_EQ(r.whole_screen.grid(), r.bytes_screen.grid()) << "round " << round;
            ASSERT_EQ(r.whole_screen.attr(), r.bytes_screen.attr()) << "round " << round;
            ASSERT_EQ(r.whole.foreground(), r.bytes.foreground());
            ASSERT_EQ(r.whole.background(), r.bytes.background());
            ASSERT_EQ(r.whole.in_sequence(), r.bytes.in_sequence());
        }
    }
}

// A single glyph between two sequences: in column 80 it wraps, and on the
// bottom row it scrolls, as any other.
TEST(AnsiRenderer, OneGlyphBetweenSequencesWrapsAndScrollsAsByteByByte) {
    const std::string inputs[] = {
        "\x1b[1;80Hx\x1b[1my\x1b[0m",                  // wraps to row 2
        "\x1b[23;1H\r\n\x1b[80Cx\x1b[31my\x1b[Kz",   // row 24, column 80: scrolls
        "\x1b[5;79Hab\x1b[1mc\x1b[Dd\x1b[s",            // column 80 reached by a run, then one glyph
    };
    for (const std::string& input : inputs) {
        const WholeAndBytes r{input, false};
        EXPECT_EQ(r.whole_screen.grid(), r.bytes_screen.grid()) << ::testing::PrintToString(input);
    }
    Screen screen;
    AnsiRenderer r{screen};
    r.feed(inputs[0]);
    EXPECT_EQ(screen.cell(1, 80).ch, 'x');
    EXPECT_EQ(screen.cell(2, 1).ch, 'y');
    EXPECT_EQ(screen.cursor().row, 2);
    EXPECT_EQ(screen.cursor().col, 2);
}

// Runs of glyphs (art's blanks and blocks, a control glyph) of every length
// up to and past the 8 looked at one by one and the 16 drawn at a time,
// from columns around a row's end, ended by a sequence, a CR or a LF: drawn
// whole they must leave the cells past each run as they were, exactly as
// drawn a byte at a time.
TEST(AnsiRenderer, RunsOfEveryLengthWholeEqualByteByByte) {
    for (const char first : {'\xdb', ' ', '\x01'}) {
        for (int col : {1, 57, 64, 65, 66, 73, 79}) {
            for (int n = 0; n <= 25; ++n) {
                for (const char* stop : {"\x1b[1;31m", "\r", "\n"}) {
                    // A row of text underneath, then the run over it.
                    std::string input = "\x1b[5;1H" + std::string(79, 'x') + "\x1b[5;" + std::to_string(col) + "H";
                    std::string run(static_cast<std::size_t>(n), '\xb2');
                    if (n > 0) run[0] = first;
                    input += run + stop + "\xdc\x1b[0m" + std::string(20, 'y');
                    const WholeAndBytes r{input};
                    ASSERT_EQ(r.whole_screen.grid(), r.bytes_screen.grid())
                        << "column " << col << ", " << n << " glyphs, stop " << ::testing::PrintToString(stop);
                }
            }
        }
    }
}

TEST(AnsiRenderer, MixedTextScreen) {
    Screen screen;
    AnsiRenderer r{screen};
    r.feed(kMixed);
    EXPECT_TRUE(testing::matches_golden("render_mixed.dump", screen.dump()));
}

TEST(AnsiRenderer, SplitAcrossCallsScreen) {
    // The colour routine and the chat send short pieces: an ESC at the end of
    // one call and its "[0m" at the start of the next are one sequence.
    Screen screen;
    AnsiRenderer r{screen};
    for (std::string_view piece : {"\x1b[1;3", "2mgreen \x1b", "[0m grey \x1b[", "44;", "37", "mon blue\x1b",
                                   "[K\r", "\nnext\x1b[", "5", "C", "five on\x1b[3", "1m\x1b", "[1", "0;", "7", "H",
                                   "row ten\x1b[s", "\x1b[", "H\x1b[", "u!"})
        r.feed(piece);
    EXPECT_TRUE(testing::matches_golden("render_split.dump", screen.dump()));
}

class ArtFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(ArtFixture, WholeScreenMatchesGolden) {
    const std::string name = GetParam();
    const std::string bytes = fixture(name);
    ASSERT_FALSE(bytes.empty());
    Screen screen;
    AnsiRenderer r{screen};
    r.feed(bytes);
    const std::string dump = screen.dump();
    std::string stem = name.substr(0, name.rfind('.'));
    std::erase(stem, '!');
    EXPECT_TRUE(testing::matches_golden("render_" + stem + ".dump", dump));

    // Pieces of irregular sizes give the same screen.
    Screen pieces_screen;
    AnsiRenderer pieces{pieces_screen};
    std::size_t step = 1;
    for (std::size_t i = 0; i < bytes.size(); i += step, step = step % 13 + 1)
        pieces.feed(std::string_view{bytes}.substr(i, step));
    EXPECT_EQ(pieces_screen.dump(), dump);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArtFixture,
                         ::testing::Values("bs-alove.ans", "cl!-al02.ans", "n-silove.ans", "x0-defcon25.ans",
                                           "x0-outlaw-research.ans"),
                         [](const auto& info) {
                             std::string n;
                             for (char ch : std::string{info.param})
                                 if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                             return n;
                         });

}  // namespace
}  // namespace nimbrel
