/*
 * Draws the session panel, the capture window frame and pane texts on a fixture's screen and
 * compares the resulting cells with expected glyphs and colours. The panel's picture is kept as a
 * table of cell runs, which one test walks cell by cell before it also compares a dump of the
 * screen with a golden file. The remaining tests look at the panel's string itself, at cursor
 * moves, at a pane being rewritten and at number formatting. Tests that need a screen build their
 * own fixture, so no screen state passes from one to the next.
 */
#include "connection/session_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "tests/connection/line_fixture.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::LineFixture;

constexpr std::uint8_t kShade = 0xB0, kLowerHalf = 0xDC, kLeftHalf = 0xDD, kRightHalf = 0xDE, kRule = 0xC4;

// Attributes the panel's colour sequences give (background * 16 + foreground).
constexpr std::uint8_t kYellow = 0x06;       // ESC[0;33m
constexpr std::uint8_t kYellowOnGrey = 0x76; // ESC[0;33;47m
constexpr std::uint8_t kFrame = 0x78;        // ESC[0;1;30;47m: dark grey on grey
// ANSI and the attribute byte number the colours differently: blue is 4 in the sequence but 1
// here. The title is blue background 1 * 16 plus white 7 plus 8 for bold, which gives 0x1F.
constexpr std::uint8_t kTitle = 0x1F;        // ESC[0;1;44m
constexpr std::uint8_t kShadow = 0x08;       // ESC[0;1;30m
constexpr std::uint8_t kLabelEdge = 0x28;    // ESC[0;1;30;42m
constexpr std::uint8_t kLabel = 0x2F;        // ESC[0;1;42m
constexpr std::uint8_t kCancelBar = 0x18;    // ESC[0;1;30;44m
constexpr std::uint8_t kCleared = 0x07;

/// One run of equal cells: row, columns from..to, glyph (0: the text below).
struct CellRun {
    int row, from, to;
    std::uint8_t glyph;
    std::uint8_t attr;
    const char* text = nullptr;
};

// The runs must neither overlap nor leave a gap over the 25 rows of 80 columns, because the caller
// compares the number of cells it visited with the size of the screen.
std::vector<CellRun> expected_panel() {
    std::vector<CellRun> runs;
    // Covers columns 1 to 6 and 72 to 79 of a row. The caller must add columns 7 to 71; column 80
    // is added for the upper rows near the end.
    auto edges = [&runs](int r) {
        runs.push_back({r, 1, 4, kShade, kYellow});
        runs.push_back({r, 5, 5, ' ', kYellowOnGrey});
        runs.push_back({r, 6, 6, kLeftHalf, kFrame});
        runs.push_back({r, 72, 72, kRightHalf, kFrame});
        runs.push_back({r, 73, 73, ' ', kFrame});
        runs.push_back({r, 74, 75, kShade, kShadow});
        runs.push_back({r, 76, 79, kShade, kYellow});
    };
    runs.push_back({1, 1, 79, kShade, kYellow});
    runs.push_back({2, 1, 4, kShade, kYellow});
    runs.push_back({2, 5, 5, ' ', kYellowOnGrey});
    runs.push_back({2, 6, 72, kLowerHalf, kFrame});
    runs.push_back({2, 73, 73, ' ', kFrame});
    runs.push_back({2, 74, 79, kShade, kYellow});
    edges(3);
    // The text must be as long as its run: 16 characters for columns 7 to 22. Its leading blank
    // puts the Q in column 8.
    runs.push_back({3, 7, 22, 0, kTitle, " Quorvax Nimbrel"});
    runs.push_back({3, 23, 71, ' ', kTitle});
    const char* labels[] = {"Status  ", "Command ", "Modem   ", "Message "};
    for (int r = 4; r <= 12; ++r) {
        edges(r);
        // Even rows are rules and odd rows are panes, so (r - 5) / 2 turns rows 5, 7, 9 and 11
        // into labels 0 to 3.
        if (r % 2 == 0) {
            runs.push_back({r, 7, 71, kRule, kYellow});
        } else {
            runs.push_back({r, 7, 8, ' ', kCleared});
            runs.push_back({r, 9, 9, ' ', kLabelEdge});
            runs.push_back({r, 10, 17, 0, kLabel, labels[(r - 5) / 2]});
            runs.push_back({r, 18, 71, ' ', kCleared});
        }
    }
    edges(13);
    runs.push_back({13, 7, 71, ' ', kCancelBar});
    runs.push_back({14, 1, 4, kShade, kYellow});
    runs.push_back({14, 5, 73, kLowerHalf, kFrame});
    runs.push_back({14, 74, 75, kShade, kShadow});
    runs.push_back({14, 76, 79, kShade, kYellow});
    runs.push_back({15, 1, 7, kShade, kYellow});
    runs.push_back({15, 8, 75, kShade, kShadow});
    runs.push_back({15, 76, 79, kShade, kYellow});
    runs.push_back({16, 1, 79, kShade, kYellow});
    for (int r = 1; r <= 16; ++r) runs.push_back({r, 80, 80, ' ', kCleared});   // never written
    for (int r = 17; r <= 25; ++r) runs.push_back({r, 1, 80, ' ', kCleared});
    return runs;
}

TEST(SessionScreen, PanelCellByCell) {
    LineFixture f;
    // Something is on the screen before the draw, so the panel is also checked against earlier
    // output.
    f.con.screen.put_run("left over");
    drawscreen(f.session);
    const Screen& s = f.con.screen;
    int checked = 0;
    for (const CellRun& run : expected_panel()) {
        for (int c = run.from; c <= run.to; ++c, ++checked) {
            SCOPED_TRACE(::testing::Message() << "row " << run.row << " column " << c);
            const std::uint8_t glyph = run.text ? static_cast<std::uint8_t>(run.text[c - run.from]) : run.glyph;
            EXPECT_EQ(s.cell(run.row, c).ch, glyph);
            EXPECT_EQ(s.cell(run.row, c).attr.bits, run.attr);
        }
    }
    EXPECT_EQ(checked, kRows * kCols);   // the table covers every cell
    EXPECT_EQ(f.routine_name, "drawscreen");
    EXPECT_FALSE(s.cursor().visible);
    EXPECT_TRUE(testing::matches_golden("session_screen.dump", s.dump()));
}

TEST(SessionScreen, PanelTextShape) {
    const std::string& text = SessionPanelText();
    EXPECT_EQ(text.rfind("\x1b[1;1H", 0), 0u);
    // 16 rows joined by CR LF: 15 line ends, none after the last row.
    std::size_t ends = 0;
    // Stepping by 2 goes past the pair just found; searching again from the same place would never
    // end.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++ends;
    EXPECT_EQ(ends, 15u);
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
    // No colour-code characters: ShowText draws it as it is.
    EXPECT_EQ(TranslateColorCodes(text), text);
}

TEST(SessionScreen, CaptureWindowFrame) {
    LineFixture f;
    drawscreen(f.session);
    DrawCaptureWindow(f.session);
    const Screen& s = f.con.screen;
    for (int row : {17, 24})
        for (int c = 1; c <= 79; ++c) {
            ASSERT_EQ(s.cell(row, c).ch, kRule) << row << "," << c;
            ASSERT_EQ(s.cell(row, c).attr.bits, kTitle) << row << "," << c;
        }
    // Column 80 is included here, while the two rules are checked only up to column 79.
    for (int row = 18; row <= 23; ++row)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.cell(row, c), Cell{}) << row << "," << c;
    // The panel did not scroll.
    EXPECT_EQ(s.cell(1, 1).ch, kShade);
    EXPECT_EQ(s.cell(3, 8).ch, 'Q');
    EXPECT_EQ(s.attr().bits, 0x07);   // ESC[0m at its end
}

TEST(PutCursor, MovesTheCursorAndSendsNothing) {
    LineFixture f;
    // The port is opened so that anything sent would have a line to reach; the empty check at the
    // end rests on that.
    f.serial.ComOpen({9600, false});
    PutCursor(f.session, 5, 20);
    EXPECT_EQ(f.con.screen.cursor().row, 5);
    EXPECT_EQ(f.con.screen.cursor().col, 20);
    PutCursor(f.session, 0, 0);   // 0 counts as 1
    EXPECT_EQ(f.con.screen.cursor().row, 1);
    EXPECT_EQ(f.con.screen.cursor().col, 1);
    drawscreen(f.session);
    EXPECT_EQ(f.line.sent, "");
}

TEST(WritePane, ShorterTextLeavesNoRemains) {
    LineFixture f;
    drawscreen(f.session);
    // The braces are colour codes and take no cell: the second text starts with its O in column
    // 20, in the colour that } selects.
    WritePane(f.session, kStatusPane, 40, "{Initializing Modem at 9600 baud.");
    WritePane(f.session, kStatusPane, 40, "}OK");
    EXPECT_EQ(testing::trimmed(testing::screen_text(f.con.screen, 5, 20, 52)), "OK");
    // The blanks take the colour the text before them left (bright yellow).
    EXPECT_EQ(f.con.screen.cell(5, 30).attr.bits, 0x0E);
    EXPECT_EQ(f.con.screen.cell(5, 20).attr.bits, 0x0F);
}

TEST(WrittenOut, OneLeadingBlankOrAMinus) {
    EXPECT_EQ(written_out(0), " 0");
    EXPECT_EQ(written_out(9600), " 9600");
    EXPECT_EQ(written_out(-3), "-3");
}

}  // namespace
}  // namespace nimbrel
