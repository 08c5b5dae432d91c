#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::TestConsole;

std::string row_text(const Screen& s, int row) {
    std::string out;
    for (int col = 1; col <= 12; ++col) out += static_cast<char>(s.cell(row, col).ch);
    return out;
}

// The notice's cells, from its description: rows 10-12, columns 24-53 on
// light grey, the frame in columns 25-52, the message from column 29 of row 11.
TEST(PleaseWait, BoxOnRowsTenToTwelve) {
    TestConsole t;
    Screen& s = t.con.screen;
    s.set_cursor(24, 1);
    s.print("row 24 stays");
    s.set_cursor(25, 1);
    s.print("row 25 stays");
    s.set_cursor(5, 5);
    s.print("gone");

    PleaseWait(t.con);

    const std::string top = "\xda" + std::string(26, '\xc4') + "\xbf";      // ┌──┐
    const std::string bottom = "\xc0" + std::string(26, '\xc4') + "\xd9";   // └──┘
    const std::string message = "One moment, please...";
    for (int row = 1; row <= 23; ++row) {
        for (int col = 1; col <= 80; ++col) {
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
            const Cell& c = s.cell(row, col);
            if (row < 10 || row > 12 || col < 24 || col > 53) {
                EXPECT_EQ(c, (Cell{' ', Attr{0x07}}));
                continue;
            }
            std::uint8_t ch = ' ';
            if (col >= 25 && col <= 52) {
                if (row == 10) ch = static_cast<std::uint8_t>(top[static_cast<std::size_t>(col - 25)]);
                if (row == 12) ch = static_cast<std::uint8_t>(bottom[static_cast<std::size_t>(col - 25)]);
                if (row == 11 && (col == 25 || col == 52)) ch = 0xB3;   // │
                if (row == 11 && col >= 29 && col < 29 + static_cast<int>(message.size()))
                    ch = static_cast<std::uint8_t>(message[static_cast<std::size_t>(col - 29)]);
            }
            // Colours as the notice's sequences give them: the frame bright white
            // on light grey, the bottom line dark grey, the message blue; each
            // blank takes the colour of the sequence before it.
            std::uint8_t attr = 0x7F;
            if ((row == 10 && col == 24) || (row == 11 && col >= 29 && col <= 51) || (row == 12 && col == 24))
                attr = 0x71;
            if (row == 12 && col >= 26) attr = 0x78;
            EXPECT_EQ(c, (Cell{ch, Attr{attr}}));
        }
    }
    EXPECT_EQ(row_text(s, 24), "row 24 stays");
    EXPECT_EQ(row_text(s, 25), "row 25 stays");

    // Further output starts behind the box in light grey on black.
    EXPECT_EQ(s.cursor(), (Cursor{12, 54, true}));
    EXPECT_EQ(t.con.renderer.foreground(), 7);
    EXPECT_EQ(t.con.renderer.background(), 0);
    GapPuts(t.con, "x");
    EXPECT_EQ(s.cell(12, 54), (Cell{'x', Attr{0x07}}));
}

TEST(PleaseWait, ScreenDump) {
    TestConsole t;
    t.con.screen.set_cursor(24, 1);
    t.con.screen.print("row 24 stays");
    PleaseWait(t.con);
    EXPECT_TRUE(testing::matches_golden("please_wait.dump", t.con.screen.dump()));
}

}  // namespace
}  // namespace nimbrel
