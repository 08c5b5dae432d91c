/*
 * Runs MakeBlt and BuildBox in a temporary folder and compares what they leave on disk and on the
 * test console with exact expected bytes. The fixture's Entry appends to the script and writes the
 * capture as a .TMP work file, MakeBlt turns each entry into an .ANS and an .ASC bulletin, and
 * File reads these back for comparison with text built by AnsHeader, AscHeader and Lines. The job
 * works on the fixture's own script, paths, routine name and console, so a test may change these
 * between runs, but must reset the script and drain the diagnostics itself when it runs MakeBlt in
 * a loop. Larger cases compare stored products with golden files, and the fault cases check which
 * of two error routes is taken and that earlier bulletins survive.
 */
#include "bulletin/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/errors.h"
#include "console/sauce.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using namespace std::string_literals;
using testing::read_file;
using testing::write_file;

// The .ASC rule is 77 characters wide, while the .ANS rule in AnsHeader is 79. The two files
// therefore cannot share one expected rule.
const std::string kPlainRule(77, '=');
// Compared with RowText, which drops trailing blanks, so this text must not end in one.
const std::string kMessage = "Error in data received... program terminated!";

/// CR LF for every LF of a product (and one at its end when it has none).
std::string WithCrLf(std::string_view text) {
    // Expects LF line ends only: "A\nB" becomes "A\r\nB\r\n", but a CR already in the text would
    // be doubled. An empty product stays empty and gains no line end.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out;
}

/// A work file as the online session captures it from the simulated service:
/// the echo of the command line, the product, four lines of chatter of which
/// the last holds "Session", and the next prompt up to its final ">".
std::string Captured(std::string_view command_line, std::string_view code, std::string_view product) {
    // The byte count in the chatter is that of the product as stored, before the CRs are added.
    // The closing prompt has no line end, so a reader meets an unfinished last line after the
    // "Session" line.
    return std::string{command_line} + "\r\n" + WithCrLf(product) + "Stratovell (tm) product " + std::string{code} +
           ": " + std::to_string(product.size()) +
           " bytes.\r\n"
           "\r\n"
           ">> Type another product code, or BYE to log off.\r\n"
           "Session: 00:00:04  Products: 1\r\n"
           "Stratovell (tm) ";
}

// The last line gets its CR LF too, and an empty element gives an empty line. The captures use
// such elements for the chatter ahead of "Session".
std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::string Product(std::string_view name) {
    return read_file(testing::source_path("tests/data/nws/" + std::string{name} + ".txt"));
}

/// The row's text without trailing blanks.
std::string RowText(const Screen& s, int row) {
    // On a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased. The tests rely on this when they expect "" from a screen without a
    // message.
    std::string out;
    for (int c = 1; c <= kCols; ++c) out += static_cast<char>(s.cell(row, c).ch);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// Members are constructed in the order they are declared, so the console, paths, routine name and
// script must stand ahead of the job that is built from them. Tests later assign to paths and
// script and read routine_name directly, which works because the job uses these same objects.
struct WriterTest : ::testing::Test {
    testing::TestConsole tc;
    DosPaths paths;
    std::string routine_name;
    ScriptEntries script;
    BulletinJob job{tc.con, paths, routine_name, script, "", "", "LOCAL", true};
    std::string dir = testing::make_temp_dir("writer");
    ColorScheme scheme;
    Keywords keywords;

    // The folder name ends in a DOS backslash although the rest of the path uses slashes.
    // CheckGolden writes its scheme to NIMBRL/COLORS.DAT below the same folder and expects
    // LoadColors to find it through this name.
    void SetUp() override {
        SetDefaultColors(scheme);
        job.bbs_name = "The Weather Board";
        job.bbs_type = "LOCAL";
        job.nimbrl_dir = dir + "/NIMBRL\\";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    /// Adds a script entry and its work file.
    void Entry(std::string command, std::string code, const std::string& base, std::string title,
               std::string_view capture) {
        // The script holds the path without an extension; .TMP is added here for the work file,
        // and the bulletins appear beside it as .ANS and .ASC. Calls add up, so a second round in
        // one test needs an emptied script first. Using a base name again writes its work file
        // afresh.
        script.push_back({std::move(command), std::move(code), dir + "/" + base, std::move(title)});
        write_file(dir + "/" + base + ".TMP", capture);
    }
    std::string File(const std::string& name) { return read_file(dir + "/" + name); }
    /// The names in the folder, sorted.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator{dir}) names.push_back(e.path().filename().string());
        // Directory iteration has no set order. The sort is by byte value, so the lower-case
        // "board" comes after "T.TMP" in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir + "/" + name); }

    /// MakeBlt down its error path: the program ends as a failure with the
    /// message on a line of its own.
    void ExpectDataError() {
        // Only ProgramEnd is caught. A RunError leaves this helper and fails the test, which keeps
        // the writer's own error path apart from the one that goes to the error trap. ADD_FAILURE
        // does not return, so the screen is still checked when nothing was thrown.
        try {
            MakeBlt(job, scheme, keywords);
            ADD_FAILURE() << "MakeBlt returned";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.outcome, Outcome::Failed);
        }
        EXPECT_EQ(RowText(tc.con.screen, 1), kMessage);
        EXPECT_EQ(tc.con.screen.cursor().row, 2);
        // Exactly one diagnostic is allowed, so a test that gets here more than once must call
        // take_diagnostics between rounds. The assertion also ends the helper before the index
        // below could read an empty list.
        ASSERT_EQ(tc.con.diagnostics().size(), 1u);
        EXPECT_NE(tc.con.diagnostics()[0].find("error in data received"), std::string::npos);
    }

    /// The header of both files for the default scheme and board.
    std::string AnsHeader(std::string_view title, bool clear = true) {
        // The 18 blanks used below belong to the 17 characters of "The Weather Board"; HeaderPad
        // covers names of other lengths. A test that changes the board name cannot use this
        // header.
        const std::string rule = "\x1b[0;36m" + std::string(79, '\xcd');
        std::string out = clear ? "\x1b[2J\r\n"s : ""s;
        out += rule + "\r\n" + "\x1b[0;1;36m" + std::string(18, ' ') + "The Weather Board Presents The Weather\r\n" +
               rule + "\r\n";
        // The edge spans the title and one blank on each side: "Test" has 4 characters and gets 6
        // line characters between the corners.
        const std::string edge(title.size() + 2, '\xc4');
        out += "\x1b[0;33m\xda" + edge + "\xbf\r\n\xb3\x1b[0;1;33m " + std::string{title} + " \x1b[0;33m\xb3\r\n\xc0" +
               edge + "\xd9\r\n";
        return out;
    }
    std::string AscHeader(std::string_view title, bool clear = true) {
        // The plain header has no box: the title is underlined with as many dashes as it has
        // characters, without the two extra of the .ANS edge.
        std::string out = clear ? "\f\r\n"s : ""s;
        out += kPlainRule + "\r\n" + std::string(18, ' ') + "The Weather Board Presents The Weather\r\n" + kPlainRule +
               "\r\n" + std::string{title} + "\r\n" + std::string(title.size(), '-') + "\r\n";
        return out;
    }
};

// ---- the box --------------------------------------------------------------------

TEST_F(WriterTest, BoxOfTheDefaultScheme) {
    // "Des Moines" has 10 characters, so 12 line characters stand between the corners. The colour
    // changes around the title and back for the right side, and no line end follows the bottom
    // edge.
    BuildBox(scheme, "Des Moines");
    EXPECT_EQ(scheme.box_text, "\x1b[0;33m" + u8"┌────────────┐"_cp437.str() + "\r\n" +
                                   u8"│"_cp437.str() + "\x1b[0;1;33m Des Moines \x1b[0;33m" +
                                   u8"│"_cp437.str() + "\r\n" + u8"└────────────┘"_cp437.str());
}

TEST_F(WriterTest, BoxWithShortFields) {
    // The first character of a field is the left corner, the second the edge that is repeated, the
    // third the right corner. With the title "T" the edge is repeated 1 + 2 = 3 times. A missing
    // third character leaves the corner out, an empty middle leaves both sides out, and the "x"
    // after the third character of the bottom is ignored.
    scheme.box_top = u8"┌─"_cp437;   // no closing corner, no fault
    scheme.box_middle = "";
    scheme.box_bottom = u8"└─┘x"_cp437;
    BuildBox(scheme, "T");
    EXPECT_EQ(scheme.box_text, "\x1b[0;33m" + u8"┌───"_cp437.str() + "\r\n\x1b[0;1;33m T \x1b[0;33m\r\n" +
                                   u8"└───┘"_cp437.str());
    // The second character is the one that cannot be missing from the top or the bottom, as there
    // is then nothing to repeat. Each is shortened in a fresh copy of the scheme, so that the
    // error comes from that field alone.
    for (std::string ColorScheme::*field : {&ColorScheme::box_top, &ColorScheme::box_bottom}) {
        ColorScheme s = scheme;
        s.*field = u8"┌"_cp437;
        try {
            BuildBox(s, "T");
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 5);
        }
    }
}

// ---- the body's filters ---------------------------------------------------------

TEST_F(WriterTest, BodyFiltersFormatted) {
    // The code is given in lower case and still matches "ABC" in the capture. "WXGET ABC" has 9
    // characters and is passed over; the next line is the first with 13 or more, and it starts the
    // body without being written itself. From there on each filter has a line meant for it,
    // followed by one that shows whether the bullet is still on.
    Entry("WXGET ", "abc", "T", "Test",
          Lines({"WXGET ABC", "HEAD LINE OF 13+", "FIRST LINE.", "", " ", ".TODAY...SUNNY.", "WIND LIGHT.", "XX",
                 "AFTER RESET.", ".TONIGHT...CLEAR.", "LOCAL FORECAST WXGET", "STILL IN BULLET.", "session: 12",
                 "STRATOVELL (TM) NEWS", ">PROMPT", "IAZ005-", "KABC MARKER", "..NOT A BULLET", ".BULLET TWO", "$$",
                 ".THREE", "LOCAL FORECAST FOR X", "PLAIN AFTER LOCAL", "ABCZ END", "", "chat", "chat",
                 "Session 1"}) +
              "Stratovell (tm) ");
    MakeBlt(job, scheme, keywords);
    EXPECT_EQ(routine_name, "MakeBlt");

    // These are the three ways a body line begins in the .ANS file: plain text, a new bullet, and
    // the continuation of a bullet, indented by two blanks. Formatting also ends each line with a
    // blank, and turns "TODAY...SUNNY." into "today... Sunny. ".
    const std::string text = "\x1b[0;1;36m";
    const std::string bullet = "\x1b[0;1;33m\xfe \x1b[0;1;37m";
    const std::string more = "\x1b[0;1;37m  ";
    // "XX" vanishes and ends the bullet, so "after reset." is plain. "LOCAL FORECAST WXGET" holds
    // the command word and is dropped with the bullet still on, whereas "LOCAL FORECAST FOR X"
    // ends it. A marker such as "KABC MARKER" leaves just the text colour, so a single colour code
    // stands before "..not a bullet".
    EXPECT_EQ(File("T.ANS"), AnsHeader("Test") + text + "first line. \r\n" + text + "  \r\n" + bullet +
                                 "today... Sunny. \r\n" + more + "wind light. \r\n" + text + "after reset. \r\n" +
                                 bullet + "tonight... Clear. \r\n" + more + "still in bullet. \r\n" +
                                 "\x1b[0;1;36m..not a bullet \r\n" + bullet + "bullet two \r\n" + bullet +
                                 "three \r\n" + text + "plain after local \r\n" + "\x1b[0;1;36m\x1b[0;36m" +
                                 std::string(79, '\xcd') + "\r\n");
    // Lines dropped by the filters leave no trace here, not even the colour code that a marker
    // leaves in the .ANS file. The empty line is gone, while the line of one blank stays and gains
    // a second.
    EXPECT_EQ(File("T.ASC"), AscHeader("Test") + Lines({"first line. ", "  ", "* today... Sunny. ", "  wind light. ",
                                                        "after reset. ", "* tonight... Clear. ",
                                                        "  still in bullet. ", "..not a bullet ", "* bullet two ",
                                                        "* three ", "plain after local ", kPlainRule}));
}

TEST_F(WriterTest, BodyFiltersNoformat) {
    job.format = false;
    // Without formatting, case is kept and no blank is added. "XX" is now an ordinary continuation
    // line, but "$$" still ends the bullet. "iaz005" is dropped without ending it, so "LAST LINE"
    // stays indented. The line ". " becomes a bullet whose whole text is one blank.
    Entry("WXGET ", "ABC", "T", "Test",
          Lines({"WXGET ABC", "HEAD LINE OF 13+", ".BULLET", "XX", "$$", "AFTER", "A", "ABC", ". ", "iaz005", "LAST LINE",
                 "", "", "", "Session"}));
    MakeBlt(job, scheme, keywords);
    const std::string text = "\x1b[0;1;36m";
    const std::string bullet = "\x1b[0;1;33m\xfe \x1b[0;1;37m";
    EXPECT_EQ(File("T.ANS"), AnsHeader("Test") + bullet + "BULLET\r\n\x1b[0;1;37m  XX\r\n" + text + "AFTER\r\n" +
                                 bullet + " \r\n\x1b[0;1;37m  LAST LINE\r\n\x1b[0;36m" + std::string(79, '\xcd') +
                                 "\r\n");
    EXPECT_EQ(File("T.ASC"),
              AscHeader("Test") + Lines({"* BULLET", "  XX", "AFTER", "*  ", "  LAST LINE", kPlainRule}));
}

TEST_F(WriterTest, EmptyCommandWordDropsEveryLine) {
    // A command of blanks leaves an empty word, and an empty string is found in every line, so
    // each body line counts as an echo of the command. "KABC" goes the same way before it can act
    // as a marker, which is why no extra colour code appears in the .ANS file.
    Entry("   ", "ABC", "T", "Test", Lines({"HEAD LINE OF 13+", "ONE LINE.", "KABC", "", "", "", "Session"}));
    MakeBlt(job, scheme, keywords);
    EXPECT_EQ(File("T.ASC"), AscHeader("Test") + Lines({kPlainRule}));
    EXPECT_EQ(File("T.ANS"), AnsHeader("Test") + "\x1b[0;36m" + std::string(79, '\xcd') + "\r\n");
}

// A marker is K before the code or Z after it. With an empty code these shrink to the single
// letters, so "PARK" and "ZONE" are taken as markers: their text is lost, the bullet ends, and a
// second colour code appears before the next line.
TEST_F(WriterTest, EmptyCodeMakesMarkersOfKAndZ) {
    Entry("WXGET ", "", "T", "Test",
          Lines({"HEAD LINE OF 13+", ".SUNNY", "PARK", "AFTER", "ZONE", "DONE", "", "", "", "Session"}));
    MakeBlt(job, scheme, keywords);
    const std::string marker = "\x1b[0;1;36m";
    EXPECT_EQ(File("T.ANS"), AnsHeader("Test") + "\x1b[0;1;33m\xfe \x1b[0;1;37msunny \r\n" + marker + marker +
                                 "after \r\n" + marker + marker + "done \r\n\x1b[0;36m" + std::string(79, '\xcd') +
                                 "\r\n");
    EXPECT_EQ(File("T.ASC"), AscHeader("Test") + Lines({"* sunny ", "after ", "done ", kPlainRule}));
}

TEST_F(WriterTest, OneCharacterCodeMarkersAtTheLinesEnd) {
    // Without formatting no blank follows a line's last bytes: the markers of
    // a one-character code, two bytes each, end their lines.
    job.format = false;
    // "FXUS KX" and "NEXT XZ" hold their marker in the last two bytes. A search that stopped one
    // position early would write both lines as text and leave the bullet on after the first.
    Entry("WXGET ", "X", "T", "Test",
          Lines({"HEAD LINE OF 13+", ".BULLET", "FXUS KX", "AFTER", "NEXT XZ", "DONE", "", "", "", "Session"}));
    MakeBlt(job, scheme, keywords);
    const std::string text = "\x1b[0;1;36m";
    const std::string marker = "\x1b[0;1;36m";
    EXPECT_EQ(File("T.ANS"), AnsHeader("Test") + "\x1b[0;1;33m\xfe \x1b[0;1;37mBULLET\r\n" + marker + text +
                                 "AFTER\r\n" + marker + text + "DONE\r\n\x1b[0;36m" + std::string(79, '\xcd') + "\r\n");
    EXPECT_EQ(File("T.ASC"), AscHeader("Test") + Lines({"* BULLET", "AFTER", "DONE", kPlainRule}));
}

TEST_F(WriterTest, EveryEntryStartsWithBulletOff) {
    // The first capture ends inside a bullet. If that state were carried over to the second entry,
    // its line would come out as "  plain " instead of "plain ".
    const std::string capture = Lines({"HEAD LINE OF 13+", ".BULLET", "", "", "", "Session"});
    Entry("WXGET ", "ONE", "A", "One", capture);
    Entry("WXGET ", "TWO", "B", "Two", Lines({"HEAD LINE OF 13+", "PLAIN", "", "", "", "Session"}));
    MakeBlt(job, scheme, keywords);
    EXPECT_EQ(File("A.ASC"), AscHeader("One") + Lines({"* bullet ", kPlainRule}));
    EXPECT_EQ(File("B.ASC"), AscHeader("Two") + Lines({"plain ", kPlainRule}));
}

// ---- header ---------------------------------------------------------------------

struct ClearCase {
    // One combination of board type and clear flag with the first line expected in each file. A
    // null asc means, as for ans, that the rule comes first.
    const char* type;
    const char* flag;
    const char* ans;   // first line of the .ANS file, nullptr: none (the rule comes first)
    const char* asc;
};

// Both values are compared exactly. "gap" and "GAP " are not GAP and fall back to the general
// clear codes, and a flag other than "YES", such as "yes" or "YES ", writes no clear line whatever
// the board type is.
const ClearCase kClearCases[] = {
    {"GAP", "YES", "@CLS", "@CLS"},     {"WC3", "YES", "@CLS@", "@CLS@"},  {"WC", "YES", "@CLS@", "@CLS@"},
    {"PCB", "YES", "@CLS@", "@CLS@"},   {"LOCAL", "YES", "\x1b[2J", "\f"}, {"", "YES", "\x1b[2J", "\f"},
    {"gap", "YES", "\x1b[2J", "\f"},    {"GAP ", "YES", "\x1b[2J", "\f"},  {"GAP", "NO ", nullptr, nullptr},
    {"GAP", "yes", nullptr, nullptr},   {"GAP", "NO", nullptr, nullptr},   {"LOCAL", "YES ", nullptr, nullptr},
};

TEST_F(WriterTest, ClearLineByBoardTypeAndFlag) {
    for (const ClearCase& c : kClearCases) {
        SCOPED_TRACE(std::string{c.type} + "/" + c.flag);
        // Entry appends, so the script is emptied for each round; otherwise the entries of earlier
        // rounds would be run again. The bulletins of the last round are replaced by the new run.
        script = ScriptEntries{};
        Entry("WXGET ", "X", "T", "T", Lines({"HEAD LINE OF 13+", "", "", "", "Session"}));
        job.bbs_type = c.type;
        scheme.clear_screen_flag = c.flag;
        MakeBlt(job, scheme, keywords);
        const std::string ans = File("T.ANS");
        const std::string asc = File("T.ASC");
        const std::string ans_first = ans.substr(0, ans.find("\r\n"));
        const std::string asc_first = asc.substr(0, asc.find("\r\n"));
        EXPECT_EQ(ans_first, c.ans ? std::string{c.ans} : "\x1b[0;36m" + std::string(79, '\xcd'));
        EXPECT_EQ(asc_first, c.asc ? std::string{c.asc} : kPlainRule);
        // Looks through the whole file, not just its first line: the escape sequence must be
        // absent when the board uses its own code or no clear line is wanted. The test on c.ans
        // comes first because it may be null.
        EXPECT_EQ(ans.find("\x1b[2J") != std::string::npos, c.ans && c.ans[0] == '\x1b');
    }
}

TEST_F(WriterTest, HeaderPad) {
    // The pads follow (54 - length) / 2 in whole numbers: 17 gives 37 / 2 = 18, and 55 gives -1 /
    // 2, which is cut to 0. A length of 56 would give -1; that is the board name expected to fail
    // in FailureLeavesTheOldBulletinsWhole.
    const std::pair<int, int> cases[] = {{0, 27}, {17, 18}, {50, 2}, {51, 1}, {52, 1}, {53, 0}, {54, 0}, {55, 0}};
    for (auto [length, pad] : cases) {
        SCOPED_TRACE(length);
        script = ScriptEntries{};
        Entry("WXGET ", "X", "T", "T", Lines({"HEAD LINE OF 13+", "", "", "", "Session"}));
        job.bbs_name = std::string(static_cast<std::size_t>(length), 'N');
        MakeBlt(job, scheme, keywords);
        const std::string header = std::string(static_cast<std::size_t>(pad), ' ') + job.bbs_name +
                                   " Presents The Weather\r\n";
        // The search text starts with the line end before the header, or in the .ANS file with the
        // colour code as well, so one blank too many fails the match just as one too few does.
        EXPECT_NE(File("T.ASC").find("\r\n" + header), std::string::npos);
        EXPECT_NE(File("T.ANS").find("\r\n\x1b[0;1;36m" + header), std::string::npos);
    }
}

TEST_F(WriterTest, ZeroEntriesWriteNothing) {
    MakeBlt(job, scheme, keywords);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_TRUE(tc.con.diagnostics().empty());
}

// ---- error paths ----------------------------------------------------------------

TEST_F(WriterTest, MissingFirstWorkFileGoesToTheTrap) {
    // No work file is written for this entry. As nothing has been opened yet, the error leaves
    // MakeBlt as a RunError and the screen stays empty, unlike a missing file of a later entry.
    script.push_back({"WXGET ", "X", dir + "/T", "T"});
    try {
        MakeBlt(job, scheme, keywords);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 53);
    }
    EXPECT_EQ(routine_name, "MakeBlt");
    EXPECT_EQ(RowText(tc.con.screen, 1), "");
}

TEST_F(WriterTest, MissingLaterWorkFileTakesTheWritersPath) {
    Entry("WXGET ", "X", "A", "A", Lines({"HEAD LINE OF 13+", "TEXT", "", "", "", "Session"}));
    // The first entry is finished before the second work file is looked for, so its bulletins are
    // complete although the run ends as a failure.
    script.push_back({"WXGET ", "Y", dir + "/B", "B"});
    ExpectDataError();
    EXPECT_EQ(File("A.ASC"), AscHeader("A") + Lines({"text ", kPlainRule}));
    EXPECT_FALSE(Exists("B.ANS"));
}

TEST_F(WriterTest, NoLineOf13Characters) {
    Entry("WXGET ", "X", "A", "A", Lines({"HEAD LINE OF 13+", "TEXT", "", "", "", "Session"}));
    // "TWELVE CHARS" is one character short of starting the body, so the search runs to the end of
    // the file. That happens before the entry's bulletins are created, so neither of them exists
    // afterwards.
    Entry("WXGET ", "Y", "B", "B", Lines({"WXGET Y", "TWELVE CHARS", "SHORT", "", "", "", "Session"}));
    ExpectDataError();
    EXPECT_EQ(File("A.ASC"), AscHeader("A") + Lines({"text ", kPlainRule}));
    EXPECT_FALSE(Exists("B.ANS"));
    EXPECT_FALSE(Exists("B.ASC"));
    EXPECT_NE(tc.con.diagnostics()[0].find("entry 2"), std::string::npos);
    EXPECT_NE(tc.con.diagnostics()[0].find("Input past end of file"), std::string::npos);
}

TEST_F(WriterTest, FailureLeavesTheOldBulletinsWhole) {
    // Each fault strikes once the entry's new files are being written: the
    // old bulletins must stay as they were and no part of a new one remain.
    struct Case {
        // The fault is a function on the fixture, so that it can be applied after the round has
        // restored its defaults. The diagnostic is a part of the text expected on the console.
        const char* name;
        std::function<void(WriterTest&)> fault;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"board name over 55 characters", [](WriterTest& t) { t.job.bbs_name = std::string(56, 'N'); },
         "Illegal function call"},
        {"empty LineChar", [](WriterTest& t) { t.scheme.line_char = ""; }, "Illegal function call"},
        {"BoxBottom without its edge", [](WriterTest& t) { t.scheme.box_bottom = u8"└"_cp437; },
         "Illegal function call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterTest& t = *this;
        for (const auto& e : std::filesystem::directory_iterator{dir}) std::filesystem::remove_all(e.path());
        script = ScriptEntries{};
        // The fault of the round before is still in the scheme or the board name. Without this
        // reset, one case could pass because of another's fault.
        SetDefaultColors(scheme);
        job.bbs_name = "The Weather Board";
        tc.con.take_diagnostics();
        t.Entry("WXGET ", "X", "T", "T", Lines({"HEAD LINE OF 13+", "TEXT", "", "", "", "Session"}));
        write_file(t.dir + "/T.ANS", "old ANS\r\n");
        write_file(t.dir + "/T.ASC", "old ASC\r\n");
        c.fault(t);
        t.ExpectDataError();
        EXPECT_NE(t.tc.con.diagnostics()[0].find(c.diagnostic), std::string::npos) << t.tc.con.diagnostics()[0];
        EXPECT_EQ(t.File("T.ANS"), "old ANS\r\n");
        EXPECT_EQ(t.File("T.ASC"), "old ASC\r\n");
        // The exact list of names also shows that no temporary file was left behind by the failed
        // run.
        EXPECT_EQ(t.Names(), (std::vector<std::string>{"T.ANS", "T.ASC", "T.TMP"}));
    }
}

TEST_F(WriterTest, FailureWithoutOldBulletinsLeavesNone) {
    scheme.line_char = "";
    Entry("WXGET ", "X", "T", "T", Lines({"HEAD LINE OF 13+", "TEXT", "", "", "", "Session"}));
    ExpectDataError();
    EXPECT_EQ(Names(), (std::vector<std::string>{"T.TMP"}));
}

TEST_F(WriterTest, BulletinsReplaceTheOldOnesWhole) {
    // The old files are replaced, not written over: a reader that has the old
    // one open keeps reading the old one, and a symbolic link stays a link to
    // the file it names, which gets the new bulletin.
    Entry("WXGET ", "X", "T", "T", Lines({"HEAD LINE OF 13+", "TEXT", "", "", "", "Session"}));
    write_file(dir + "/T.ANS", "old ANS\r\n");
    std::filesystem::create_directory(dir + "/board");
    write_file(dir + "/board/weather.asc", "old ASC\r\n");
    std::filesystem::create_symlink("board/weather.asc", dir + "/T.ASC");
    // Sets a mode that a newly created file would not usually have, so the check at the end shows
    // that the replacement took over the permissions of the old file.
    std::filesystem::permissions(dir + "/T.ANS", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                     std::filesystem::perms::group_read);
    // Opened before the run and read after it. If the bulletin were written over in place, this
    // stream would deliver the new text.
    std::ifstream reader{dir + "/T.ANS", std::ios::binary};
    MakeBlt(job, scheme, keywords);
    const std::string seen{std::istreambuf_iterator<char>{reader}, {}};
    EXPECT_EQ(seen, "old ANS\r\n");
    EXPECT_EQ(File("T.ANS"), AnsHeader("T") + "\x1b[0;1;36mtext \r\n\x1b[0;36m" + std::string(79, '\xcd') + "\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/T.ASC"));
    EXPECT_EQ(File("board/weather.asc"), AscHeader("T") + Lines({"text ", kPlainRule}));
    constexpr auto kKept = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_read;
    EXPECT_EQ(std::filesystem::status(dir + "/T.ANS").permissions() & std::filesystem::perms::all, kKept);
    EXPECT_EQ(Names(), (std::vector<std::string>{"T.ANS", "T.ASC", "T.TMP", "board"}));
}

TEST_F(WriterTest, BaseNamesThatAreOneFile) {
    const std::string capture = Lines({"WXGET X", "HEAD LINE OF 13+", "LINE ONE.", "LINE TWO.", "LINE THREE.",
                                       "LINE FOUR.", "LINE FIVE.", "", "chat", "chat", "Session"});
    Entry("WXGET ", "X", "DMXNOW", "First", capture);
    Entry("WXGET ", "X", "dmxnow", "Second", capture);   // the same file under the DOS rules
    // Entry wrote a second work file under the lower-case name. With it removed, the second entry
    // can only succeed if its name is matched to DMXNOW.TMP without regard to case.
    std::filesystem::remove(dir + "/dmxnow.TMP");        // the session wrote one work file
    MakeBlt(job, scheme, keywords);
    EXPECT_EQ(Names(), (std::vector<std::string>{"DMXNOW.ANS", "DMXNOW.ASC", "DMXNOW.TMP"}));
    // Both entries read the one work file cut once: the second bulletin has
    // the whole forecast.
    EXPECT_EQ(File("DMXNOW.ASC"), AscHeader("Second") + Lines({"line one. ", "line two. ", "line three. ",
                                                               "line four. ", "line five. ", kPlainRule}));
}

TEST_F(WriterTest, ControlBytesOfTheCaptureNeverReachTheBulletins) {
    // Terminal controls from the service (a clipboard write, a title, a
    // query, a bell, NUL, form feed, DEL) are left out of the text written;
    // TAB and bytes of 128 and above stay. The filters still see the line as
    // captured: the first line is 13 characters only with its ESC, and the
    // marker line is found with a control byte inside it.
    job.format = false;
    // The octal escapes are needed: in "\x1bABC" the letters A to C would be read as more hex
    // digits, and B likewise after "\x02". The s suffix keeps the text behind the NUL, which would
    // otherwise end the string.
    Entry("WXGET ", "ABC", "T", "T",
          Lines({"\x1b[6nHEAD LINE", "\x1b]52;c;aGk=\x07TEXT\tTAB\x1b\\", "\x1bP1$qm\x1b\\CALM\x7f\x80\xff",
                 "NUL\0FF\f."s, "\x01.\002BULLET", "K\033ABC", "KABC\x1b", "", "", "", "Session"}));
    MakeBlt(job, scheme, keywords);
    const std::string text = "\x1b[0;1;36m";
    const std::string bullet = "\x1b[0;1;33m\xfe \x1b[0;1;37m";
    // ".BULLET" is no bullet, because the captured line begins with a control byte and not with
    // the dot. "K\033ABC" is no marker, as the ESC splits it, and is written as "KABC". The line
    // after it holds the marker unbroken and leaves only its colour code in the .ANS file.
    EXPECT_EQ(File("T.ASC"), AscHeader("T") + Lines({"]52;c;aGk=TEXT\tTAB\\", "P1$qm\\CALM\x80\xff", "NULFF.",
                                                     ".BULLET", "KABC", kPlainRule}));
    EXPECT_EQ(File("T.ANS"), AnsHeader("T") + text + "]52;c;aGk=TEXT\tTAB\\\r\n" + text + "P1$qm\\CALM\x80\xff\r\n" +
                                 text + "NULFF.\r\n" + text + ".BULLET\r\n" + text + "KABC\r\n" + text +
                                 "\x1b[0;36m" + std::string(79, '\xcd') + "\r\n");
    // The bulletins' only control bytes are ESC starting the writer's own
    // sequences, TAB, and the CR LF line ends.
    for (const char* name : {"T.ANS", "T.ASC"}) {
        const std::string f = File(name);
        for (std::size_t i = 0; i < f.size(); ++i) {
            const auto b = static_cast<unsigned char>(f[i]);
            if (b == '\x1b') {
                EXPECT_EQ(f.substr(i, 2), "\x1b[") << name << " at " << i;
                continue;
            }
            if (b == '\r') {
                // For a CR as the very last byte, f[i + 1] is the string's terminating NUL, so the
                // check fails in the normal way without reading past the string.
                EXPECT_EQ(f[i + 1], '\n') << name << " at " << i;
            }
            // The form feed is accepted at position 0 alone, where it is the clear line of the
            // .ASC file. One further on would have come from the capture.
            EXPECT_TRUE(b >= 32 || b == '\t' || b == '\r' || b == '\n' || (b == '\f' && i == 0)) << name << " at " << i;
            EXPECT_NE(b, 127) << name << " at " << i;
        }
    }
}

// ---- golden bulletins from real products ----------------------------------------

struct GoldenRun {
    // The product name serves as the code, the base name of the work file and bulletins, and the
    // name of both the stored product and its golden files.
    const char* product;
    const char* board_type;
    const char* flag;
    bool noformat;
    bool scheme_file;
    std::vector<std::string> keywords;
};

// A free function that works on the fixture passed in, changing its job, scheme and keywords. It
// is meant to be called once per test: noformat only turns formatting off and never on again.
void CheckGolden(WriterTest& t, const GoldenRun& g) {
    SCOPED_TRACE(g.product);
    if (g.noformat) t.job.format = false;
    t.job.bbs_type = g.board_type;
    if (g.scheme_file) {
        // A scheme of the editor's choices: double box, thin rule, » bullets.
        std::filesystem::create_directories(t.dir + "/NIMBRL");
        write_file(t.dir + "/NIMBRL/COLORS.DAT",
                   u8"─"_cp437.str() + "\r\n\x1b[1;34m\r\n" + u8"»"_cp437.str() +
                       "\r\n\x1b[1;31m\r\n\x1b[0;37m\r\n\x1b[1;33m\r\n\x1b[0;32m\r\n\x1b[0;35m\r\n\x1b[1;37m\r\n" +
                       u8"╔═╗"_cp437.str() + "\r\n" + u8"║ ║"_cp437.str() + "\r\n" +
                       u8"╚═╝"_cp437.str() + "\r\n" + g.flag + "\r\n");
        LoadColors(t.job, t.scheme);
        // Stops here if the file's scheme did not arrive, before the golden comparison reports a
        // difference that is harder to trace.
        ASSERT_EQ(t.scheme.box_top, u8"╔═╗"_cp437.str());
    } else {
        t.scheme.clear_screen_flag = g.flag;
    }
    t.keywords = Keywords{g.keywords};
    const std::string code = g.product;
    t.Entry("WXGET ", code, code, "Forecast " + code, Captured("WXGET " + code, code, Product(code)));
    MakeBlt(t.job, t.scheme, t.keywords);
    EXPECT_TRUE(testing::matches_golden("bulletins/" + code + ".ANS", t.File(code + ".ANS")));
    EXPECT_TRUE(testing::matches_golden("bulletins/" + code + ".ASC", t.File(code + ".ASC")));
}

TEST_F(WriterTest, GoldenShortTermForecastWithKeywords) {
    // The list contains an empty keyword and one that is part of another, "Iowa" in "Central
    // Iowa", so both situations are covered by the golden comparison.
    CheckGolden(*this, {"NOWDMX", "LOCAL", "YES", false, false,
                        {"Des Moines", "Iowa", "", "interstate", "Central Iowa", "Fort Dodge", "Mason City",
                         "Waterloo", "Web", "Ames", "Highway 30"}});
}

TEST_F(WriterTest, GoldenCoastalWatersNoformat) { CheckGolden(*this, {"CWFLOX", "GAP", "YES", true, false, {}}); }

TEST_F(WriterTest, GoldenZoneForecastWithSchemeFile) {
    CheckGolden(*this, {"ZFPAFG", "PCB", "YES", false, true, {"Arctic Village", "Brooks Range", "Koyukuk", "Fairbanks"}});
}

// The flag "NO " asks for no clear line, so the board type has no effect on the top of these
// bulletins.
TEST_F(WriterTest, GoldenModernMixedCase) { CheckGolden(*this, {"CWFAFG", "WC", "NO ", false, false, {"Saint Lawrence Island", "Alaska"}}); }

TEST_F(WriterTest, GoldenOutlookWithIndentedBullets) { CheckGolden(*this, {"HWOEAX", "gap", "YES", false, false, {}}); }

// ---- file faults ------------------------------------------------------------------

// Every fault of the files from the first work file's opening on takes the
// writer's error path; the bulletins of the entry before stay whole.
TEST_F(WriterTest, FileFaultsTakeTheErrorPath) {
    using Op = testing::FailingFiles::Op;
    struct Case {
        const char* what;
        testing::FailingFiles::Fault fault;
    };
    const Case cases[] = {
        {"disk full writing a bulletin", {Op::Write, "SECOND.ANS", ENOSPC}},
        {"short write, then disk full", {Op::Write, "SECOND.ASC", ENOSPC, 1, 7}},
        {"bulletin not created", {Op::Create, "SECOND.ASC", EACCES}},
        {"bulletin close fails", {Op::Close, "SECOND.ANS", EIO}},
        {"work file unreadable", {Op::Read, "SECOND.TMP", EIO}},
        {"bulletin not synced", {Op::Fsync, "SECOND.ASC", EIO}},
        {"bulletin not put in place", {Op::Rename, "SECOND.ANS.", EIO}},
        {"work file cannot be opened", {Op::Open, "SECOND.", EACCES}},
    };
    const std::string capture = Captured("WXGET NOWDMX", "NOWDMX", Product("NOWDMX"));
    Entry("WXGET ", "NOWDMX", "FIRST", "First", capture);
    // A run without faults supplies the reference for the first entry. Each round below builds
    // that entry again and must arrive at the same bytes before the second entry fails.
    MakeBlt(job, scheme, keywords);
    const std::string first_ans = File("FIRST.ANS"), first_asc = File("FIRST.ASC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FailingFiles files;
        files.add(c.fault);
        tc.con.take_diagnostics();
        script = {};
        // The job sees the new paths at once, so MakeBlt's file operations now go through the
        // failing files. Entry writes its work files directly and is not affected by the fault.
        paths = DosPaths{{}, "", files};
        Entry("WXGET ", "NOWDMX", "FIRST", "First", capture);
        Entry("WXGET ", "NOWDMX", "SECOND", "Second", capture);
        ExpectDataError();
        EXPECT_EQ(File("FIRST.ANS"), first_ans);
        EXPECT_EQ(File("FIRST.ASC"), first_asc);
        // No part of the second entry's bulletins, no temporary file.
        EXPECT_EQ(Names(), (std::vector<std::string>{"FIRST.ANS", "FIRST.ASC", "FIRST.TMP", "SECOND.TMP"}));
    }
}

// Before the first work file is open a fault is the error trap's.
TEST_F(WriterTest, FaultBeforeTheFirstWorkFileGoesToTheTrap) {
    testing::FailingFiles files;
    // The same kind of fault on the second entry ends in ProgramEnd with a message. Here it
    // strikes before any work file is open, so it comes out as a RunError and the screen stays
    // empty.
    files.add({testing::FailingFiles::Op::Open, "FIRST.", EACCES});
    paths = DosPaths{{}, "", files};
    Entry("WXGET ", "NOWDMX", "FIRST", "First", Captured("WXGET NOWDMX", "NOWDMX", Product("NOWDMX")));
    try {
        MakeBlt(job, scheme, keywords);
        ADD_FAILURE() << "MakeBlt returned";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 70);
    }
    EXPECT_EQ(routine_name, "MakeBlt");
    EXPECT_EQ(RowText(tc.con.screen, 1), "");
}

// ---- the SAUCE record ------------------------------------------------------------

TEST_F(WriterTest, SauceFollowsTheAnsiBulletinOnly) {
    const std::string capture = Captured("WXGET NOWDMX", "NOWDMX", Product("NOWDMX"));
    const std::string title = "Des Moines Short Term Forecast for the Weekend";
    job.bbs_name = "The Weather Board of Iowa";
    Entry("WXGET ", "NOWDMX", "PLAIN", title, capture);
    MakeBlt(job, scheme, keywords);
    // This run without a record is the reference. The second run uses the same capture and title,
    // so the record should be the only difference between the two .ANS files.
    const std::string plain_ans = File("PLAIN.ANS");
    EXPECT_EQ(plain_ans.find('\x1a'), std::string::npos) << "no record unless asked";

    script = {};
    job.sauce = true;
    job.date = "20261223";
    Entry("WXGET ", "NOWDMX", "SAUCED", title, capture);
    MakeBlt(job, scheme, keywords);
    const std::string ans = File("SAUCED.ANS");
    // The extra byte is the end-of-file mark between bulletin and record. The size is asserted
    // first because the lines below index and cut the text at the old length.
    ASSERT_EQ(ans.size(), plain_ans.size() + 1 + kSauceSize);
    EXPECT_EQ(ans.substr(0, plain_ans.size()), plain_ans) << "the bulletin itself is unchanged";
    EXPECT_EQ(ans[plain_ans.size()], kSauceEof);
    EXPECT_EQ(File("SAUCED.ASC"), File("PLAIN.ASC")) << "no record behind the .ASC";

    Sauce want;
    want.title = "Des Moines Short Term Forecast for";   // cut to 35 (its blank goes with the padding)
    want.author = "The Weather Board of";                 // cut to 20
    want.date = "20261223";
    // Counts the bulletin alone, without the end-of-file mark and the record behind it.
    want.file_size = static_cast<std::uint32_t>(plain_ans.size());
    want.tinfo1 = 80;
    // Every bulletin line ends in CR LF, so counting the LFs gives the number of lines.
    want.tinfo2 = static_cast<std::uint16_t>(std::count(plain_ans.begin(), plain_ans.end(), '\n'));
    want.font = "IBM VGA";
    EXPECT_EQ(ReadSauce(ans), want);
    EXPECT_EQ(want.tinfo2, 31) << "the header's 5 lines, the box's 3, the body's 22, the closing rule";
}

}  // namespace
}  // namespace nimbrel
