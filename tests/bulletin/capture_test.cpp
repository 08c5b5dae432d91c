#include "bulletin/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/errors.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using namespace std::string_literals;
using testing::read_file;
using testing::write_file;

Keywords MakeKeywords(const std::vector<std::string>& list) {
    Keywords k;
    for (const auto& s : list) k.add(s);
    return k;
}

// ---- FormatLine -----------------------------------------------------------------

struct FormatCase {
    const char* name;
    std::vector<std::string> keywords;
    std::string input;
    std::string output;
};

const FormatCase kFormatCases[] = {
    {"worked example", {"Today"},
     "TODAY...SUNNY. NORTHWEST AFTERNOON WIND TO 15 MPH. HIGHS IN THE 70S.",
     "Today... Sunny. Northwest afternoon wind to 15 mph. Highs in the 70s. "},
    {"empty line", {}, "", " "},
    {"dollars", {}, "$$", "$$ "},
    {"underscore from the capture", {}, "A_B", "a b "},
    {"dash gets a blank before it", {}, "HIGHS 30-35", "highs 30 -35 "},
    {"dash with blanks keeps both", {}, "A - B", "a  - b "},
    {"ellipsis gets a blank behind it", {}, "RAIN...THEN SNOW", "rain... Then snow "},
    {"blank before an ellipsis goes", {}, " ...SNOW", "... Snow "},
    // 2c takes the second blank first, so 2d finds nothing.
    {"two blanks before an ellipsis", {}, "RAIN  ...SNOW", "rain ... Snow "},
    {"two blanks after an ellipsis", {}, "RAIN...  SNOW", "rain... Snow "},
    // One call of ".  " -> ". " only: three blanks become two, not one.
    {"replacement not repeated", {}, "X.   Y", "x.  y "},
    {"stop at the end of the line", {}, "IT RAINS.", "it rains. "},
    {"stop after a stop", {}, "A. . B", "a. . B "},
    {"tab is no blank", {}, "A.\tB", "a.\tb "},
    {"byte 255 is no blank", {}, "A.\xff" "B", "a.\xff" "b "},
    {"bytes of 128 and above untouched", {}, "\x80\x9a" "ABC. \x87X", "\x80\x9a" "abc. \x87x "},
    {"keyword phrase", {"Des Moines"}, "NEAR DES MOINES.", "near Des Moines. "},
    {"keyword after a dash", {"Ames"}, "NORTH-AMES", "north -Ames "},
    {"keyword in lower case changes nothing", {"ames"}, "AMES", "ames "},
    {"blank keyword line changes nothing", {"", "Iowa"}, "IOWA", "Iowa "},
    {"first occurrence inside a word blocks the rest", {"Ames"}, "NAMES AMES", "names ames "},
    {"keyword followed by a letter at the start", {"Ames"}, "AMESBURY AND AMES", "amesbury and ames "},
    {"at most three occurrences", {"Rain"}, "RAIN RAIN RAIN RAIN", "Rain Rain Rain rain "},
    // The occurrence reaches the line's end: its own last character (a blank) counts.
    {"keyword with a trailing blank at the end", {"Iowa "}, "IN IOWA", "in Iowa "},
    {"keyword line is the whole line", {"Iowa "}, "IOWA", "Iowa "},
    // "Ames " then sees the dash as the character after it.
    {"dash after a keyword at the start", {"Ames "}, "AMES-", "Ames - "},
    {"dash after a keyword later on", {"Ames "}, "X AMES-", "x ames - "},
    {"blank before the keyword needed", {"Ames"}, "XAMES AMES", "xames ames "},
    {"keywords in file order", {"Des Moines", "Moines"}, "DES MOINES. MOINES",
     "Des Moines. Moines "},
    // The first keyword takes the first "moines"; the second then finds the next.
    {"two keywords in one line", {"Moines", "Des Moines"}, "MOINES DES MOINES", "Moines Des Moines "},
    {"sentence capital follows a keyword", {"Ames"}, "AMES. TODAY", "Ames. Today "},
};

TEST(FormatLine, Table) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        const Keywords k = MakeKeywords(c.keywords);
        std::string line = c.input;
        FormatLine(k, line);
        EXPECT_EQ(line, c.output);
    }
}

TEST(FormatLine, ManyKeywordsGiveTheSameResultAsOne) {
    // The first pass skips keywords the line cannot hold; the result must not
    // depend on how many other keywords there are.
    std::vector<std::string> list;
    list.reserve(501);
    for (int i = 0; i < 500; ++i) list.push_back("Place" + std::to_string(i));
    list.push_back("Des Moines");
    list.push_back("Iowa");
    const Keywords many = MakeKeywords(list);
    const Keywords few = MakeKeywords({"Des Moines", "Iowa"});
    const std::string input = "DES MOINES IOWA...PLACE7 AND PLACE77. DES MOINES-IOWA.";
    std::string a = input, b = input;
    FormatLine(many, a);
    FormatLine(few, b);
    EXPECT_EQ(b, "Des Moines Iowa... Place7 and place77. Des Moines -Iowa. ");
    EXPECT_EQ(a, "Des Moines Iowa... Place7 and Place77. Des Moines -Iowa. ");
}

/// The keyword step done the plain way: three passes over every keyword.
void PlainKeywordPasses(const std::vector<std::string>& list, std::string& line) {
    for (int pass = 0; pass < 3; ++pass) {
        for (const std::string& k : list) {
            std::string lower = k;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const std::size_t p = line.find(lower);
            if (lower.empty() || p == std::string::npos) continue;
            const std::size_t l = lower.size();
            const char after = p + l < line.size() ? line[p + l] : line[p + l - 1];
            const bool ok = p > 0 ? (line[p - 1] == '.' || line[p - 1] == '-' || line[p - 1] == ' ') &&
                                        (after == ' ' || after == '.')
                                  : (after == '.' || after == '-' || after == ' ');
            if (ok) line.replace(p, l, k);
        }
    }
}

TEST(FormatLine, SameAsPlainPassesOverRealProducts) {
    // Keywords from the products' own words (many hits, shared first letters,
    // one-letter keywords), checked against the plain passes line by line.
    std::vector<std::string> list = {"a", "-", "S", "Mph", "Winds", "Wind", "Showers", "Mostly Cloudy",
                                     "Lows", "Highs Near", "Near", "Fog", "Iowa", "Des Moines", "Ames"};
    const Keywords keywords = MakeKeywords(list);
    for (const char* name : {"NOWDMX", "CWFLOX", "ZFPAFG", "HWOEAX", "CWFAFG"}) {
        std::string text = read_file(testing::source_path("tests/data/nws/" + std::string{name} + ".txt"));
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string input = text.substr(at, end - at);
            at = end + 1;
            // What FormatLine must give: its steps with the plain keyword passes.
            std::string expected = input;
            for (char& c : expected)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            expected += ' ';
            for (auto [f, r] : {std::pair{"-", " -"}, {"...", "... "}, {" ...", "..."}, {"  ...", "..."},
                                {"...  ", "... "}, {".  ", ". "}})
                ReplaceString(expected, f, r);
            PlainKeywordPasses(list, expected);
            for (std::size_t from = 0;;) {
                const std::size_t stop = expected.find(". ", from);
                if (stop == std::string::npos || stop + 2 >= expected.size()) break;
                expected[stop + 1] = '_';
                if (expected[stop + 2] >= 'a' && expected[stop + 2] <= 'z') expected[stop + 2] -= 32;
                from = stop + 2;
            }
            ReplaceString(expected, "_", " ");
            std::string actual = input;
            FormatLine(keywords, actual);
            ASSERT_EQ(actual, expected) << name << ": " << input;
        }
    }
}

TEST(FormatLine, LongLineOfStops) {
    std::string line;
    for (int i = 0; i < 20000; ++i) line += "A. ";
    FormatLine(Keywords{}, line);
    std::string expected = "a. ";
    for (int i = 1; i < 20000; ++i) expected += "A. ";   // the last ".  " lost a blank
    EXPECT_EQ(line, expected);
}

// ---- TrimCapture ----------------------------------------------------------------

struct TrimFixture : ::testing::Test {
    testing::TestConsole tc;
    DosPaths paths;
    std::string routine_name;
    ScriptEntries script;
    BulletinJob job{tc.con, paths, routine_name, script, "", "", "LOCAL", true};
    std::string dir = testing::make_temp_dir("trim");

    void SetUp() override {
        script.command.push_back("WXGET ");
        script.code.push_back("NOWDMX");
        script.base.push_back(dir + "/DMXNOW");
        script.title.push_back("Title");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

struct TrimCase {
    const char* name;
    std::string input;
    std::string output;
};

const TrimCase kTrimCases[] = {
    {"cut before the Session line",
     "1\r\n2\r\n3\r\nc1\r\nc2\r\nc3\r\nSession ends\r\nafter\r\nStratovell (tm) ", "1\r\n2\r\n3\r\n"},
    {"no Session line: last four go", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", "1\r\n2\r\n"},
    {"final piece without a line end is a line", "1\r\n2\r\n3\r\n4\r\n5", "1\r\n"},
    {"Session among the first four lines", "1\r\n2\r\nin Session\r\n4\r\n5\r\n6\r\n", ""},
    {"lower-case session does not count", "1\r\nsession\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", "1\r\nsession\r\n3\r\n"},
    {"first Session line counts", "1\r\n2\r\n3\r\n4\r\n5\r\nSession\r\nSession\r\n", "1\r\n2\r\n"},
    {"LF and CR line ends become CR LF", "1\n2\r3\r\n4\n5\n6\n7", "1\r\n2\r\n3\r\n"},
    {"empty capture", "", ""},
};

TEST_F(TrimFixture, Table) {
    for (const TrimCase& c : kTrimCases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/DMXNOW.TMP", c.input);
        TrimCapture(job, 1);
        EXPECT_EQ(read_file(dir + "/DMXNOW.TMP"), c.output);
        EXPECT_FALSE(std::filesystem::exists(dir + "/DMXNOW.OUT"));
    }
}

TEST_F(TrimFixture, MissingWorkFileIsFileNotFound) {
    try {
        TrimCapture(job, 1);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 53);
    }
}

TEST_F(TrimFixture, WorkFileFoundWithoutRegardToCase) {
    script.base[1] = dir + "/dmxnow";
    write_file(dir + "/DMXNOW.TMP", "1\r\n2\r\n3\r\n4\r\n5\r\n");
    TrimCapture(job, 1);
    // The cut file is created anew under the name as the script writes it.
    EXPECT_EQ(read_file(dir + "/dmxnow.TMP"), "1\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/DMXNOW.TMP"));
}

// ---- LoadKeywords ---------------------------------------------------------------

TEST_F(TrimFixture, KeywordsVerbatimInOrder) {
    job.nimbrl_dir = dir + "/NIMBRL\\";
    std::filesystem::create_directory(dir + "/nimbrl");
    write_file(dir + "/nimbrl/keywords.txt", "Des Moines\r\n\r\n  Ames \r\nIowa");
    Keywords k;
    LoadKeywords(job, k);
    ASSERT_EQ(k.count(), 4);
    EXPECT_EQ(k.text(1), "Des Moines");
    EXPECT_EQ(k.lower(1), "des moines");
    EXPECT_EQ(k.text(2), "");
    EXPECT_EQ(k.text(3), "  Ames ");
    EXPECT_EQ(k.text(4), "Iowa");
}

TEST_F(TrimFixture, NoKeywordFile) {
    job.nimbrl_dir = dir + "/NIMBRL\\";
    Keywords k;
    LoadKeywords(job, k);
    EXPECT_EQ(k.count(), 0);
}

}  // namespace
}  // namespace nimbrel
