#include "bulletin/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/errors.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

using testing::read_file;
using testing::write_file;

// ---- TrimCapture ----------------------------------------------------------------

struct TrimFixture : ::testing::Test {
    std::string dir = testing::make_temp_dir("trim");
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

}  // namespace
}  // namespace nimbrel
