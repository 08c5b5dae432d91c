#include "bulletin/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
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

/// FormatLine done the plain way, step by step as written: six whole-line
/// replacements, three passes over every keyword, sentence capitals, "_".
std::string PlainFormatLine(const std::vector<std::string>& list, std::string line) {
    for (char& c : line)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    line += ' ';
    for (auto [f, r] : {std::pair{"-", " -"}, {"...", "... "}, {" ...", "..."}, {"  ...", "..."}, {"...  ", "... "},
                        {".  ", ". "}})
        ReplaceString(line, f, r);
    PlainKeywordPasses(list, line);
    for (std::size_t from = 0;;) {
        const std::size_t stop = line.find(". ", from);
        if (stop == std::string::npos || stop + 2 >= line.size()) break;
        line[stop + 1] = '_';
        if (line[stop + 2] >= 'a' && line[stop + 2] <= 'z') line[stop + 2] -= 32;
        from = stop + 2;
    }
    ReplaceString(line, "_", " ");
    return line;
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
            std::string actual = input;
            FormatLine(keywords, actual);
            ASSERT_EQ(actual, PlainFormatLine(list, input)) << name << ": " << input;
        }
    }
}

TEST(FormatLine, SameAsPlainPassesOnRandomLines) {
    // Lines dense in what the steps act on (blanks, stops, dashes,
    // underscores, runs of them, letters the keywords are made of) against
    // keyword lists that overlap each other, repeat a lower-case form, hold
    // blanks, stops, dashes and underscores, or are all in lower case.
    std::mt19937 rng{11};
    const std::string alphabet = "AAB  ..-_x.";
    auto random_text = [&](std::size_t max) {
        std::string t;
        for (std::size_t n = rng() % (max + 1); n > 0; --n) t += alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int list_round = 0; list_round < 60; ++list_round) {
        std::vector<std::string> list;
        for (int n = static_cast<int>(rng() % 8); n > 0; --n) {
            std::string k = random_text(4);
            for (char& c : k)
                if (rng() % 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            list.push_back(k);
        }
        if (list_round % 5 == 0 && !list.empty()) list.push_back(list.front());   // the same form twice
        const Keywords keywords = MakeKeywords(list);
        for (int line_round = 0; line_round < 200; ++line_round) {
            const std::string input = random_text(40);
            std::string actual = input;
            FormatLine(keywords, actual);
            ASSERT_EQ(actual, PlainFormatLine(list, input)) << "line [" << input << "]";
        }
    }
}

TEST(FormatLine, KeywordsAtEveryPlaceOfALongLine) {
    // A long line is searched from both ends of its middle at once: keywords
    // across the middle, on either side of it, and a keyword whose first
    // occurrence does not count (no blank before it) ahead of one that does.
    const std::vector<std::string> list = {"Ames", "Des Moines", "Mostly Cloudy", "S"};
    const Keywords keywords = MakeKeywords(list);
    for (std::size_t at = 0; at < 120; ++at) {
        const std::string input = "SHOWERS" + std::string(at, ' ') + "XAMES AMES. DES MOINES" +
                                  std::string(120 - at, '.') + " AMES MOSTLY CLOUDY";
        std::string actual = input;
        FormatLine(keywords, actual);
        ASSERT_EQ(actual, PlainFormatLine(list, input)) << at;
    }
}

TEST(FormatLine, KeywordsOfEveryByteAndListsTooBigForTheTable) {
    // Keywords holding every byte value share byte classes in the automaton;
    // a list too big for its table is searched keyword by keyword. Both must
    // give what the plain passes give.
    std::mt19937 rng{5};
    std::vector<std::string> every_byte = {"Ames", "Des Moines"};
    for (int b = 0; b < 256; ++b) every_byte.push_back(std::string{"a"} + static_cast<char>(b));   // 256: one class is shared
    std::vector<std::string> huge = every_byte;
    for (int i = 0; huge.size() < 2500; ++i) huge.push_back("Place" + std::to_string(i) + std::string(40, 'q'));
    for (const auto* list : {&every_byte, &huge}) {
        const Keywords keywords = MakeKeywords(*list);
        for (int round = 0; round < 300; ++round) {
            std::string input = "DES MOINES. AMES-A";
            for (int n = 0; n < 20; ++n) input += static_cast<char>(rng() % 2 ? 'A' : rng() % 256);
            input += " PLACE7" + std::string(40, 'Q') + ".";
            std::string actual = input;
            FormatLine(keywords, actual);
            ASSERT_EQ(actual, PlainFormatLine(*list, input)) << round;
        }
    }
}

TEST(FormatLine, ListsOfLongKeywordsSameAsPlainPasses) {
    // Lists whose keywords all have four bytes or more are searched by their
    // first four bytes: keywords sharing them ("Santa ..."), one lower-case
    // form twice, blanks and stops inside, bytes of 128 and above, keywords
    // longer than most lines, a blank keyword line, and a list of thousands
    // whose hashes collide. Lines dense in their pieces, checked against the
    // plain passes.
    std::mt19937 rng{23};
    const std::vector<std::string> pieces = {"SANTA", " ", ".", "-", "BARBARA", "CRUZ", "ANA", "AMES", "\x82T\x82",
                                             "DES", "MOINES", "X", "_", "..."};
    std::vector<std::string> small = {"Santa Barbara", "Santa Cruz", "Santa", "Ames", "AMES", "Des Moines",
                                      "\x82t\x82 ", "-Ana", "Santa Cruz Santa Barbara", "", "...Des"};
    std::vector<std::string> big = small;
    for (int i = 0; big.size() < 5000; ++i) big.push_back("Zq" + std::to_string(i) + "x");
    big.push_back("Moines");
    for (const auto* list : {&small, &big}) {
        const Keywords keywords = MakeKeywords(*list);
        for (int round = 0; round < 2000; ++round) {
            std::string input;
            for (int n = static_cast<int>(rng() % 12); n > 0; --n) input += pieces[rng() % pieces.size()];
            if (round % 7 == 0) input += " ZQ" + std::to_string(rng() % 6000) + "X";
            std::string actual = input;
            FormatLine(keywords, actual);
            ASSERT_EQ(actual, PlainFormatLine(*list, input)) << "line [" << input << "]";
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

/// The lines the clean-up keeps, each with CR LF.
std::string Trimmed(const std::string& work) {
    TrimCapture in{DosPaths{}, work};
    std::string out, line;
    while (in.read_line(line)) out += line + "\r\n";
    return out;
}

TEST_F(TrimFixture, Table) {
    for (const TrimCase& c : kTrimCases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/DMXNOW.TMP", c.input);
        EXPECT_EQ(Trimmed(dir + "/DMXNOW.TMP"), c.output);
        // Cut while reading: the work file itself stays as captured.
        EXPECT_EQ(read_file(dir + "/DMXNOW.TMP"), c.input);
    }
}

TEST_F(TrimFixture, SessionFoundAnywhereInALongLine) {
    // Every place in a long line, the line's end among them, and near misses
    // ("Sessio", "session") that must not count.
    for (std::size_t at = 0; at < 40; ++at) {
        for (const std::size_t behind : {std::size_t{0}, 40 - at}) {
            SCOPED_TRACE(std::to_string(at) + ", " + std::to_string(behind) + " behind");
            const std::string near_misses = std::string(at, 'S') + "Sessio session ";
            const std::string session_line = near_misses + "Session" + std::string(behind, 'e');
            write_file(dir + "/DMXNOW.TMP", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n" + near_misses + "\r\n" +
                                                session_line + "\r\n7\r\n8\r\n9\r\n10\r\n");
            // The Session line is the eighth: it and the three before it go.
            EXPECT_EQ(Trimmed(dir + "/DMXNOW.TMP"), "1\r\n2\r\n3\r\n4\r\n");
        }
    }
}

TEST_F(TrimFixture, HeldLinesStayWhileTheReaderReadsOn) {
    // The clean-up holds four lines in the reader's buffer while it reads
    // on: lines of many lengths, some longer than a read (64 KiB) and than a
    // piece (32 KiB), with every kind of line end, must come out as the
    // reader gives them one by one, less the cut.
    std::mt19937 random{7};
    const char* const ends[] = {"\r\n", "\n", "\r"};
    std::string capture;
    for (int i = 0; i < 300; ++i) {
        const std::size_t length = i % 10 == 0 ? random() % 100000 : random() % 200;
        for (std::size_t k = 0; k < length; ++k) capture += static_cast<char>('a' + random() % 26);
        capture += ends[random() % 3];
    }
    capture += "Session ends\r\nafter\r\n";
    const std::string work = dir + "/DMXNOW.TMP";
    write_file(work, capture);

    std::vector<std::string> lines;
    {
        TextReader reader{DosPaths{}, work};
        for (std::string line; reader.read_line(line);) lines.push_back(line);
    }
    const auto session = std::find(lines.begin(), lines.end(), "Session ends");
    ASSERT_NE(session, lines.end());
    const std::vector<std::string> expected(lines.begin(), session - 3);

    TrimCapture in{DosPaths{}, work};
    std::vector<std::string> kept;
    for (std::string_view line; in.next(line);) kept.emplace_back(line);
    EXPECT_EQ(kept, expected);
}

TEST_F(TrimFixture, ReadingAgainGivesTheSameLines) {
    // Entries whose base names are one file read one work file: each of them
    // must get the same cut, not a shorter one.
    write_file(dir + "/DMXNOW.TMP", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    EXPECT_EQ(Trimmed(dir + "/DMXNOW.TMP"), "1\r\n2\r\n");
    EXPECT_EQ(Trimmed(dir + "/dmxnow.tmp"), "1\r\n2\r\n");
}

TEST_F(TrimFixture, PastTheLastKeptLineIsInputPastEnd) {
    write_file(dir + "/DMXNOW.TMP", "1\r\n2\r\n3\r\n4\r\n5\r\n");
    TrimCapture in{DosPaths{}, dir + "/DMXNOW.TMP"};
    EXPECT_EQ(in.line(), "1");
    try {
        in.line();
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 62);
    }
}

TEST_F(TrimFixture, MissingWorkFileIsFileNotFound) {
    try {
        TrimCapture in{DosPaths{}, dir + "/DMXNOW.TMP"};
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 53);
    }
}

TEST_F(TrimFixture, WorkFileFoundWithoutRegardToCase) {
    write_file(dir + "/DMXNOW.TMP", "1\r\n2\r\n3\r\n4\r\n5\r\n");
    EXPECT_EQ(Trimmed(dir + "/dmxnow.TMP"), "1\r\n");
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
