/*
 * Checks how inline colour codes such as ~ or %*~ become ANSI sequences, and how text holding them
 * lands on the screen. TranslateColorCodes is compared string against string. The drawing tests
 * build a TestConsole, clear it so that the cursor starts at row 1, column 1, draw, then read
 * characters, attribute bytes and the cursor back from the screen model. ShowText, NewLines and
 * AnsiOut leave state behind, such as a rewritten or counted-down variable or a colour still in
 * effect, and the tests pin that down along with the drawing.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::TestConsole;

struct TranslateCase {
    std::string input, result;
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Longer codes contain shorter ones: %*~ ends in *~, which ends in ~. Replacing ~ first would
// leave a stray %* in the text, so these rows hold the longest match in first place.
TEST(TranslateColorCodes, EveryCodeInOrder) {
    // Each code alone, with what replaces it.
    const TranslateCase cases[] = {
        {"%*~", "\x1b[0;34m\x1b[5m"},     {"%*`", "\x1b[0;32m\x1b[5m"},
        {"%*//", "\x1b[0;36m\x1b[5m"},    {"%*^", "\x1b[0;31m\x1b[5m"},
        {"%*|", "\x1b[0;35m\x1b[5m"},     {"%*{", "\x1b[0;33m\x1b[5m"},
        {"%*}", "\x1b[0;37m\x1b[5m"},     {"%~", "\x1b[0;1;34m\x1b[5m"},
        {"%`", "\x1b[0;1;32m\x1b[5m"},    {"%//", "\x1b[0;1;36m\x1b[5m"},
        {"%^", "\x1b[0;1;31m\x1b[5m"},    {"%|", "\x1b[0;1;35m\x1b[5m"},
        {"%{", "\x1b[0;1;33m\x1b[5m"},    {"%}", "\x1b[0;1;37m\x1b[5m"},
        {"%\\", "\x1b[0;30;47m\x1b[5m"},  {"*~", "\x1b[0;34m"},
        {"*`", "\x1b[0;32m"},             {"*//", "\x1b[0;36m"},
        {"*^", "\x1b[0;31m"},             {"*|", "\x1b[0;35m"},
        {"*{", "\x1b[0;33m"},             {"*}", "\x1b[0;37m"},
        {"~", "\x1b[0;1;34m"},            {"`", "\x1b[0;1;32m"},
        {"//", "\x1b[0;1;36m"},           {"^", "\x1b[0;1;31m"},
        {"|", "\x1b[0;1;35m"},            {"{", "\x1b[0;1;33m"},
        {"}", "\x1b[0;1;37m"},            {"\\\\", "\x1b[0;30;47m"},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(TranslateColorCodes(c.input), c.result);
        // The letters on both sides catch a replacement that eats a neighbour or works just at the
        // start or end of the text.
        EXPECT_EQ(TranslateColorCodes("a" + c.input + "b"), "a" + c.result + "b");
    }
}

TEST(TranslateColorCodes, MarksPrecedenceAndPlainCharacters) {
    // The blanks for a || text number 39 less half the length of what follows, rounded down: 23
    // characters give 39 - 11 = 28, two give 38, none gives 39. Whatever stood before the mark is
    // dropped, as ab is in ab||cd.
    const TranslateCase cases[] = {
        {"||\\\\ Program Terminated! ", blanks(28) + "\x1b[0;30;47m Program Terminated! "},
        {"ab||cd", blanks(38) + "cd"},
        {"||", blanks(39)},
        {"a||b||c", blanks(37) + "b\x1b[0;1;35m\x1b[0;1;35mc"},   // later bars are magenta codes
        {"||" + std::string(79, 'x'), std::string(79, 'x')},
        {"||" + std::string(81, 'x'), std::string(81, 'x')},      // too long to centre: no blanks
        {"||{x", blanks(38) + "\x1b[0;1;33mx"},                   // codes count in the length
        {"x```y", "x\r\n\x1b[0;1;32my"},
        {"%*``", "%*\r\n"},                                        // the line break comes first
        {"``````", "\r\n\r\n\r\n"},
        {"%\\\\", "\x1b[0;30;47m\x1b[5m\\"},
        {"\\\\\\", "\x1b[0;30;47m\\"},
        {"///", "\x1b[0;1;36m/"},
        {"%%~", "%\x1b[0;1;34m\x1b[5m"},
        {"* ~", "* \x1b[0;1;34m"},
        {"}Can't find: {C:\\X.CMD", "\x1b[0;1;37mCan't find: \x1b[0;1;33mC:\\X.CMD"},
        {"(^A`N~S|I} color file)",
         "(\x1b[0;1;31mA\x1b[0;1;32mN\x1b[0;1;34mS\x1b[0;1;35mI\x1b[0;1;37m color file)"},
        {"}Press ^[{ENTER^]} to Continue : ",
         "\x1b[0;1;37mPress \x1b[0;1;31m[\x1b[0;1;33mENTER\x1b[0;1;31m]\x1b[0;1;37m to Continue : "},
        {"Plain text, 100% * / \\ [x] & more", "Plain text, 100% * / \\ [x] & more"},
        {"\x1b[10;1H\x1b[23C", "\x1b[10;1H\x1b[23C"},
        {"", ""},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        EXPECT_EQ(TranslateColorCodes(c.input), c.result);
    }
}

TEST(TranslateColorCodes, AnyBytesAreSafe) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The 512 bytes after the mark are too long to centre, and the lone bar in each run of 256
    // must still come out as magenta.
    std::string text = all + "||" + all + all;
    const std::string out = TranslateColorCodes(text);
    EXPECT_EQ(out.find("||"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;1;35m"), std::string::npos);
}

const Cell& at(const TestConsole& t, int row, int col) { return t.con.screen.cell(row, col); }

TEST(ShowText, DrawsTranslatedTextAndLeavesItInTheVariable) {
    TestConsole t;
    ClearScreen(t.con);
    std::string text = "}Can't find: {X.CMD";
    // Given a string variable, ShowText writes the translation back into it; the string_view calls
    // further down leave the caller's text alone.
    ShowText(t.con, text, 1);
    EXPECT_EQ(text, "\x1b[0;1;37mCan't find: \x1b[0;1;33mX.CMD");
    EXPECT_EQ(at(t, 1, 1).ch, 'C');
    EXPECT_EQ(at(t, 1, 1).attr.bits, 0x0F);
    // The words before it fill columns 1 to 12 and the sequences take no cells, so X lands in
    // column 13.
    EXPECT_EQ(at(t, 1, 13).ch, 'X');
    EXPECT_EQ(at(t, 1, 13).attr.bits, 0x0E);
    EXPECT_EQ(t.con.screen.cursor(), (Cursor{2, 1, true}));
    // The last colour stays in effect.
    EXPECT_EQ(t.con.renderer.foreground(), 14);
    EXPECT_EQ(t.con.screen.attr().bits, 0x0E);
}

TEST(ShowText, FlagOneAloneAddsALineBreak) {
    struct FlagCase {
        std::string text;
        int flag;
        Cursor cursor;
    };
    const FlagCase cases[] = {
        {"abc", 1, {2, 1, true}}, {"abc", 0, {1, 4, true}}, {"abc", 2, {1, 4, true}},
        {"abc", -1, {1, 4, true}}, {"", 1, {2, 1, true}},   {"", 0, {1, 1, true}},
        {"a``b", 0, {2, 2, true}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.flag));
        TestConsole t;
        ClearScreen(t.con);
        ShowText(t.con, std::string_view{c.text}, c.flag);
        EXPECT_EQ(t.con.screen.cursor(), c.cursor);
    }
}

TEST(ShowText, CentresAndPassesRawSequences) {
    TestConsole t;
    ClearScreen(t.con);
    ShowText(t.con, std::string_view{"||\\\\ Program Terminated! "}, 0);
    // The 28 centring blanks keep the old colour 0x07. The reversed text then fills columns 29 to
    // 49, which leaves the cursor at 50.
    EXPECT_EQ(at(t, 1, 28).attr.bits, 0x07);
    EXPECT_EQ(at(t, 1, 29).ch, ' ');
    EXPECT_EQ(at(t, 1, 29).attr.bits, 0x70);
    EXPECT_EQ(at(t, 1, 30).ch, 'P');
    EXPECT_EQ(t.con.screen.cursor().col, 50);

    ShowText(t.con, std::string_view{"\x1b[10;1H\x1b[23C*"}, 0);
    EXPECT_EQ(at(t, 10, 24).ch, '*');
}

TEST(NewLines, CountsDownAndWritesAtLeastOnce) {
    struct LinesCase {
        int count, rows, left;
    };
    // A line break goes out before the count is tested, so 0 still gives one row and ends at -1,
    // and -4 ends at -5.
    const LinesCase cases[] = {{3, 3, 0}, {1, 1, 0}, {0, 1, -1}, {-4, 1, -5}};
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.count);
        TestConsole t;
        ClearScreen(t.con);
        // Moves the cursor off column 1, so that the return to it is tested too.
        GapPuts(t.con, "ab");
        int count = c.count;
        NewLines(t.con, count);   // a variable is counted down
        EXPECT_EQ(count, c.left);
        EXPECT_EQ(t.con.screen.cursor(), (Cursor{1 + c.rows, 1, true}));
    }
    TestConsole t;
    ClearScreen(t.con);
    NewLines(t.con, 2);   // a literal
    EXPECT_EQ(t.con.screen.cursor().row, 3);
}

TEST(AnsiOut, SetsTheColourForWhatFollows) {
    TestConsole t;
    ClearScreen(t.con);
    AnsiOut(t.con, "\x1b[0;1;31m");
    GapPuts(t.con, "r");
    EXPECT_EQ(at(t, 1, 1).attr.bits, 0x0C);
}

}  // namespace
}  // namespace nimbrel
