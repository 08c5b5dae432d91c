// nimbrel-view as a whole program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "console/ansi_renderer.h"
#include "console/sauce.h"
#include "console/screen.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

// One finished run. status is the exit code, 0 to 255, or -1 when the command did not exit
// normally, a value no exit code can take.
struct Result {
    int status = -1;
    std::string out, err;
};

/// Runs nimbrel-view with args; input_command, when given, is piped in.
Result run_view(const std::string& args, const std::string& input_command = "") {
    // Each call gets a folder for its two capture files, separate from the folder a test makes for
    // its input.
    const std::string dir = testing::make_temp_dir("view");
    // The shell parses this line, so args must already be quoted where a path needs it. With
    // input_command the line reads "cat 'x' | viewer args >out 2>err": the redirections bind to
    // the viewer alone, and since a pipeline's status is that of its last command, the status seen
    // is the viewer's, not that of cat.
    const std::string cmd = (input_command.empty() ? "" : input_command + " | ") + std::string{NIMBREL_VIEW_BIN} +
                            " " + args + " >" + dir + "/out 2>" + dir + "/err";
    Result r;
    // system returns a wait status, not an exit code, hence the decoding with the wait macros.
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = testing::read_file(dir + "/out");
    r.err = testing::read_file(dir + "/err");
    return r;
}

// Single quotes keep characters such as ! literal for the shell. The path itself must hold no
// single quote, which would end the quoting early.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

TEST(View, DumpMatchesTheRenderedScreen) {
    for (const char* name : {"n-silove", "x0-defcon25"}) {
        SCOPED_TRACE(name);
        const std::string path = testing::source_path("tests/data/ansi/" + std::string{name} + ".ans");
        Result r = run_view("--dump " + quoted(path));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The pipe test below compares against the same n-silove golden, so a change in rendering
        // shows in both.
        EXPECT_TRUE(testing::matches_golden("render_" + std::string{name} + ".dump", r.out));
    }
}

TEST(View, DumpOfAnExclamationMarkName) {
    const std::string path = testing::source_path("tests/data/ansi/cl!-al02.ans");
    Result r = run_view("--dump " + quoted(path));
    EXPECT_EQ(r.status, 0);
    // The golden's name drops the exclamation mark that the art file's name keeps.
    EXPECT_TRUE(testing::matches_golden("render_cl-al02.dump", r.out));
}

TEST(View, DumpReadsAPipeToo) {
    const std::string path = testing::source_path("tests/data/ansi/n-silove.ans");
    // A pipe can be neither sized nor rewound, so this passes only if the viewer can read its
    // input straight through to the end.
    Result r = run_view("--dump /dev/stdin", "cat " + quoted(path));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(testing::matches_golden("render_n-silove.dump", r.out));
}

TEST(View, DumpOfAnEmptyFileIsTheStartScreen) {
    const std::string dir = testing::make_temp_dir("view-empty");
    testing::write_file(dir + "/EMPTY.ANS", "");
    Result r = run_view("--dump " + dir + "/EMPTY.ANS");
    EXPECT_EQ(r.status, 0);
    // The expectation comes from a fresh Screen rather than a golden, so it follows any change to
    // the start state.
    EXPECT_EQ(r.out, Screen{}.dump());
}

TEST(View, ShowsTheBulletinAsACallersTerminalWould) {
    const std::string dir = testing::make_temp_dir("view-show");
    // Covers the ways to clear: @CLS@, @CLS without its closing sign, a form feed, and ESC[2J. The
    // 0x1A ends the text, so the SAUCE bytes after it must not be shown.
    testing::write_file(dir + "/W.ANS",
                        "@CLS@\x1b[1;33mSun \xb0\xdb\x01\r\n@CLS\fx\x1b[2Jy\x07\x1b[0m\x1a" "SAUCE00 junk");
    Result r = run_view(dir + "/W.ANS");
    EXPECT_EQ(r.status, 0);
    const std::string clear = "\x1b[2J\x1b[H";
    // Every clear comes out as the same erase-and-home pair; the two in a row are the unclosed
    // @CLS and the form feed. Bytes B0, DB and 01 become UTF-8 glyphs, the BEL vanishes, and the
    // last ESC[0m is added by the viewer after the one in the text. The cast is needed where u8
    // literals are of type char8_t, as in C++20.
    EXPECT_EQ(r.out, clear + "\x1b[1;33mSun " + reinterpret_cast<const char*>(u8"░█☺") + "\r\n" + clear + clear +
                         "x" + clear + "y\x1b[0m\x1b[0m");
}

TEST(View, WrapsAtColumn80InAWiderTerminal) {
    const std::string dir = testing::make_temp_dir("view-wrap");
    // The wrap has to follow cursor moves, not just count letters. ESC[75C from column 1 leads to
    // column 76, so abcde fills 76 to 80 and fg wraps. From column 70, h to r are 11 letters,
    // ending at 80, so s wraps to column 1. Save, return and restore then pass through with no
    // further break.
    testing::write_file(dir + "/W.ANS", std::string(81, 'x') + "\r\n\x1b[75Cabcdefg\x1b[1;70Hhijklmnopqrs\x1b[s\r\x1b[uz");
    Result r = run_view(dir + "/W.ANS");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(80, 'x') + "\r\nx\r\n\x1b[75Cabcde\r\nfg\x1b[1;70Hhijklmnopqr\r\ns\x1b[s\r\x1b[uz\x1b[0m");
}

TEST(View, KeepsTheServicesEscapesFromTheTerminal) {
    // A clipboard write, a window title, a terminal query and a cursor
    // report request reach no terminal; the colours around them do.
    const std::string dir = testing::make_temp_dir("view-hostile");
    // A letter follows each sequence, so ABCDE shows that removal stops exactly at its end: BEL
    // for the first, ESC backslash for the next two, the final n for the last. The literal is
    // split before B because B is a hex digit and would join the \x07 escape.
    testing::write_file(dir + "/W.ANS",
                        "\x1b[1;31mA\x1b]52;c;ZWNobyBoaQ==\x07" "B\x1b]0;owned\x1b\\C\x1bP$q\"p\x1b\\D\x1b[6nE");
    Result r = run_view(dir + "/W.ANS");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\x1b[1;31mABCDE\x1b[0m");
}

TEST(View, InfoPrintsTheSauceFields) {
    const std::string dir = testing::make_temp_dir("view-info");
    Sauce s;
    s.title = "Des Moines \x1b[2J\x07" "Forecast \xb0";   // controls show as glyphs, never act
    s.author = "The Weather Board";
    s.date = "20261223";
    s.file_size = 1796;
    s.tinfo1 = 80;
    s.tinfo2 = 31;
    s.font = "IBM VGA";
    // The 0x1A stands between the text and the record, as in files in the wild.
    testing::write_file(dir + "/W.ANS", "text\r\n\x1a" + SauceRecord(s));
    Result r = run_view("--info " + dir + "/W.ANS");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The test sets no group and no flags: an empty text prints as the bare label with no trailing
    // blank, while the missing spacing and ratio print as "not given".
    EXPECT_EQ(r.out, reinterpret_cast<const char*>(u8"SAUCE version:  00\n"
                                                   "Title:          Des Moines ←[2J•Forecast ░\n"
                                                   "Author:         The Weather Board\n"
                                                   "Group:\n"
                                                   "Date:           2026-12-23\n"
                                                   "File size:      1796 bytes\n"
                                                   "Data type:      1 (character)\n"
                                                   "File type:      1 (ANSi)\n"
                                                   "Width:          80 columns\n"
                                                   "Lines:          31\n"
                                                   "iCE colour:     off (blink)\n"
                                                   "Letter spacing: not given\n"
                                                   "Aspect ratio:   not given\n"
                                                   "Font:           IBM VGA\n"
                                                   "Comment lines:  0\n"));
    // Published art: its flags name the letter spacing and aspect ratio.
    r = run_view("--info " + quoted(testing::source_path("tests/data/ansi/n-silove.ans")));
    EXPECT_EQ(r.status, 0);
    // The line ends are part of the match, so padding left over from the record's fixed-width
    // fields would fail it.
    EXPECT_NE(r.out.find("Title:          ansilove\nAuthor:         nail\nGroup:          blocktronics\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Letter spacing: 9 pixels\nAspect ratio:   square pixels\n"), std::string::npos);
}

TEST(View, InfoOfAFileWithoutARecord) {
    const std::string path = testing::source_path("tests/data/ansi/cl!-al02.ans");
    Result r = run_view("--info " + quoted(path));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nimbrel-view: " + path + " has no SAUCE record\n");
}

TEST(View, MissingFileFailsWithAMessage) {
    // The three prefixes stand for showing, dumping and printing info; each has to refuse the file
    // before writing anything to stdout.
    for (const char* args : {"", "--dump ", "--info "}) {
        SCOPED_TRACE(args);
        Result r = run_view(std::string{args} + "/nonexistent/W.ANS");
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("cannot read /nonexistent/W.ANS"), std::string::npos) << r.err;
    }
}

TEST(View, NoArgumentsPrintsUsage) {
    Result r = run_view("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("usage: nimbrel-view"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel
