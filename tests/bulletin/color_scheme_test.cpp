#include "bulletin/color_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "console/cp437.h"
#include "console/errors.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::read_file;
using testing::write_file;

std::string RowText(const Screen& s, int row) {
    std::string out;
    for (int c = 1; c <= kCols; ++c) out += static_cast<char>(s.cell(row, c).ch);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

/// The default scheme as COLORS.DAT holds it.
const std::string kDefaultFile = std::string{"\xcd\r\n\x1b[0;36m\r\n\xfe\r\n\x1b[0;1;33m\r\n\x1b[0;1;37m\r\n"
                                             "\x1b[0;1;36m\r\n\x1b[0;1;36m\r\n\x1b[0;33m\r\n\x1b[0;1;33m\r\n"
                                             "\xda\xc4\xbf\r\n\xb3 \xb3\r\n\xc0\xc4\xd9\r\nYES\r\n"};

struct SchemeTest : ::testing::Test {
    testing::TestConsole tc;
    DosPaths paths;
    std::string routine_name;
    ScriptEntries script;
    BulletinJob job{tc.con, paths, routine_name, script, "", "", "LOCAL", true};
    std::string dir = testing::make_temp_dir("colors");
    std::string file = dir + "/NIMBRL/COLORS.DAT";

    void SetUp() override {
        job.nimbrl_dir = dir + "/NIMBRL\\";
        std::filesystem::create_directory(dir + "/NIMBRL");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    /// SaveColors, which ends the program on failure: true when it returned.
    bool Save(ColorScheme& s) {
        try {
            SaveColors(job, s);
            return true;
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.exit_code, 0);
            return false;
        }
    }
};

TEST_F(SchemeTest, DefaultsSavedByteForByte) {
    ColorScheme s;
    SetDefaultColors(s);
    ASSERT_TRUE(Save(s));
    EXPECT_EQ(read_file(file), kDefaultFile);
    EXPECT_FALSE(std::filesystem::exists(dir + "/NIMBRL/COLORS.NEW"));
    // The report on row 23, yellow on black.
    const std::string expected = "[ Colors saved to " + dir + "/NIMBRL\\COLORS.DAT ]";
    EXPECT_EQ(RowText(tc.con.screen, 23), expected);
    EXPECT_EQ(tc.con.screen.cursor().row, 24);
}

TEST_F(SchemeTest, RoundTripKeepsEveryByte) {
    ColorScheme s;
    SetDefaultColors(s);
    s.line_char = "\x04";
    s.bullet_char = "\x7f";
    s.line_color = "\x1b[1;35m";
    s.box_top = "   ";
    s.box_middle = "   ";
    s.box_bottom = u8"▀▀▀"_cp437;
    s.text_color = " \x1b[0;32m ";   // blanks at both ends survive
    s.clear_screen_flag = "NO ";
    ASSERT_TRUE(Save(s));
    ColorScheme back;
    LoadColors(job, back);
    ColorScheme copy = s;
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(*back.fields()[i], *copy.fields()[i]) << "field " << i + 1;
    EXPECT_EQ(back.clear_screen_flag, "NO ");
}

TEST_F(SchemeTest, LoadTakesLinesWholeAndIgnoresExtraLines) {
    write_file(dir + "/NIMBRL/colors.dat", kDefaultFile + "EXTRA\r\n");
    ColorScheme s;
    LoadColors(job, s);
    ColorScheme d;
    SetDefaultColors(d);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(*s.fields()[i], *d.fields()[i]) << "field " << i + 1;
}

TEST_F(SchemeTest, MissingFileGivesDefaultsAndCreatesNothing) {
    ColorScheme s;
    s.line_char = "x";
    LoadColors(job, s);
    EXPECT_EQ(s.line_char, "\xcd");
    EXPECT_EQ(s.clear_screen_flag, "YES");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SchemeTest, FewerThan13LinesIsInputPastEnd) {
    write_file(file, kDefaultFile.substr(0, kDefaultFile.rfind("YES")));   // 12 lines
    ColorScheme s;
    try {
        LoadColors(job, s);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 62);
    }
}

TEST_F(SchemeTest, FailedSaveKeepsTheOldScheme) {
    write_file(file, kDefaultFile);
    // The new file cannot be created: a directory stands in its place.
    std::filesystem::create_directory(dir + "/NIMBRL/COLORS.NEW");
    ColorScheme s;
    SetDefaultColors(s);
    s.clear_screen_flag = "NO ";
    tc.con.screen.set_cursor(10, 5);
    EXPECT_FALSE(Save(s));
    EXPECT_EQ(read_file(file), kDefaultFile);
    EXPECT_EQ(RowText(tc.con.screen, 11), "[ Unable to Save! ]");
    EXPECT_EQ(tc.con.screen.cursor().row, 12);
    ASSERT_EQ(tc.con.diagnostics.size(), 1u);
    EXPECT_NE(tc.con.diagnostics[0].find("not saved"), std::string::npos);
}

TEST_F(SchemeTest, SaveWithoutTheDirectory) {
    std::filesystem::remove_all(dir + "/NIMBRL");
    ColorScheme s;
    SetDefaultColors(s);
    EXPECT_FALSE(Save(s));
    EXPECT_EQ(RowText(tc.con.screen, 1), "[ Unable to Save! ]");
    EXPECT_FALSE(std::filesystem::exists(dir + "/NIMBRL"));
}

// ---- style tables ---------------------------------------------------------------

TEST(StyleTables, CodesOfTheCharacters) {
    const unsigned char lines[] = {196, 205, 254, 250, 176, 177, 178, 219, 223, 220,
                                   240, 4,   15,  45,  61,  175, 174, 42,  43,  35};
    const unsigned char bullets[] = {62, 60, 254, 250, 17, 16, 3, 127, 240, 4, 15, 45, 61, 175, 174, 42, 43, 22};
    EXPECT_EQ(kLineStyles.view(), std::string(std::begin(lines), std::end(lines)));
    EXPECT_EQ(kBulletChars.view(), std::string(std::begin(bullets), std::end(bullets)));
    EXPECT_EQ(kBoxStyles[6].top, "\x04\x04\x04");
    EXPECT_EQ(kBoxStyles[6].middle, "\x04 \x04");
    EXPECT_EQ(kBoxStyles[9].top, "   ");
    EXPECT_EQ(kBoxStyles[9].bottom, "\xdf\xdf\xdf");
    EXPECT_EQ(kBoxStyles[1].top, "\xc9\xcd\xbb");
    for (const BoxStyle& b : kBoxStyles) {
        EXPECT_EQ(b.top.size(), 3u);
        EXPECT_EQ(b.middle.size(), 3u);
        EXPECT_EQ(b.bottom.size(), 3u);
    }
    EXPECT_EQ(ColorChoice(false, 1), "\x1b[0;31m");
    EXPECT_EQ(ColorChoice(true, 7), "\x1b[1;37m");
}

}  // namespace
}  // namespace nimbrel
