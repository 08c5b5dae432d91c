/*
 * Checks the in-place text helpers ReplaceString, ProperCase and ProperName against tables of
 * input and expected text. The helpers overwrite their argument, so the loops work on a fresh copy
 * of each row's input and keep the row intact for the comparison. ReplaceString is called in two
 * forms, one that reports through two output numbers and one that returns a bool, and both must
 * agree on the same row.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace nimbrel {
namespace {

// changed and failed hold -1 for yes and 0 for no. Finding nothing is not a failure: both stay 0,
// and only an empty find sets failed.
struct ReplaceCase {
    std::string text, find, replacement, result;
    int changed, failed;
};

TEST(ReplaceString, ReplacesLeftToRightWithoutRescanning) {
    // In "aaa" with find "aa", the match at 0 becomes "b" and the search goes on at 2, where a
    // lone "a" is too short to match, giving "ba". The row with NUL bytes passes explicit lengths,
    // because a string built from a plain literal would stop at the first NUL.
    const ReplaceCase cases[] = {
        {"a-b-c-d", "-", " -", "a -b -c -d", -1, 0},   // replacement holds find: no loop
        {"aaa", "a", "aa", "aaaaaa", -1, 0},
        {"aaaa", "aa", "b", "bb", -1, 0},              // occurrences do not overlap
        {"aaa", "aa", "b", "ba", -1, 0},
        {"abcabc", "abc", "", "", -1, 0},
        {"xyz", "xyzw", "q", "xyz", 0, 0},             // find longer than the text
        {"xyz", "q", "r", "xyz", 0, 0},
        {"", "q", "r", "", 0, 0},
        {"abab", "ab", "ab", "abab", 0, 0},            // find equals replacement: nothing done
        {"abc", "", "x", "abc", 0, -1},                // empty find fails, text kept
        {"Abc abc", "abc", "X", "Abc X", -1, 0},       // exact case
        {"a``b``", "``", "\r\n", "a\r\nb\r\n", -1, 0},
        {std::string{"a\0b\0", 4}, std::string{"\0", 1}, "0", "a0b0", -1, 0},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " " + ::testing::PrintToString(c.find));
        std::string text = c.text;
        // 7 is neither 0 nor -1, so an output left unwritten fails the comparison.
        int changed = 7, failed = 7;   // both are always written
        ReplaceString(text, c.find, c.replacement, changed, failed);
        EXPECT_EQ(text, c.result);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(failed, c.failed);

        std::string again = c.text;
        // The bool is true only where changed is -1, so an empty find and a find that is absent
        // both return false here.
        EXPECT_EQ(ReplaceString(again, c.find, c.replacement), c.changed == -1);
        EXPECT_EQ(again, c.result);
    }
}

TEST(ReplaceString, LongTextInOnePass) {
    std::string text(200'000, '-');
    EXPECT_TRUE(ReplaceString(text, "-", " -"));
    EXPECT_EQ(text.size(), 400'000u);
    EXPECT_EQ(text.substr(0, 6), " - - -");
}

// Shared by the ProperCase and ProperName tables.
struct CaseCase {
    std::string input, result;
};

TEST(ProperCase, WordsStartAtLettersAndDigits) {
    // A letter after another letter or a digit is lowered, so the T of "4TH" becomes small. A
    // CP437 letter counts as a separator, which is why the S after \x82 stays a capital.
    const CaseCase cases[] = {
        {"JOHN o'BRIEN-SMITH", "John O'Brien-Smith"},
        {"4TH street", "4th Street"},
        {"mcDONALD", "Mcdonald"},
        {"", ""},
        {"a_b[c]d^e`f", "A_B[C]D^E`F"},              // the six bytes between Z and a separate
        {"\x90" "COLE caf\x82S", "\x90" "Cole Caf\x82S"},   // CP437 letters separate and stay
        {"x1Y2z", "X1y2z"},
        {"  two  blanks ", "  Two  Blanks "},
    };
    for (const CaseCase& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        ProperCase(text);
        EXPECT_EQ(text, c.result);
    }
}

TEST(ProperName, RomanNumeralsOfNamesWithTwoBlanks) {
    // The numeral needs a blank before it, two blanks somewhere in the name and nothing after it.
    // "A  Ii" passes because two adjacent blanks count as two.
    const CaseCase cases[] = {
        {"JOHN SMITH III", "John Smith III"},
        {"ann lee ii", "Ann Lee II"},
        {"ann lee iv", "Ann Lee IV"},
        {"HENRY IV", "Henry Iv"},               // one blank only
        {"THE SYSOP", "The Sysop"},
        {"JOHN SMITH V", "John Smith V"},        // not recognised, but proper-cased anyway
        {"JOHN SMITH VI", "John Smith Vi"},
        {"JOHN SMITH III ", "John Smith Iii "},  // must be the last characters
        {"JOHN SMITHIII", "John Smithiii"},
        {"A  Ii", "A  II"},
        {"ii", "Ii"},
        {"", ""},
    };
    for (const CaseCase& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        ProperName(text);
        EXPECT_EQ(text, c.result);
    }
}

}  // namespace
}  // namespace nimbrel
