/*
 * Checks that a SAUCE record is written byte for byte at fixed offsets and is read back from the
 * end of a text. Most writing tests start from Bulletin(), which SauceRecord turns into bytes, and
 * one passes those bytes on to ReadSauce. Reading is also tried on a real art file and on inputs
 * whose end holds no record, where the result must be empty.
 */
#include "console/sauce.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using namespace std::string_literals;

// Group, data type, file type, TInfo3, TInfo4, comment count and flags stay at the defaults of
// Sauce, and kFields expects those defaults too.
Sauce Bulletin() {
    Sauce s;
    s.title = "Des Moines Short Term Forecast";
    s.author = "The Weather Board";
    s.date = "20261223";
    s.file_size = 0x00012345;
    s.tinfo1 = 80;
    s.tinfo2 = 0x0132;
    s.font = "IBM VGA";
    return s;
}

// The record's fields at the offsets of the SAUCE 00 layout, byte for byte.
struct FieldCase {
    const char* field;
    std::size_t at;
    std::string bytes;
};
// Entries containing NUL need the s suffix or an explicit std::string, since building from a plain
// literal stops at the first NUL and would shorten the field.
const FieldCase kFields[] = {
    {"ID", 0, "SAUCE"},
    {"version", 5, "00"},
    {"title, blank-padded to 35", 7, "Des Moines Short Term Forecast     "},
    {"author, blank-padded to 20", 42, "The Weather Board   "},
    {"group, all blanks", 62, std::string(20, ' ')},
    {"date CCYYMMDD", 82, "20261223"},
    {"file size, little-endian", 90, "\x45\x23\x01\x00"s},
    {"data type: character", 94, "\x01"},
    {"file type: ANSi", 95, "\x01"},
    {"TInfo1: width", 96, "\x50\x00"s},
    {"TInfo2: lines", 98, "\x32\x01"},
    {"TInfo3 and TInfo4", 100, "\0\0\0\0"s},
    {"comment lines", 104, "\0"s},
    {"flags: no iCE colour", 105, "\0"s},
    {"font, NUL-padded to 22", 106, "IBM VGA" + std::string(15, '\0')},
};

TEST(Sauce, RecordBytesFollowTheLayout) {
    const std::string record = SauceRecord(Bulletin());
    ASSERT_EQ(record.size(), kSauceSize);
    std::size_t covered = 0;
    for (const auto& c : kFields) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(record.substr(c.at, c.bytes.size()), c.bytes);
        covered += c.bytes.size();
    }
    // Each entry starts where the one before ends, so a sum of 128 leaves no gap, such as 106 + 22
    // for the font.
    EXPECT_EQ(covered, kSauceSize) << "the table covers every byte";
}

TEST(Sauce, LongTextsAreCutToTheirFields) {
    Sauce s = Bulletin();
    s.title = std::string(40, 'T');
    s.author = std::string(30, 'A');
    s.font = std::string(30, 'F');
    const std::string record = SauceRecord(s);
    ASSERT_EQ(record.size(), kSauceSize);
    EXPECT_EQ(record.substr(7, 35), std::string(35, 'T'));
    EXPECT_EQ(record.substr(42, 20), std::string(20, 'A'));
    EXPECT_EQ(record.substr(106, 22), std::string(22, 'F'));
}

TEST(Sauce, ReadsBackWhatItWrites) {
    const Sauce s = Bulletin();
    // The stored size 0x12345 must come back unchanged although only 6 bytes of text precede the
    // Ctrl-Z.
    EXPECT_EQ(ReadSauce("text\r\n" + std::string{kSauceEof} + SauceRecord(s)), s);
}

TEST(Sauce, ReadsTheRecordOfPublishedArt) {
    // tests/data/ansi/README.md lists what each file's record holds.
    const std::string art = testing::read_file(testing::source_path("tests/data/ansi/n-silove.ans"));
    const auto s = ReadSauce(art);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, "ansilove");
    EXPECT_EQ(s->author, "nail");
    EXPECT_EQ(s->group, "blocktronics");
    EXPECT_EQ(s->date, "20181209");
    EXPECT_EQ(s->data_type, kSauceCharacter);
    EXPECT_EQ(s->file_type, kSauceAnsi);
    EXPECT_EQ(s->tinfo1, 80);
    EXPECT_EQ(s->font, "IBM VGA");
    EXPECT_EQ(art[s->file_size], kSauceEof) << "the size counts the text before the Ctrl-Z";
}

TEST(Sauce, NoRecordWhereTheEndIsNotOne) {
    EXPECT_FALSE(ReadSauce(""));
    // This has the ID but too few bytes for a record; the next input is long enough but lacks the
    // ID.
    EXPECT_FALSE(ReadSauce("SAUCE00 too short"));
    EXPECT_FALSE(ReadSauce(std::string(200, 'x')));
    EXPECT_FALSE(ReadSauce(testing::read_file(testing::source_path("tests/data/ansi/cl!-al02.ans"))));
}

}  // namespace
}  // namespace nimbrel
