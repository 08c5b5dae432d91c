/*
 * Checks how a colour scheme of 13 text fields is written to COLORS.DAT in a board's NIMBRL folder
 * and read back, and pins the character tables and colour codes a scheme is picked from. The tests
 * run against real files in a temporary folder, and a scripted console stands in for the caller's
 * screen. A save goes to COLORS.NEW first and then takes the old file's place, so the failure
 * tests look at three things afterwards: the old bytes, the absence of COLORS.NEW and the message
 * on the screen. Faults that a real disk will not produce on demand are injected by assigning a
 * new DosPaths to the fixture's paths, which the job already uses.
 */
#include "bulletin/color_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/cp437.h"
#include "console/errors.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::read_file;
using testing::write_file;

// Reads one screen row, columns counted from 1, without its trailing blanks. On a blank row
// find_last_not_of gives npos, npos + 1 wraps to 0, and the result is the empty string.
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

// The order of the members matters: job is built from tc, paths, routine_name and script, and file
// from dir, so each must be declared after what it uses. Assigning to paths later changes what
// job's loads and saves run on.
struct SchemeTest : ::testing::Test {
    testing::TestConsole tc;
    DosPaths paths;
    std::string routine_name;
    ScriptEntries script;
    BulletinJob job{tc.con, paths, routine_name, script, "", "", "LOCAL", true};
    std::string dir = testing::make_temp_dir("colors");
    std::string file = dir + "/NIMBRL/COLORS.DAT";

    void SetUp() override {
        // The folder is given with a DOS backslash at its end, since the file name is appended
        // directly. The report on the screen shows that spelling, while the checks on disk use the
        // plain path in file.
        job.nimbrl_dir = dir + "/NIMBRL\\";
        std::filesystem::create_directory(dir + "/NIMBRL");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    /// SaveColors, which ends the program on failure: true when it returned.
    bool Save(ColorScheme& s) {
        // The failure is turned into a return value so that a test can go on to inspect the files
        // and the screen. The outcome is checked with EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        try {
            SaveColors(job, s);
            return true;
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.outcome, Outcome::Failed);
            return false;
        }
    }
};

// After a good save the bytes on disk equal the 13 CRLF lines, COLORS.NEW is gone, and the cursor
// has moved to the row below the report.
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
    // Control bytes, fields of blanks alone and high CP437 bytes are the values that trimming or
    // text conversion would damage.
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
    // EXTRA is a 14th line, after the 13 that make up a scheme.
    write_file(dir + "/NIMBRL/colors.dat", kDefaultFile + "EXTRA\r\n");
    ColorScheme s;
    LoadColors(job, s);
    ColorScheme d;
    SetDefaultColors(d);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(*s.fields()[i], *d.fields()[i]) << "field " << i + 1;
}

TEST_F(SchemeTest, MissingFileGivesDefaultsAndCreatesNothing) {
    ColorScheme s;
    // A value set beforehand shows that loading without a file overwrites the fields with the
    // defaults and does not just leave them alone.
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

TEST_F(SchemeTest, UnreadableFileIsADeviceErrorForTheTrap) {
    write_file(file, kDefaultFile);
    testing::FailingFiles files;
    files.add({testing::FailingFiles::Op::Read, "COLORS.DAT", EIO});
    // The job was built before this assignment and still reads through the failing files.
    paths = DosPaths{{}, "", files};
    ColorScheme s;
    try {
        LoadColors(job, s);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 57);
    }
}

TEST_F(SchemeTest, FailedSaveKeepsTheOldScheme) {
    write_file(file, kDefaultFile);
    // The new file cannot be created: a directory stands in its place.
    std::filesystem::create_directory(dir + "/NIMBRL/COLORS.NEW");
    ColorScheme s;
    SetDefaultColors(s);
    // Differs from the YES in the file, so a save that had gone through would show in the byte
    // comparison below.
    s.clear_screen_flag = "NO ";
    // The cursor stands in column 5, so the message starts on a fresh line: row 11, with the
    // cursor on row 12 afterwards. From column 1 it would appear on the cursor's own row, as in
    // the tests below that start there.
    tc.con.screen.set_cursor(10, 5);
    EXPECT_FALSE(Save(s));
    EXPECT_EQ(read_file(file), kDefaultFile);
    EXPECT_EQ(RowText(tc.con.screen, 11), "[ Unable to Save! ]");
    EXPECT_EQ(tc.con.screen.cursor().row, 12);
    ASSERT_EQ(tc.con.diagnostics().size(), 1u);
    EXPECT_NE(tc.con.diagnostics()[0].find("not saved"), std::string::npos);
}

// Whatever stands at COLORS.NEW (a stale file, a symlink to a file of the
// user's, a FIFO) is removed, never written through, and never hangs the save.
TEST_F(SchemeTest, WhateverStandsAtTheNewFileIsRemoved) {
    const std::string fresh = dir + "/NIMBRL/COLORS.NEW";
    const std::string victim = dir + "/victim.txt";
    // Each plant function puts one kind of obstacle at the first path; the symlink cases also use
    // the second path as the link's target.
    struct Case {
        std::string what;
        void (*plant)(const std::string& fresh, const std::string& victim);
    };
    const Case cases[] = {
        {"stale file", [](const std::string& f, const std::string&) { write_file(f, "half a scheme"); }},
        {"symlink", [](const std::string& f, const std::string& v) { std::filesystem::create_symlink(v, f); }},
        {"dangling symlink",
         [](const std::string& f, const std::string& v) { std::filesystem::create_symlink(v + ".none", f); }},
        {"FIFO", [](const std::string& f, const std::string&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(victim, "the user's own file");
        c.plant(fresh, victim);
        ColorScheme s;
        SetDefaultColors(s);
        ASSERT_TRUE(Save(s));
        EXPECT_EQ(read_file(file), kDefaultFile);
        EXPECT_EQ(read_file(victim), "the user's own file");
        // symlink_status looks at the link itself. Plain exists follows links and would report a
        // leftover dangling link as absent.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fresh)));
        // Opening the dangling link for writing would have created its target, so this file must
        // not have appeared.
        EXPECT_FALSE(std::filesystem::exists(victim + ".none"));
    }
}

TEST_F(SchemeTest, SaveKeepsTheModeAndOwnerOfTheOldFile) {
    write_file(file, kDefaultFile);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Giving a file to another user needs root, so the owner is checked just when the tests run as
    // root; the mode is checked either way.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
    }
    ColorScheme s;
    SetDefaultColors(s);
    s.clear_screen_flag = "NO ";
    ASSERT_TRUE(Save(s));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The old file still exists while the new one is created, so the two cannot share an inode
    // number.
    EXPECT_NE(after.st_ino, before.st_ino);   // replaced, not rewritten in place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(after.st_uid, 12345u);
        EXPECT_EQ(after.st_gid, 23456u);
    }
}

// Each failure of the save, through a file system that fails on purpose:
// the old scheme stays, no COLORS.NEW is left, "[ Unable to Save! ]".
TEST_F(SchemeTest, EveryFailedStepEndsUnableToSave) {
    using Op = testing::FailingFiles::Op;
    struct Case {
        std::string what;
        testing::FailingFiles::Fault fault;
    };
    // One fault for each step, from creating COLORS.NEW to renaming it over the old file.
    const Case cases[] = {
        {"create refused", {Op::Create, "COLORS.NEW", EACCES}},
        {"disk full", {Op::Write, "COLORS.NEW", ENOSPC}},
        {"disk full after a short write", {Op::Write, "COLORS.NEW", ENOSPC, 1, 20}},
        {"sync fails", {Op::Fsync, "COLORS.NEW", EIO}},
        {"close fails", {Op::Close, "COLORS.NEW", EIO}},
        {"rename fails", {Op::Rename, "COLORS.NEW", EIO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, kDefaultFile);
        testing::FailingFiles files;
        files.add(c.fault);
        paths = DosPaths{{}, "", files};
        tc.con.screen.set_cursor(3, 1);
        ColorScheme s;
        SetDefaultColors(s);
        // Makes the new scheme differ from the default file, so the comparison below can tell the
        // old contents from the new.
        s.line_char = "-";
        EXPECT_FALSE(Save(s));
        EXPECT_EQ(read_file(file), kDefaultFile);
        EXPECT_FALSE(std::filesystem::exists(dir + "/NIMBRL/COLORS.NEW"));
        EXPECT_EQ(RowText(tc.con.screen, 3), "[ Unable to Save! ]");
        paths = DosPaths{};
    }
}

// A new board has no NIMBRL folder yet: the save makes it (0755 less the
// umask) rather than losing the edits.
TEST_F(SchemeTest, SaveMakesAMissingNimbrlFolder) {
    std::filesystem::remove_all(dir + "/NIMBRL");
    // The umask belongs to the whole process. It is put back before the first ASSERT, which could
    // leave the test early and pass the changed mask on to later tests.
    const mode_t old_mask = ::umask(027);
    ColorScheme s;
    SetDefaultColors(s);
    // A load that finds no file gives YES, so reading NO back proves the file was written.
    s.clear_screen_flag = "NO ";
    const bool saved = Save(s);
    ::umask(old_mask);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/NIMBRL").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 0755 with the bits of 027 cleared is 0750.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ColorScheme back;
    LoadColors(job, back);
    EXPECT_EQ(back.clear_screen_flag, "NO ");
    EXPECT_EQ(RowText(tc.con.screen, 23), "[ Colors saved to " + dir + "/NIMBRL\\COLORS.DAT ]");
}

// Where the folder cannot be made, the save still ends "[ Unable to Save! ]".
TEST_F(SchemeTest, AFolderThatCannotBeMadeEndsUnableToSave) {
    // With the folder gone, the refused case has to try to make it and so meets the injected Mkdir
    // fault. The other two cases fail on the real file system.
    std::filesystem::remove_all(dir + "/NIMBRL");
    write_file(dir + "/FILE", "not a folder");
    struct Case {
        std::string what;
        std::string nimbrl_dir;
        std::string why;   // in the diagnostic
        bool refused;      // the system refuses to make the folder (EACCES)
    };
    const Case cases[] = {
        {"no parent folder", dir + "/GONE/NIMBRL\\", "No such file or directory", false},
        {"a file at the name", dir + "/FILE\\", "a file of that name is there", false},
        {"refused", dir + "/NIMBRL\\", "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FailingFiles files;
        if (c.refused) files.add({testing::FailingFiles::Op::Mkdir, "NIMBRL", EACCES});
        paths = DosPaths{{}, "", files};
        job.nimbrl_dir = c.nimbrl_dir;
        // Empties the diagnostics of the pass before, so the count of one below belongs to this
        // case.
        tc.con.take_diagnostics();
        tc.con.screen.set_cursor(1, 1);
        ColorScheme s;
        SetDefaultColors(s);
        EXPECT_FALSE(Save(s));
        EXPECT_EQ(RowText(tc.con.screen, 1), "[ Unable to Save! ]");
        ASSERT_EQ(tc.con.diagnostics().size(), 1u);
        EXPECT_NE(tc.con.diagnostics()[0].find(c.why), std::string::npos) << tc.con.diagnostics()[0];
        paths = DosPaths{};
    }
    // Just the last folder of the path is made: a missing parent is an error and is not created
    // along the way.
    EXPECT_FALSE(std::filesystem::exists(dir + "/GONE"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/NIMBRL"));
    EXPECT_EQ(read_file(dir + "/FILE"), "not a folder");
}

// ---- style tables ---------------------------------------------------------------

TEST(StyleTables, CodesOfTheCharacters) {
    // The comparison covers the order as well as the codes, so moving an entry within a table
    // fails here too.
    const unsigned char lines[] = {196, 205, 254, 250, 176, 177, 178, 219, 223, 220,
                                   240, 4,   15,  45,  61,  175, 174, 42,  43,  35};
    const unsigned char bullets[] = {62, 60, 254, 250, 17, 16, 3, 127, 240, 4, 15, 45, 61, 175, 174, 42, 43, 22};
    EXPECT_EQ(kLineStyles.view(), std::string(std::begin(lines), std::end(lines)));
    EXPECT_EQ(kBulletChars.view(), std::string(std::begin(bullets), std::end(bullets)));
    // Indexes count from 0, so this is the seventh style. Each part is a left, a middle and a
    // right character, hence the size of 3 checked below.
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
    // The flag becomes the 0 or 1 before the semicolon and the number is added to 30: true and 7
    // give 1;37.
    EXPECT_EQ(ColorChoice(false, 1), "\x1b[0;31m");
    EXPECT_EQ(ColorChoice(true, 7), "\x1b[1;37m");
}

}  // namespace
}  // namespace nimbrel
