// GetKey's results, F8, and the sysop chat on the scripted keyboard.
#include "console/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/ending.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::TestConsole;

constexpr std::uint8_t kBrightRed = 0x0C, kBrightYellow = 0x0E, kBrightCyan = 0x0B, kBrightWhite = 0x0F;

struct Keys {
    TestConsole t;
    std::string routine;
    SysopKeys keys{t.con, routine};
    Screen& screen() { return t.con.screen; }
    void type(std::string_view text) {
        for (unsigned char c : text) t.keys.press(c);
    }
};

std::string row_text(const Screen& s, int row, int col = 1, int count = kCols) {
    std::string out;
    for (int c = col; c < col + count; ++c) out += static_cast<char>(s.cell(row, c).ch);
    return out;
}

/// Checks a row's cells from col on: each run's text in its attribute.
void expect_runs(const Screen& s, int row, int col, const std::vector<std::pair<std::string, std::uint8_t>>& runs) {
    for (const auto& [text, attr] : runs)
        for (char ch : text) {
            SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
            EXPECT_EQ(s.cell(row, col), (Cell{static_cast<std::uint8_t>(ch), Attr{attr}}));
            ++col;
        }
}

TEST(GetKey, ResultTable) {
    struct Case {
        int code;
        bool in_chat;
        int result;
    };
    const Case cases[] = {
        {'q', false, 'Q'},
        {'q', true, 'q'},
        {'a', false, 'A'},
        {'z', false, 'Z'},
        {'`', false, '`'},   // the neighbours of a-z are not letters
        {'{', false, '{'},
        {'Q', true, 'Q'},
        {key::kEsc, false, 27},
        {key::kEnter, false, 13},
        {key::kBackspace, true, 8},
        {1, false, 1},
        {127, true, 127},
        {0x82, false, 0x82},   // é stays as it is
        {254, false, 254},
        {255, false, 0},   // ÿ
        {key::kF1, false, -1},
        {key::kHome, false, -2},
        {key::kEnd, false, -2},
        {key::kPgDn, false, -2},
        {key::kUp, false, 0},
        {key::kDown, false, 0},
        {key::kCtrlF10, false, 359},
        {256 + 45, false, 0},   // Alt+X
        {key::kF2, false, 0},
        {key::kPgUp, false, 0},
        {key::kLeft, false, 0},
        {key::kDel, false, 0},
        {key::kF10, true, 0},   // no second chat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + (c.in_chat ? " in a chat" : ""));
        Keys k;
        k.keys.in_chat = c.in_chat ? 1 : 0;
        k.screen().set_cursor(5, 7);
        const Grid before = k.screen().grid();
        k.t.keys.press(c.code);
        EXPECT_EQ(GetKey(k.keys), c.result);
        EXPECT_EQ(k.t.keys.pending(), 0u);
        EXPECT_EQ(k.screen().grid(), before);   // nothing drawn, the cursor where it was
        EXPECT_EQ(k.keys.in_chat, c.in_chat ? 1 : 0);
    }
}

TEST(GetKey, EmptyKeyboardGivesZeroAtOnce) {
    Keys k;
    k.t.keys.press('x', 1.0);   // not typed yet
    const Grid before = k.screen().grid();
    EXPECT_EQ(GetKey(k.keys), 0);
    EXPECT_EQ(k.t.clock.time, 0.0);
    EXPECT_EQ(k.t.clock.waits, 0);
    EXPECT_EQ(k.screen().grid(), before);
    EXPECT_EQ(k.t.keys.pending(), 1u);
}

TEST(GetKey, KeysTypedAheadComeInOrder) {
    Keys k;
    const int typed[] = {'a', key::kUp, 'b', key::kF1, 'c', key::kEnter};
    for (int code : typed) k.t.keys.press(code);
    std::vector<int> got;
    got.reserve(6);
    for (int i = 0; i < 6; ++i) got.push_back(GetKey(k.keys));
    EXPECT_EQ(got, (std::vector<int>{'A', 0, 'B', -1, 'C', 13}));
    EXPECT_EQ(GetKey(k.keys), 0);
}

TEST(WaitForKey, SleepsUntilTheKeyComes) {
    Keys k;
    k.t.keys.press('x', 3.5);
    WaitForKey(k.t.con);
    EXPECT_EQ(k.t.clock.time, 3.5);
    EXPECT_LE(k.t.clock.waits, 2);   // slept, did not spin
    EXPECT_EQ(GetKey(k.keys), 'X');
}

TEST(GetKey, F8ShowsTheRedMessageWaitsTwoSecondsAndEnds) {
    Keys k;
    ClearScreen(k.t.con);
    k.screen().set_cursor(3, 10);
    k.t.keys.press(key::kF8);
    k.t.keys.press('x', 0.5);   // typed during the pause: left for no one
    try {
        GetKey(k.keys);
        FAIL() << "F8 returned";
    } catch (const Ending& e) {
        EXPECT_EQ(e.kind, EndingKind::SysopExit);
    }
    // CR LF twice from row 3, the message, then one line break.
    expect_runs(k.screen(), 5, 1, {{"Returning You To The BBS", kBrightRed}});
    EXPECT_EQ(k.screen().cursor().row, 6);
    EXPECT_EQ(k.screen().cursor().col, 1);
    // 36 ticks of 1/18.2 s.
    EXPECT_GT(k.t.clock.time, 35 / kTicksPerSecond);
    EXPECT_LE(k.t.clock.time, 36 / kTicksPerSecond + 1e-6);
}

// ---- the chat ---------------------------------------------------------------------

TEST(SysopChat, BannersEchoAndClose) {
    for (int close : {key::kEsc, 24}) {
        SCOPED_TRACE(close);
        Keys k;
        ClearScreen(k.t.con);
        k.t.keys.press(key::kF10);
        k.type("Hi q");
        k.t.keys.press(key::kF10);   // ignored inside
        k.t.keys.press(key::kUp);    // ignored
        k.t.keys.press(close);
        k.t.keys.press('z');   // after the chat: the caller's
        EXPECT_EQ(GetKey(k.keys), 13);
        EXPECT_EQ(k.keys.in_chat, 0);
        EXPECT_EQ(k.keys.sysop_name, "The Sysop");
        EXPECT_EQ(k.t.keys.pending(), 1u);
        const Screen& s = k.screen();
        expect_runs(s, 3, 1,
                    {{"[", kBrightRed},
                     {"Chat Mode ", kBrightYellow},
                     {"* ", kBrightCyan},
                     {"The Sysop is Online", kBrightWhite},
                     {" * ", kBrightCyan},
                     {"Hit ", kBrightYellow},
                     {"ESC", kBrightWhite},
                     {" to Exit", kBrightYellow},
                     {"]", kBrightRed}});
        // The banner's CR LF and its line break, then the echo, not upper-cased.
        EXPECT_EQ(row_text(s, 4), std::string(80, ' '));
        expect_runs(s, 5, 1, {{"Hi q", kBrightCyan}});
        expect_runs(s, 7, 1,
                    {{"[", kBrightRed},
                     {"Chat Mode ", kBrightYellow},
                     {"* ", kBrightCyan},
                     {"The Sysop has Exited.", kBrightWhite},
                     {" * ", kBrightCyan},
                     {"]", kBrightRed}});
        EXPECT_EQ(row_text(s, 7, 39, 42), std::string(42, ' '));
        EXPECT_EQ(s.cursor().row, 9);
        EXPECT_EQ(s.cursor().col, 1);
        EXPECT_EQ(s.attr(), Attr{kBrightRed});   // the last bracket's colour stays
        EXPECT_EQ(GetKey(k.keys), 'Z');
    }
}

TEST(SysopChat, NameIsProperCasedOnceAndKept) {
    Keys k;
    k.keys.sysop_name = "JOHN SMITH III";
    k.t.keys.press(key::kEsc);
    SysopChat(k.keys);
    EXPECT_EQ(k.keys.sysop_name, "John Smith III");
    EXPECT_EQ(row_text(k.screen(), 3, 14, 27), "John Smith III is Online * ");
}

TEST(SysopChat, FreshStateAtEveryOpening) {
    Keys k;
    k.type("ab cd");
    k.t.keys.press(key::kEsc);
    SysopChat(k.keys);
    k.t.keys.press(key::kEsc);
    SysopChat(k.keys);
    EXPECT_EQ(k.keys.chat.count, 0);
    EXPECT_EQ(k.keys.chat.position, 0);
}

// ---- typing --------------------------------------------------------------------------

/// A chat typing from row 1, column 1, in bright cyan.
struct Chat : Keys {
    Chat() {
        ClearScreen(t.con);
        AnsiOut(t.con, "\x1b[0;1;36m");
    }
    void chat(std::string_view text) {
        for (unsigned char c : text) ChatChar(keys, c == '\b' ? key::kBackspace : c == '\r' ? key::kEnter : c);
    }
};

TEST(ChatChar, TypingTable) {
    struct Case {
        std::string typed;   // \b Backspace, \x7f Delete, \r Enter
        std::string row1, row2;
        int row, col;   // the cursor
        int count, position;
    };
    const Case cases[] = {
        {"hello", "hello", "", 1, 6, 5, 0},
        {"hello\b\b", "hel", "", 1, 4, 3, 0},
        {"hello\x7f\x7f", "hel", "", 1, 4, 3, 0},
        {"\b", "", "", 1, 1, 0, 0},   // nothing to erase
        {"ab\b\b\b\bc", "c", "", 1, 2, 1, 0},
        {"ab cd", "ab cd", "", 1, 6, 5, 3},
        {"ab cd\b\b\b", "ab", "", 1, 3, 2, 0},   // back over the blank: no word collected
        {"ab\rcd", "ab", "cd", 2, 3, 2, 0},
        {"ab cd\rx y", "ab cd", "x y", 2, 4, 3, 2},
        {"\r\r", "", "", 3, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Chat k;
        k.chat(c.typed);
        const Screen& s = k.screen();
        EXPECT_EQ(row_text(s, 1), c.row1 + std::string(80 - c.row1.size(), ' '));
        EXPECT_EQ(row_text(s, 2), c.row2 + std::string(80 - c.row2.size(), ' '));
        EXPECT_EQ(s.cursor().row, c.row);
        EXPECT_EQ(s.cursor().col, c.col);
        EXPECT_EQ(k.keys.chat.count, c.count);
        EXPECT_EQ(k.keys.chat.position, c.position);
        for (int col = 1; col <= static_cast<int>(c.row1.size()); ++col)
            EXPECT_EQ(s.cell(1, col).attr, Attr{kBrightCyan});
    }
}

TEST(ChatChar, BackspaceBlanksTheErasedCharactersOfTheWord) {
    Chat k;
    k.chat("x abcd\b\b");
    EXPECT_EQ(k.keys.chat.word, "ab" + std::string(88, ' '));
}

TEST(ChatChar, WordCrossingTheMarginIsCarriedWhole) {
    Chat k;
    k.chat(std::string(70, 'x') + " hell");   // 75 characters on the line
    EXPECT_EQ(k.keys.chat.count, 75);
    k.chat("o");
    const Screen& s = k.screen();
    EXPECT_EQ(row_text(s, 1), std::string(70, 'x') + std::string(10, ' '));
    EXPECT_EQ(row_text(s, 2, 1, 6), "hello ");
    EXPECT_EQ(s.cursor().col, 6);
    // The line after a carried word counts one more than it shows, so it
    // is full at 74 columns.
    EXPECT_EQ(k.keys.chat.count, 6);
    k.chat(" " + std::string(68, 'y'));
    EXPECT_EQ(k.keys.chat.count, 75);
    EXPECT_EQ(s.cursor().col, 75);
    k.chat("q");
    EXPECT_EQ(row_text(s, 2), "hello" + std::string(75, ' '));
    EXPECT_EQ(row_text(s, 3), std::string(68, 'y') + "q" + std::string(11, ' '));
    EXPECT_EQ(k.keys.chat.count, 70);
    // The next character is stored after the carried word's last one.
    k.chat("!");
    EXPECT_EQ(k.keys.chat.word.substr(0, 71), std::string(68, 'y') + "q! ");
}

TEST(ChatChar, CarryDependsOnTheWordsLength) {
    struct Case {
        std::string before;   // the line up to the margin, the word's start included
        char typed;
        std::string row1, row2;
        int count;
    };
    const std::string z72(72, 'z'), z73(73, 'z');
    const Case cases[] = {
        // 73 characters with the typed one: carried.
        {"ab " + z72, 'z', "ab", z73, 74},
        // 74: broken at the margin, the typed character going on below.
        {"a " + z73, 'z', "a " + z73, "z", 1},
        // The line's first word (no blank yet): broken, nothing erased.
        {std::string(75, 'a'), 'b', std::string(75, 'a'), "b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row1);
        Chat k;
        k.chat(c.before);
        ASSERT_EQ(k.keys.chat.count, 75);
        k.chat(std::string(1, c.typed));
        const Screen& s = k.screen();
        EXPECT_EQ(row_text(s, 1), c.row1 + std::string(80 - c.row1.size(), ' '));
        EXPECT_EQ(row_text(s, 2), c.row2 + std::string(80 - c.row2.size(), ' '));
        EXPECT_EQ(k.keys.chat.count, c.count);
        EXPECT_EQ(s.cursor().col, static_cast<int>(c.row2.size()) + 1);
    }
}

TEST(ChatChar, BrokenWordGoesOnFromTheTypedCharacter) {
    // A long word broken at the margin is collected on from its new line:
    // the next blank and word behave as on any line.
    Chat k;
    k.chat("a " + std::string(74, 'z') + "q");
    EXPECT_EQ(row_text(k.screen(), 2, 1, 3), "zq ");
    EXPECT_EQ(k.keys.chat.word.substr(0, 3), "zq ");
    EXPECT_EQ(k.keys.chat.position, 3);
    // A first word's earlier buffer never shows: an old word, then a line's
    // first word typed past the margin.
    Chat f;
    f.chat("old word\r" + std::string(75, 'a') + "b");
    EXPECT_EQ(row_text(f.screen(), 3), "b" + std::string(79, ' '));
    EXPECT_EQ(f.keys.chat.position, 0);
}

TEST(ChatChar, CarriedWordTypedOnToTheMarginIsBrokenNotCarriedAgain) {
    Chat k;
    k.chat(std::string(70, 'x') + " hello");   // "hello" carried, count 6 for 5 shown
    k.chat(std::string(69, 'w'));              // count 75, 74 shown
    ASSERT_EQ(k.keys.chat.count, 75);
    k.chat("v");
    const Screen& s = k.screen();
    EXPECT_EQ(row_text(s, 2), "hello" + std::string(69, 'w') + std::string(6, ' '));
    EXPECT_EQ(row_text(s, 3), "v" + std::string(79, ' '));
}

TEST(ChatChar, BlankOrEnterAtTheMarginStartsANewLine) {
    for (char end : {' ', '\r'}) {
        SCOPED_TRACE(static_cast<int>(end));
        Chat k;
        k.chat(std::string(70, 'x') + " abcd" + end + "y");
        const Screen& s = k.screen();
        EXPECT_EQ(row_text(s, 1), std::string(70, 'x') + " abcd" + std::string(5, ' '));
        EXPECT_EQ(row_text(s, 2), "y" + std::string(79, ' '));
        EXPECT_EQ(k.keys.chat.count, 1);
        EXPECT_EQ(k.keys.chat.position, 0);   // a new line collects from its first blank
    }
}

// ---- Backspace ------------------------------------------------------------------------

TEST(Backspace, ErasesToTheLeftAndNeverLeavesTheRow) {
    struct Case {
        int col, n;
        int end_col;
    };
    const Case cases[] = {
        {10, 1, 9}, {10, 3, 7}, {10, 9, 1}, {10, 0, 9}, {10, -4, 9}, {3, 5, 1}, {1, 1, 1}, {80, 2, 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + " by " + std::to_string(c.n));
        Keys k;
        Screen& s = k.screen();
        for (int row = 4; row <= 6; ++row) {
            s.set_cursor(row, 1);
            s.put_run(std::string(80, '#'));
        }
        s.set_attr(Attr{0x1E});
        s.set_cursor(5, c.col);
        Backspace(k.keys, c.n);
        EXPECT_EQ(k.routine, "Backspace");
        EXPECT_EQ(s.cursor().row, 5);
        EXPECT_EQ(s.cursor().col, c.end_col);
        EXPECT_EQ(row_text(s, 4), std::string(80, '#'));
        EXPECT_EQ(row_text(s, 6), std::string(80, '#'));
        const int erased_to = std::max(c.col - 1, 1);
        for (int col = 1; col <= 80; ++col) {
            const bool erased = col >= c.end_col && col <= erased_to;
            EXPECT_EQ(s.cell(5, col), erased ? (Cell{' ', Attr{0x1E}}) : (Cell{'#', Attr{0x07}})) << col;
        }
    }
}

}   // namespace
}   // namespace nimbrel
