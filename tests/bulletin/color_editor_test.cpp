// The colour and style editor on the scripted keyboard: what each key sequence
// leaves in the scheme and in COLORS.DAT, and the screens it draws.
#include "bulletin/color_editor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bulletin/color_scheme.h"
#include "console/cp437.h"
#include "console/ending.h"
#include "console/errors.h"
#include "console/terminal.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::read_file;

constexpr int kUp = key::kUp, kDown = key::kDown, kEnter = key::kEnter;

// Columns count from 1, both ends included, and the result holds raw CP437 bytes. Trailing blanks
// go, leading ones stay. For a blank row find_last_not_of() gives npos, npos + 1 is 0, and the
// text comes out empty.
std::string RowText(const Screen& s, int row, int from = 1, int to = kCols) {
    std::string out;
    for (int c = from; c <= to; ++c) out += static_cast<char>(s.cell(row, c).ch);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

/// How the editor stopped: an ending, or waiting for a key that never came.
enum class Stop { QuitSave, QuitNoSave, SysopExit, WaitingForKey };

// One editor session on scripted keys and a virtual clock. The order of the members matters: keys
// and ctx are built from the ones above them, which therefore have to be declared first. The tests
// look at scheme and bbs_type directly, since the editor changes them through the context.
struct EditorTest : ::testing::Test {
    testing::TestConsole tc;
    DosPaths paths;
    std::string dir = testing::make_temp_dir("editor");
    std::string bbs_type = "GAP";
    std::string routine_name;
    SysopKeys keys{tc.con, routine_name};
    ColorScheme scheme;
    ColorEditorContext ctx{tc.con, scheme, paths, dir + "/NIMBRL\\", bbs_type, keys};

    // Each test starts from the default colours and an existing folder; the tests about saving
    // without one take it away again.
    void SetUp() override {
        std::filesystem::create_directory(dir + "/NIMBRL");
        SetDefaultColors(scheme);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Keys are only queued here; nothing reads them before the editor runs.
    void Press(const std::vector<int>& codes) {
        for (int k : codes) tc.keys.press(k);
    }
    /// Runs the editor on the queued keys.
    Stop Run() {
        // The editor is left only by an exception, so each way out becomes a Stop value and a
        // plain return counts as a failure.
        try {
            ColorEditor(ctx);
        } catch (const Ending& e) {
            switch (e.kind) {
            case EndingKind::QuitSave: return Stop::QuitSave;
            case EndingKind::QuitNoSave: return Stop::QuitNoSave;
            default: return Stop::SysopExit;
            }
        } catch (const std::logic_error&) {
            // The virtual clock's "waits for ever": every key was read.
            EXPECT_EQ(tc.keys.pending(), 0u);
            // The screen stays as the last key left it, which lets a test look at a chooser that
            // is still open.
            return Stop::WaitingForKey;
        }
        ADD_FAILURE() << "the editor returned";
        return Stop::WaitingForKey;
    }
    // The context names the folder with a trailing backslash, while the tests open the same file
    // with slashes.
    std::string ColorsDat() const { return dir + "/NIMBRL/COLORS.DAT"; }
};

ColorScheme Defaults() {
    ColorScheme s;
    SetDefaultColors(s);
    return s;
}

// Esc("1;33") is the escape character followed by "[1;33m", the form of a colour picked in the
// editor. The default colours start with "0;" instead, as the saved file in
// QuitSaveWritesColorsDatAndSaysSo shows.
std::string Esc(std::string_view sgr) { return "\x1b[" + std::string{sgr} + "m"; }

// A field that expect does not touch must still hold its default. The closing X is not part of
// keys; the test adds it.
struct SchemeCase {
    const char* what;
    std::vector<int> keys;
    void (*expect)(ColorScheme&);   // applied to the defaults
};

// The colour items share one counter. It is 0 before the first arrow, then runs from 1 to 7 and
// wraps at both ends. Up gives the bright colour 1;3n and Down the normal 0;3n, where n is the
// counter, so two Ups make 1;32 and two Downs from the start, over 7 to 6, make 0;36.
const SchemeCase kSchemeCases[] = {
    {"three Ups, then one Up in the next colour item, continue the counter",
     {'A', kUp, kUp, kUp, kEnter, 'C', kUp, kEnter},
     [](ColorScheme& s) {
         // Three Ups bring the counter to 3 and the one in the next item to 4. A counter that
         // started anew for each item would give the header 1;31.
         s.line_color = Esc("1;33");
         s.header_color = Esc("1;34");
     }},
    {"Down first steps back from 0 to normal white", {'A', kDown, kEnter}, [](ColorScheme& s) {
         // Down takes the counter from 0 to 7, hence 37, in the normal shade.
         s.line_color = Esc("0;37");
     }},
    {"Up wraps from white to red", {'G', kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kEnter},
     [](ColorScheme& s) { s.text_color = Esc("1;31"); }},
    {"ENTER before the counter ever moved keeps the colour", {'A', kEnter, 'D', kEnter, 'J', kEnter},
     [](ColorScheme&) {}},
    {"style arrows and other keys do not move the colour counter",
     {'E', kUp, kEnter, 'B', kDown, kEnter, 'H', key::kLeft, key::kRight, 'x', kEnter},
     [](ColorScheme& s) {
         // Up goes from box style 0 to 1, and Down wraps from the first line style to the last. No
         // colour is listed here, so item H must have kept its default although arrows had been
         // pressed before it.
         s.box_top = kBoxStyles[1].top;
         s.box_middle = kBoxStyles[1].middle;
         s.box_bottom = kBoxStyles[1].bottom;
         s.line_char = "#";
     }},
    {"once moved, ENTER alone assigns the candidate made for another item",
     {'F', kUp, kUp, kEnter, 'H', kEnter, 'J', kEnter},
     [](ColorScheme& s) { s.box_text_color = s.bullet_color = s.bullet_text_color = Esc("1;32"); }},
    {"box colour in box mode", {'d', kDown, kDown, kEnter}, [](ColorScheme& s) { s.box_color = Esc("0;36"); }},
    {"a style chooser opened and closed at once sets its first entry", {'B', kEnter, 'I', kEnter},
     [](ColorScheme& s) {
         // ENTER at once is not a cancel: neither value is the default, as the saved defaults hold
         // \xcd and \xfe.
         s.line_char = u8"─"_cp437;
         s.bullet_char = ">";
     }},
    {"Down from the first bullet is the last one", {'I', kDown, kEnter}, [](ColorScheme& s) {
         s.bullet_char = "\x16";
     }},
    {"eighteen Ups come back to the first bullet",
     {'I', kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kEnter},
     [](ColorScheme& s) { s.bullet_char = ">"; }},
    {"box style 10 and line style 20", {'E', kDown, kEnter, 'b', kDown, kEnter}, [](ColorScheme& s) {
         // Each Down wraps from the first style to the last. A box part is three characters, so a
         // blank top is three spaces and not an empty string.
         s.box_top = "   ";
         s.box_middle = "   ";
         s.box_bottom = u8"▀▀▀"_cp437;
         s.line_char = "#";
     }},
    {"K toggles YES and NO ", {'K'}, [](ColorScheme& s) { s.clear_screen_flag = "NO "; }},
    {"K twice is YES again", {'k', 'K'}, [](ColorScheme&) {}},
    {"S after changes gives the defaults", {'A', kUp, kEnter, 'E', kUp, kEnter, 'K', 'S'}, [](ColorScheme&) {}},
    {"function keys, digits and other letters are ignored in the menu",
     {key::kF1, key::kHome, kUp, '1', 'Z', 'L', kEnter, key::kEsc}, [](ColorScheme&) {}},
};

TEST_F(EditorTest, KeySequencesLeaveTheScheme) {
    for (const SchemeCase& c : kSchemeCases) {
        SCOPED_TRACE(c.what);
        // Every case has its own console, keys, scheme and context, so neither unread keys nor a
        // moved counter reach the next one.
        testing::TestConsole fresh;
        SysopKeys fresh_keys{fresh.con, routine_name};
        ColorScheme s = Defaults();
        ColorEditorContext fresh_ctx{fresh.con, s, paths, dir + "/NIMBRL\\", bbs_type, fresh_keys};
        for (int k : c.keys) fresh.keys.press(k);
        fresh.keys.press('X');
        EXPECT_THROW(
            {
                try {
                    // EXPECT_THROW checks only the type, so the kind is looked at inside and the
                    // Ending thrown on for the outer check to see.
                    ColorEditor(fresh_ctx);
                } catch (const Ending& e) {
                    EXPECT_EQ(e.kind, EndingKind::QuitNoSave);
                    throw;
                }
            },
            Ending);
        ColorScheme want = Defaults();
        c.expect(want);
        EXPECT_EQ(s.fields().size(), want.fields().size());
        // fields() holds pointers, so the values behind them are compared.
        for (std::size_t i = 0; i < s.fields().size(); ++i)
            EXPECT_EQ(*s.fields()[i], *want.fields()[i]) << "field " << i + 1;
    }
    EXPECT_FALSE(std::filesystem::exists(ColorsDat())) << "X saves nothing";
}

TEST_F(EditorTest, HandEditedFlagIsLeftByK) {
    // Without the blank of the editor's own "NO " this is neither of the two values K switches
    // between.
    scheme.clear_screen_flag = "NO";
    Press({'K', 'X'});
    EXPECT_EQ(Run(), Stop::QuitNoSave);
    EXPECT_EQ(scheme.clear_screen_flag, "NO");
    // RowText() drops trailing blanks, so the screen cannot tell "NO" from "NO "; only the check
    // of the field does.
    EXPECT_EQ(RowText(tc.con.screen, 18, 40), "[K] Clear Screen: NO");
}

TEST_F(EditorTest, OpeningScreen) {
    Press({'X'});
    EXPECT_EQ(Run(), Stop::QuitNoSave);
    // The fixture starts with GAP, so LOCAL was set by the editor.
    EXPECT_EQ(bbs_type, "LOCAL");
    EXPECT_FALSE(tc.con.screen.cursor().visible) << "hidden from the menu on";
    EXPECT_TRUE(testing::matches_golden("editor_menu.dump", tc.con.screen.dump()));
    // X waits two seconds before the end.
    EXPECT_GE(tc.clock.now(), 2 * 18 / kTicksPerSecond - 0.1);
}

TEST_F(EditorTest, SelectedNameAndColourChooserScreen) {
    Press({'A', kUp, kUp});
    EXPECT_EQ(Run(), Stop::WaitingForKey);
    const Screen& s = tc.con.screen;
    EXPECT_EQ(RowText(s, 13, 24), "Line Color");
    // The low four bits of an attribute are the text colour, the next three the background, and
    // the top bit is blinking: 0x70 is colour 0 on 7.
    EXPECT_EQ(s.cell(13, 24).attr.bits, 0x70) << "black on light grey";
    EXPECT_EQ(s.cell(1, 1).ch, 16) << "the marker";
    EXPECT_EQ(s.cell(1, 1).attr.bits, 0x80 | 0x70 | 0x01) << "blinking blue on grey";
    // Two Ups leave the counter at 2, bright green. Green is 2 in the attribute as well, and
    // brightness adds 8, which makes 0x0A.
    for (int row : {1, 3, 11}) EXPECT_EQ(s.cell(row, 40).attr.bits, 0x0A) << "bright green rules, row " << row;
    EXPECT_TRUE(testing::matches_golden("editor_line_color.dump", s.dump()));
}

TEST_F(EditorTest, ClosedColourChooserRestoresTheSample) {
    // Up brings the counter to 1, and Down in the next item wraps it to 7. The items closed with
    // ENTER alone then all take that last candidate, 0;37.
    Press({'A', kUp, kEnter, 'C', kDown, kEnter, 'F', kEnter, 'G', kEnter, 'H', kEnter, 'J', kEnter});
    EXPECT_EQ(Run(), Stop::WaitingForKey);
    const Screen& s = tc.con.screen;
    // Every glyph of the sample stands as a fresh sample in the new colours draws it.
    testing::TestConsole fresh;
    ColorScheme same = scheme;
    // The reference comes from the edited scheme on a second console, so a glyph left in an old
    // colour shows up as a difference.
    DrawPreview(fresh.con, same);
    for (int row = 1; row <= 11; ++row)
        for (int col = 1; col <= 80; ++col) {
            // Marker cells, and the blanks in front of rules 2 and 3, drawn in
            // the rule colour here and in the colour before it by the sample.
            const bool marker = (row == 1 && col == 1) || (row == 2 && col == 15) || (row == 5 && col == 2) ||
                                (row == 8 && col == 1) || (row == 10 && (col == 1 || col == 3)) ||
                                ((row == 3 || row == 11) && col == 1);
            if (marker) {
                // Closing a chooser has to wipe its marker, whatever colour the blank then has.
                EXPECT_EQ(s.cell(row, col).ch, ' ') << row << "," << col;
                continue;
            }
            // Blanks outside the samples keep the colour they were drawn in.
            const Cell& want = fresh.con.screen.cell(row, col);
            if (want.ch == ' ')
                EXPECT_EQ(s.cell(row, col).ch, ' ') << row << "," << col;
            else
                EXPECT_EQ(s.cell(row, col), want) << row << "," << col;
        }
    EXPECT_EQ(RowText(s, 24), "") << "row 24 blanked";
    EXPECT_EQ(s.cell(24, 10).attr.bits, 0x0F);
}

TEST_F(EditorTest, BoxColourChooserRedrawsTheWholeSample) {
    Press({'D', kUp});
    EXPECT_EQ(Run(), Stop::WaitingForKey);
    // No ENTER was pressed, so in this chooser a step goes into the scheme at once.
    EXPECT_EQ(scheme.box_color, Esc("1;31"));
    const Screen& s = tc.con.screen;
    EXPECT_EQ(s.cell(5, 34).ch, 17) << "the mirrored marker";
    // Red is 1 in the escape sequence but 4 in the attribute; with 8 for bright that makes 0x0C.
    EXPECT_EQ(s.cell(4, 1).attr.bits, 0x0C) << "bright red frame";
    EXPECT_TRUE(testing::matches_golden("editor_box_color.dump", s.dump()));
}

TEST_F(EditorTest, StyleChooserScreens) {
    // text is compared only with the start of the row, so what stands to its right does not
    // matter.
    struct Case {
        int letter;
        std::vector<int> keys;
        int row;
        std::string text;
    };
    const Case cases[] = {
        {'B', {kUp, kUp}, 1, " " + std::string(70, '\xfe')},
        {'E', {kUp, kUp, kUp, kUp}, 4, std::string(33, '\xdc')},
        {'I', {kUp, kUp}, 10, std::string{" \xfe TODAY...SUNNY."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        testing::TestConsole fresh;
        SysopKeys fresh_keys{fresh.con, routine_name};
        ColorScheme s = Defaults();
        ColorEditorContext fresh_ctx{fresh.con, s, paths, dir + "/NIMBRL\\", bbs_type, fresh_keys};
        fresh.keys.press(c.letter);
        for (int k : c.keys) fresh.keys.press(k);
        // The keys hold no ENTER: the editor runs out of them with the chooser open, and the
        // screen can be read in that state.
        EXPECT_THROW(ColorEditor(fresh_ctx), std::logic_error);
        EXPECT_EQ(RowText(fresh.con.screen, c.row).substr(0, c.text.size()), c.text);
        const std::string hint = RowText(fresh.con.screen, 23);
        EXPECT_NE(hint.find("Use Up/Down Arrow Keys To Change"), std::string::npos) << hint;
        // Offsets count from 0, so the hint begins in column 5 for the bullets and in column 9 for
        // the other two.
        EXPECT_EQ(hint.find_first_not_of(' '), c.letter == 'I' ? 4u : 8u) << hint;
    }
}

TEST_F(EditorTest, QuitSaveWritesColorsDatAndSaysSo) {
    Press({'A', kUp, kUp, kEnter, 'K', 'Q'});
    EXPECT_EQ(Run(), Stop::QuitSave);
    // Thirteen lines, each ended by CR LF. The two Ups put 1;32 in the second and K puts "NO ",
    // with its blank, in the last; the others are defaults.
    const std::string expected = std::string{"\xcd\r\n\x1b[1;32m\r\n\xfe\r\n\x1b[0;1;33m\r\n\x1b[0;1;37m\r\n"
                                             "\x1b[0;1;36m\r\n\x1b[0;1;36m\r\n\x1b[0;33m\r\n\x1b[0;1;33m\r\n"
                                             "\xda\xc4\xbf\r\n\xb3 \xb3\r\n\xc0\xc4\xd9\r\nNO \r\n"};
    EXPECT_EQ(read_file(ColorsDat()), expected);
    EXPECT_EQ(RowText(tc.con.screen, 23), "[ Colors saved to " + dir + "/NIMBRL\\COLORS.DAT ]");
}

// A new board without its NIMBRL folder keeps the edits: Q makes the folder.
TEST_F(EditorTest, QuitSaveOnANewBoardMakesTheNimbrlFolder) {
    // SetUp() made the folder, so it has to go before the board counts as new.
    std::filesystem::remove_all(dir + "/NIMBRL");
    Press({'K', 'Q'});
    EXPECT_EQ(Run(), Stop::QuitSave);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/NIMBRL"));
    // The last line is the flag K changed, which shows that the edit was saved and not just an
    // empty file made.
    EXPECT_TRUE(read_file(ColorsDat()).ends_with("\r\nNO \r\n"));
    EXPECT_EQ(RowText(tc.con.screen, 23), "[ Colors saved to " + dir + "/NIMBRL\\COLORS.DAT ]");
}

TEST_F(EditorTest, UnsavableSchemeEndsAtTheSaveError) {
    // A file where the NIMBRL folder should be: no folder can be made there.
    std::filesystem::remove_all(dir + "/NIMBRL");
    testing::write_file(dir + "/NIMBRL", "not a folder");
    Press({'Q'});
    // Run() catches neither this type nor a base of it, so the exception arrives here unchanged.
    EXPECT_THROW(Run(), ProgramEnd);
    // On a line of its own below the selected item's name, where the cursor was.
    EXPECT_EQ(RowText(tc.con.screen, 13), "Select Item To Change: Quit/Save");
    EXPECT_EQ(RowText(tc.con.screen, 14), "[ Unable to Save! ]");
    EXPECT_FALSE(std::filesystem::exists(ColorsDat()));
}

TEST_F(EditorTest, KeyStormInAChooserLosesNoKey) {
    Press({'H'});
    // 5000 is not a multiple of 7, so a lost key shows: with one Up missing the counter would end
    // at 5.
    for (int i = 0; i < 5000; ++i) tc.keys.press(kUp);
    for (int i = 0; i < 3; ++i) tc.keys.press(kDown);
    Press({kEnter, 'X'});
    EXPECT_EQ(Run(), Stop::QuitNoSave);
    // 5000 Ups leave the counter at 5000 mod 7 = 2 ... then 3 Downs: 2, 1, 7, 6.
    EXPECT_EQ(ctx.counter.c, 6);
    // The last key was a Down, so counter 6 gives the normal shade and not 1;36.
    EXPECT_EQ(scheme.bullet_color, Esc("0;36"));
}

/// A keyboard that notes how many bytes the terminal had been sent each time
/// a key is taken, so the output of each key is the difference of two notes.
class MeteredKeyboard final : public Keyboard {
public:
    MeteredKeyboard(Keyboard& inner, int fd) : inner_{inner}, fd_{fd} {}
    // Looking at a key is not noted; otherwise sent would no longer have one entry for each key.
    int peek() override { return inner_.peek(); }
    // The size is noted before the key is passed on, so sent[i] is what had been written before
    // key i took effect. This needs fd to be a regular file, where st_size grows with the output.
    void take() override {
        struct stat st {};
        fstat(fd_, &st);
        sent.push_back(static_cast<long>(st.st_size));
        inner_.take();
    }
    WaitSource source() const override { return inner_.source(); }
    std::vector<long> sent;

private:
    Keyboard& inner_;
    int fd_;
};

TEST_F(EditorTest, AColourStepSendsOnlyTheChangedCells) {
    const std::string out_path = dir + "/terminal.out";
    // Truncated to 0, so the file's size equals the bytes sent so far.
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    TerminalDisplay terminal{fd, nullptr, TerminalSize{25, 80}};
    MeteredKeyboard metered{tc.keys, fd};
    Console con{tc.clock, metered, terminal};
    SysopKeys term_keys{con, routine_name};
    ColorEditorContext term_ctx{con, scheme, paths, dir + "/NIMBRL\\", bbs_type, term_keys};
    // One item at a time: a key arrives each second, after the last one's effect was presented.
    const std::vector<int> keys = {'A', kUp, kUp, kDown, kEnter, 'D', kUp, kDown, kEnter,
                                   'B', kUp, kUp, kEnter, 'E', kUp, kEnter, 'X'};
    // Key i is due at second i + 1 of the virtual clock: A at 1, the first Up at 2.
    for (std::size_t i = 0; i < keys.size(); ++i) tc.keys.press(keys[i], 1.0 + static_cast<double>(i));
    EXPECT_THROW(ColorEditor(term_ctx), Ending);
    close(fd);
    // Fatal on failure, because the loop below uses the key's index in sent.
    ASSERT_EQ(metered.sent.size(), keys.size());
    const long first_screen = metered.sent[0];
    EXPECT_GT(first_screen, 2000) << "the first present draws the whole screen";
    // The output of key i lies between notes i and i + 1. The last key has no note after it and is
    // left out; key 0 only opens the first chooser.
    for (std::size_t i = 1; i + 1 < keys.size(); ++i) {
        // Only steps inside a chooser are measured, not the letters and ENTERs that open and close
        // one.
        if (keys[i] != kUp && keys[i] != kDown) continue;
        const long step = metered.sent[i + 1] - metered.sent[i];
        SCOPED_TRACE("key " + std::to_string(i));
        EXPECT_GT(step, 0) << "the step reached the terminal";
        EXPECT_LT(step, 2048);
    }
}

}   // namespace
}   // namespace nimbrel
