// What nimbrel-view lets through to a terminal.
#include "console/terminal_view.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

const std::string kReset = "\x1b[0m";   // every output ends with it

struct Case {
    const char* what;
    std::string file;
    std::string shown;   // without the closing reset
};

TEST(TerminalView, PassesOnlyTheSequencesACallersTerminalActsOn) {
    // Literals are split after an escape such as "\x07" "b" because a hex escape takes every hex
    // digit that follows, so "\x07b" would be a single escape. In the too-long row, ESC, [ and 62
    // of the 70 digits are dropped, 64 bytes in all, and the other 8 digits and the m come out as
    // text. In the clear row a cursor-home follows the clear, since a terminal's own ESC[2J leaves
    // the cursor where it is.
    const Case cases[] = {
        {"colours and moves pass", "\x1b[1;33mA\x1b[2A\x1b[B\x1b[3C\x1b[D\x1b[5;9H\x1b[5;9f\x1b[K\x1b[J\x1b[s\x1b[u",
         "\x1b[1;33mA\x1b[2A\x1b[B\x1b[3C\x1b[D\x1b[5;9H\x1b[5;9f\x1b[K\x1b[J\x1b[s\x1b[u"},
        {"ESC[2J is the clear", "a\x1b[2Jb", "a\x1b[2J\x1b[Hb"},
        {"a cursor report request goes", "x\x1b[6ny", "xy"},
        {"private modes go", "\x1b[?25l\x1b[?1049hx", "x"},
        {"other finals go", "\x1b[2Sx\x1b[1;2rq\x1b[4i\x1b[0c", "xq"},
        {"intermediates go", "\x1b[1 qx\x1b[!p", "x"},
        {"a sequence cut by a control byte goes, the byte stays", "\x1b[1;3\rx", "\rx"},
        {"a sequence cut by a glyph goes", "\x1b[12\xdbx", "\xe2\x96\x88x"},
        {"a sequence at the end goes", "x\x1b[1;3", "x"},
        {"a lone ESC at the end goes", "x\x1b", "x"},
        {"a sequence too long goes, its tail shows", "\x1b[" + std::string(70, '1') + "mx", "11111111mx"},
        {"reset and other ESC sequences go", "\x1b" "c\x1b" "7\x1b" "8\x1b(0\x1b#8\x1b=\x1b>x", "x"},
        {"an ESC before a glyph goes alone", "\x1b\xdbx", "\xe2\x96\x88x"},
        {"OSC window title to BEL", "a\x1b]0;owned\x07" "b", "ab"},
        {"OSC clipboard write to ST", "a\x1b]52;c;ZWNobyBoaQ==\x1b\\b", "ab"},
        {"DCS query to ST", "a\x1bP$q\"p\x1b\\b", "ab"},
        {"APC, PM and SOS strings", "\x1b_x\x1b\\\x1b^y\x07\x1bXz\x1b\\w", "w"},
        {"an ESC inside a string ends it", "\x1b]0;t\x1b[31mx", "\x1b[31mx"},
        {"an unterminated string goes to the end", "a\x1b]0;" + std::string(100, 'x'), "a"},
        {"control bytes become glyphs", "\x01\x1b\x1b[0m\x7f", "\xe2\x98\xba\x1b[0m\xe2\x8c\x82"},
        {"C1 bytes become CP437 glyphs", "\x9b\x9d\x90", "\xc2\xa2\xc2\xa5\xc3\x89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset is added whatever the input held, so a row whose text is swallowed whole would
        // still expect these four bytes.
        EXPECT_EQ(ForTerminal(c.file), c.shown + kReset);
    }
}

TEST(TerminalView, AStringIsSwallowedWithinItsBound) {
    // Past the bound the string is over: what follows shows as text.
    // "0;" and all but two of the x are swallowed; the BEL shows nothing.
    const std::string body(kMaxStringBytes, 'x');
    // The count starts after ESC ] and takes in "0;", so kMaxStringBytes - 2 of the x go and two
    // are left. By then the string is over, and the BEL is an ordinary control byte, not a
    // terminator.
    EXPECT_EQ(ForTerminal("\x1b]0;" + body + "\x07" + "after"), "xxafter" + kReset);
}

}  // namespace
}  // namespace nimbrel
