#include "control/leave.h"

#include <gtest/gtest.h>

#include "console/errors.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::TestConsole;

/// Leave with an outcome: true when it ended the program with it.
bool leave(nimbrel::Run& run, Outcome outcome) {
    try {
        Leave(run, outcome);
    } catch (const ProgramEnd& end) {
        return end.outcome == outcome;
    }
    return false;
}

TEST(Leave, ClosingScreenAndPlainConsole) {
    TestConsole t;
    nimbrel::Run run{t.con};
    t.con.screen.set_print_area(18, 23);
    t.con.screen.set_cursor_visible(false);
    EXPECT_TRUE(leave(run, Outcome::Succeeded));
    const Screen& s = t.con.screen;
    EXPECT_TRUE(testing::matches_golden("leave.dump", s.dump()));
    EXPECT_EQ(s.top(), 1);
    EXPECT_EQ(s.bottom(), 25);
    EXPECT_EQ(s.cursor(), (Cursor{25, 1, true}));
    for (int row = 22; row <= 25; ++row)
        for (int col = 1; col <= kCols; ++col) ASSERT_EQ(s.cell(row, col).ch, ' ') << row << "," << col;
    // The box, scrolled up twice by the final blanks, stands on rows 4 to 14.
    EXPECT_EQ(s.cell(4, 9).ch, 0xDA);    // top-left corner
    EXPECT_EQ(s.cell(13, 9).ch, 0xC0);   // bottom-left corner
    EXPECT_NEAR(t.clock.time, 2 * 18 / kTicksPerSecond, 0.1);
}

TEST(Leave, NameFieldCentresTheProgramName) {
    const std::string text = ClosingScreenText();
    // A name of 7 characters: 22 blanks either side in the 51-column field.
    EXPECT_NE(text.find(std::string(22, ' ') + "Nimbrel" + std::string(22, ' ') + " "), std::string::npos);
    EXPECT_NE(text.find("Version dated 01-01-1996 for Linux sysops"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel
