#include "bulletin/formatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/ascii.h"
#include "console/console.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::read_file;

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
        const Keywords k = Keywords(c.keywords);
        std::string line = c.input;
        FormatLine(k, line);
        EXPECT_EQ(line, c.output);
    }
}

TEST(FormatLine, ManyKeywordsGiveTheSameResultAsOne) {
    // Only the keywords the line holds are visited; the result must not
    // depend on how many other keywords there are.
    std::vector<std::string> list;
    list.reserve(501);
    for (int i = 0; i < 500; ++i) list.push_back("Place" + std::to_string(i));
    list.push_back("Des Moines");
    list.push_back("Iowa");
    const Keywords many = Keywords(list);
    const Keywords few = Keywords({"Des Moines", "Iowa"});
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
            const std::string lower = ascii::lower(k);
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
    line = ascii::lower(line) + ' ';
    for (auto [f, r] : {std::pair{"-", " -"}, {"...", "... "}, {" ...", "..."}, {"  ...", "..."}, {"...  ", "... "},
                        {".  ", ". "}})
        ReplaceString(line, f, r);
    PlainKeywordPasses(list, line);
    for (std::size_t from = 0;;) {
        const std::size_t stop = line.find(". ", from);
        if (stop == std::string::npos || stop + 2 >= line.size()) break;
        line[stop + 1] = '_';
        line[stop + 2] = ascii::to_upper(line[stop + 2]);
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
    const Keywords keywords = Keywords(list);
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
                if (rng() % 2) c = ascii::to_lower(c);
            list.push_back(k);
        }
        if (list_round % 5 == 0 && !list.empty()) list.push_back(list.front());   // the same form twice
        const Keywords keywords = Keywords(list);
        for (int line_round = 0; line_round < 200; ++line_round) {
            const std::string input = random_text(40);
            std::string actual = input;
            FormatLine(keywords, actual);
            ASSERT_EQ(actual, PlainFormatLine(list, input)) << "line [" << input << "]";
        }
    }
}

TEST(FormatLine, KeywordsAtEveryPlaceOfALongLine) {
    // Keywords at every place of a long line, the one-letter keyword among
    // them, and a keyword whose first occurrence does not count (no blank
    // before it) ahead of one that does.
    const std::vector<std::string> list = {"Ames", "Des Moines", "Mostly Cloudy", "S"};
    const Keywords keywords = Keywords(list);
    for (std::size_t at = 0; at < 120; ++at) {
        const std::string input = "SHOWERS" + std::string(at, ' ') + "XAMES AMES. DES MOINES" +
                                  std::string(120 - at, '.') + " AMES MOSTLY CLOUDY";
        std::string actual = input;
        FormatLine(keywords, actual);
        ASSERT_EQ(actual, PlainFormatLine(list, input)) << at;
    }
}

TEST(FormatLine, KeywordsOfEveryByteAndLongLists) {
    // Keywords holding every byte value (a byte class each in the search),
    // and a list of thousands of long keywords: both must give what the
    // plain passes give.
    std::mt19937 rng{5};
    std::vector<std::string> every_byte = {"Ames", "Des Moines"};
    for (int b = 0; b < 256; ++b) every_byte.push_back(std::string{"a"} + static_cast<char>(b));
    std::vector<std::string> huge = every_byte;
    for (int i = 0; huge.size() < 2500; ++i) huge.push_back("Place" + std::to_string(i) + std::string(40, 'q'));
    for (const auto* list : {&every_byte, &huge}) {
        const Keywords keywords = Keywords(*list);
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

TEST(FormatLine, KeywordsSharingTheirBeginningsSameAsPlainPasses) {
    // Keywords that share their first bytes ("Santa ..."), end in another
    // ("Santa Cruz Santa Barbara"), one lower-case form twice, blanks and
    // stops inside, bytes of 128 and above, keywords longer than most lines,
    // a blank keyword line, and a list of thousands. Lines dense in their
    // pieces, checked against the plain passes.
    std::mt19937 rng{23};
    const std::vector<std::string> pieces = {"SANTA", " ", ".", "-", "BARBARA", "CRUZ", "ANA", "AMES", "\x82T\x82",
                                             "DES", "MOINES", "X", "_", "..."};
    std::vector<std::string> small = {"Santa Barbara", "Santa Cruz", "Santa", "Ames", "AMES", "Des Moines",
                                      "\x82t\x82 ", "-Ana", "Santa Cruz Santa Barbara", "", "...Des"};
    std::vector<std::string> big = small;
    for (int i = 0; big.size() < 5000; ++i) big.push_back("Zq" + std::to_string(i) + "x");
    big.push_back("Moines");
    for (const auto* list : {&small, &big}) {
        const Keywords keywords = Keywords(*list);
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

}  // namespace
}  // namespace nimbrel
