#include "bulletin/keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/text_search.h"
#include "console/ascii.h"
#include "console/errors.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::write_file;

// ---- TextSearch -------------------------------------------------------------------

using Match = std::pair<std::size_t, std::size_t>;   // the text, the place behind its end

/// Every occurrence of every text, overlapping ones too, found one by one.
std::vector<Match> PlainMatches(const std::vector<std::string>& texts, const std::string& line) {
    std::vector<Match> out;
    const std::string folded = ascii::lower(line);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string text = ascii::lower(texts[i]);
        if (text.empty()) continue;
        for (std::size_t p = folded.find(text); p != std::string::npos; p = folded.find(text, p + 1))
            out.emplace_back(i, p + text.size());
    }
    return out;
}

std::vector<Match> Matches(const TextSearch& search, const std::string& line) {
    std::vector<Match> out;
    std::size_t last_end = 0;
    search.each_match(line, [&](std::size_t i, std::size_t end) {
        EXPECT_GE(end, last_end) << "in the order of their ends";
        last_end = end;
        out.emplace_back(i, end);
    });
    return out;
}

TEST(TextSearch, FindsEveryOccurrenceWithoutRegardToCase) {
    // Texts that overlap, hold one another (as beginnings, endings and in
    // the middle), repeat, differ only in case, are empty or one byte long,
    // or hold bytes of 128 and above; lines dense in their bytes.
    std::mt19937 rng{3};
    const std::string alphabet = "aAbB. \x82\xff";
    auto random_text = [&](std::size_t max) {
        std::string t;
        for (std::size_t n = rng() % (max + 1); n > 0; --n) t += alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> texts;
        for (int n = static_cast<int>(rng() % 10); n > 0; --n) texts.push_back(random_text(5));
        if (!texts.empty() && round % 3 == 0) texts.push_back(ascii::upper(texts.front()));
        const TextSearch search{texts};
        for (int line_round = 0; line_round < 20; ++line_round) {
            const std::string line = random_text(60);
            std::vector<Match> expected = PlainMatches(texts, line);
            std::vector<Match> actual = Matches(search, line);
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
            ASSERT_EQ(actual, expected) << "line [" << line << "], round " << round;
        }
    }
}

TEST(TextSearch, NothingToFind) {
    EXPECT_TRUE(Matches(TextSearch{}, "any line").empty());
    const std::vector<std::string> empty_texts = {"", ""};
    EXPECT_TRUE(Matches(TextSearch{empty_texts}, "any line").empty());
}

TEST(TextSearch, ASetTooBigToSearchIsOutOfMemory) {
    // Every byte value, over and over: more than 1 GiB of table, refused
    // before anything is taken.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::vector<std::string> texts(5000, all);
    try {
        TextSearch search{texts};
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 7);
    }
}

// ---- LoadKeywords ---------------------------------------------------------------

struct KeywordFileTest : ::testing::Test {
    testing::TestConsole tc;
    DosPaths paths;
    std::string routine_name;
    ScriptEntries script;
    BulletinJob job{tc.con, paths, routine_name, script, "", "", "LOCAL", true};
    std::string dir = testing::make_temp_dir("keywords");

    void SetUp() override { job.nimbrl_dir = dir + "/NIMBRL\\"; }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(KeywordFileTest, KeywordsVerbatimInOrder) {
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
    // Found by the search built with the list, each at its first byte.
    std::vector<std::pair<int, std::size_t>> found;
    k.each_occurrence("near des moines, iowa", [&](int i, std::size_t at) { found.emplace_back(i, at); });
    EXPECT_EQ(found, (std::vector<std::pair<int, std::size_t>>{{1, 5}, {4, 17}}));
}

TEST_F(KeywordFileTest, NoKeywordFile) {
    Keywords k;
    LoadKeywords(job, k);
    EXPECT_EQ(k.count(), 0);
}

}   // namespace
}   // namespace nimbrel
