#include "connection/online.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "connection/hang_up.h"
#include "connection/session_screen.h"
#include "tests/connection/line_fixture.h"
#include "tests/support/failing_files.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::FakeLine;
using Pieces = std::vector<FakeLine::Piece>;

constexpr double kSecond = 18 / kTicksPerSecond;
constexpr std::string_view kBanner =
    "\r\nWelcome to the Stratovell weather service\r\nPress RETURN to continue >";
constexpr std::string_view kChatter =
    "\r\nStratovell weather service\r\nEnter a product code, or BYE to leave\r\n"
    "Connect charges: none\r\nSession time 00:02\r\n";
constexpr std::string_view kPrompt = "Stratovell (tm) >";

/// A forecast from tests/data/nws with the service's CR LF line ends.
std::string forecast(std::string_view code) {
    const std::string lf = testing::read_file(testing::source_path("tests/data/nws/" + std::string{code} + ".txt"));
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

/// What the service sends for a command line: the echo, the text, the
/// chatter and the main prompt.
std::string answer(std::string_view command, std::string_view text) {
    return std::string{command} + "\r\n" + std::string{text} + std::string{kChatter} + std::string{kPrompt};
}

/// The work file such an answer gives: all of it but the prompt's ">".
std::string captured(std::string_view sent) { return std::string{sent.substr(0, sent.size() - 1)}; }

/// The pieces of text, cut at the given positions, 0.3 s apart.
Pieces cut(std::string_view text, std::vector<std::size_t> at) {
    Pieces out;
    std::size_t from = 0;
    at.push_back(text.size());
    for (std::size_t to : at) {
        out.push_back({0.3, std::string{text.substr(from, to - from)}});
        from = to;
    }
    return out;
}

struct OnlineFixture : testing::LineFixture {
    std::string dir = testing::make_temp_dir("online");
    testing::FailingFiles files;   // the real files, until a test adds a fault
    ScriptEntries script;
    std::optional<EndingKind> ending;   // what the last Get threw

    OnlineFixture() {
        paths = DosPaths{{}, dir, files};
        serial.ComOpen({9600, false});   // as program control has it after dial: watch on
        modem.failsafe_start = 0;
        drawscreen(session);
    }
    ~OnlineFixture() { fs::remove_all(dir); }
    /// The service's greeting at `at` and the main prompt after the first CR.
    void greet(const Pieces& banner = {{0.5, std::string{kBanner}}}) {
        double t = 0;
        for (const auto& p : banner) line.arrive(t += p.after, p.bytes);
        line.always("", {{0.05, "\r\n"}, {0.2, std::string{kPrompt}}});
        line.always("BYE", {{0.05, "BYE\r\nThank you for calling Stratovell. Goodbye!\r\n"}});
    }
    void entry(const std::string& command, const std::string& code, const std::string& base,
               const std::string& title) {
        script.push_back({command + " ", code, base, title});
    }
    /// Runs GetData; true when it ended the program or threw an ending.
    bool Get() {
        ending.reset();
        const bool ended = ends_program([&] { ending = ending_of([&] { GetData(modem, script); }); });
        return ended || ending.has_value();
    }
    std::string work(const std::string& base) const {
        const std::string path = dir + "/" + base + ".TMP";
        if (!fs::exists(path)) return "<missing>";
        return testing::read_file(path);
    }
    std::string pane(int row) const { return testing::trimmed(testing::screen_text(con.screen, row, 20, 52)); }
};

TEST(GetData, CapturesEveryEntryByteForByte) {
    OnlineFixture f;
    f.greet();
    const std::string first = answer("WXGET NOWDMX", forecast("NOWDMX"));
    const std::string second = answer("WXGET CWFLOX", forecast("CWFLOX"));
    f.line.reply("WXGET NOWDMX", cut(first, {5, 300, first.size() - 3}));
    f.line.reply("WXGET CWFLOX", cut(second, {1000, 4000}));
    f.entry("WXGET", "NOWDMX", "DMXNOW", "Des Moines Short Term Forecast");
    f.entry("WXGET", "CWFLOX", "LOXCWF", "Los Angeles Coastal Waters");
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.work("DMXNOW"), captured(first));
    EXPECT_EQ(f.work("LOXCWF"), captured(second));
    EXPECT_EQ(f.line.sent, "\rWXGET NOWDMX\rWXGET CWFLOX\rBYE\r");
    EXPECT_EQ(f.ending, std::nullopt);
    EXPECT_FALSE(f.line.is_open);   // hung up
    EXPECT_EQ(f.routine_name, "done");
    EXPECT_TRUE(f.display.saw(5, "Receiving Des Moines Short Term Forecast"));
    EXPECT_TRUE(f.display.saw(5, "Receiving Los Angeles Coastal Waters"));
    EXPECT_TRUE(f.display.saw(11, "Modem HANG UP"));
    EXPECT_EQ(f.pane(5), "Creating Weather Bulletins.");
    EXPECT_EQ(f.pane(11), "");
    EXPECT_EQ(f.con.screen.top(), 1);
    EXPECT_EQ(f.con.screen.bottom(), 24);
    EXPECT_TRUE(testing::matches_golden("getdata_done.dump", f.con.screen.dump()));
}

TEST(GetData, BytesBehindAnEntrysPromptBeginTheNextWorkFile) {
    // What comes with an entry's closing prompt, in the same piece of the
    // line, is not part of that entry: it stays waiting and is the first
    // thing the next entry's work file receives.
    OnlineFixture f;
    f.greet();
    const std::string first = answer("WXGET A", "FIRST\r\n");
    const std::string second = answer("WXGET B", "SECOND\r\n");
    f.line.reply("WXGET A", {{0.2, first + " \x1b[0m"}});
    f.line.reply("WXGET B", {{0.2, second}});
    f.entry("WXGET", "A", "ONE", "One");
    f.entry("WXGET", "B", "TWO", "Two");
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.work("ONE"), captured(first));
    EXPECT_EQ(f.work("TWO"), " \x1b[0m" + captured(second));
}

TEST(GetData, CaptureWindowShowsTheExchange) {
    OnlineFixture f;
    f.greet();
    f.line.reply("WXGET X", {{0.2, answer("WXGET X", "LINE ONE\r\nLINE TWO\r\n")}});
    f.entry("WXGET", "X", "XX", "Ex");
    ASSERT_FALSE(f.Get());
    // LF bytes are not shown; each CR starts a new line; the command is in
    // yellow, what follows it in bright white.
    std::vector<std::string> window;
    for (int r = 18; r <= 23; ++r) window.push_back(testing::trimmed(testing::screen_text(f.con.screen, r, 1, 80)));
    // The CR of "BYE" started the last, empty line.
    EXPECT_EQ(window, (std::vector<std::string>{"Stratovell weather service", "Enter a product code, or BYE to leave",
                                                "Connect charges: none", "Session time 00:02",
                                                "Stratovell (tm) BYE", ""}));
    EXPECT_EQ(f.con.screen.cell(22, 18).attr.bits, 0x0E);   // "BYE" as sent
    EXPECT_EQ(f.con.screen.cell(22, 1).attr.bits, 0x0F);
    for (int c = 1; c <= 79; ++c) ASSERT_EQ(f.con.screen.cell(24, c).ch, 0xC4) << c;   // the frame stays
    for (int c = 1; c <= 79; ++c) ASSERT_EQ(f.con.screen.cell(17, c).ch, 0xC4) << c;
}

TEST(GetData, PromptFoundAcrossEverySplit) {
    const std::string sent = answer("WXGET X", "IAZ005>007 FORECAST\r\nTHE END\r\n");
    for (std::size_t k = 1; k < sent.size(); ++k) {
        SCOPED_TRACE(k);
        OnlineFixture f;
        // The greeting's prompts are split too.
        const std::size_t b = 1 + k % (kBanner.size() - 1);
        f.greet({{0.5, std::string{kBanner.substr(0, b)}}, {0.4, std::string{kBanner.substr(b)}}});
        f.line.reply("WXGET X", cut(sent, {k}));
        f.entry("WXGET", "X", "OUT", "T");
        ASSERT_FALSE(f.Get());
        ASSERT_EQ(f.work("OUT"), captured(sent));
    }
}

TEST(GetData, PromptFoundInTinyPieces) {
    const std::string sent = answer("WXGET HWOEAX", forecast("HWOEAX"));
    std::mt19937 rng{7};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::size_t> at;
        for (std::size_t p = 1 + rng() % 3; p < sent.size(); p += 1 + rng() % 3) at.push_back(p);
        OnlineFixture f;
        f.greet();
        Pieces pieces = cut(sent, at);
        for (auto& p : pieces) p.after = 0.001 * (1 + rng() % 5);
        f.line.reply("WXGET HWOEAX", pieces);
        f.entry("WXGET", "HWOEAX", "EAXHWO", "Hazardous Weather Outlook");
        ASSERT_FALSE(f.Get());
        ASSERT_EQ(f.work("EAXHWO"), captured(sent));
    }
}

TEST(GetData, WhereTheCaptureEnds) {
    struct Case {
        const char* name;
        std::string sent;       // the reply, ending in a prompt
        std::string expected;   // the work file
    };
    const Case cases[] = {
        {"no LF before the prompt", "WXGET X\r\nABC(tm) >", "WXGET X\r\nABC(tm) "},
        {"an LF inside the prompt line", "WXGET X\r\n(tm\n) >\r\nP (tm) >", "WXGET X\r\n(tm\n) >\r\nP (tm) "},
        {"a CR is no line end for the prompt", "WXGET X\r\nA\r(tm) >", "WXGET X\r\nA\r(tm) "},
        {"nothing but the prompt", "(tm) >", "(tm) "},
        {"NUL, ESC and high bytes kept", "WXGET X\r\n\0\x1b[2J\xb0\xff\x07\r\n(tm) >"s,
         "WXGET X\r\n\0\x1b[2J\xb0\xff\x07\r\n(tm) "s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineFixture f;
        f.greet();
        f.line.reply("WXGET X", {{0.2, c.sent}});
        f.entry("WXGET", "X", "OUT", "T");
        ASSERT_FALSE(f.Get());
        EXPECT_EQ(f.work("OUT"), c.expected);
        EXPECT_EQ(f.display.bells, 0);
    }
}

TEST(GetData, PartlyMatchedPromptIsDroppedWhenTheLineGoesOn) {
    // A prompt begun and then not finished must not count: neither its
    // bytes nor the match so far may help a later text pass for the prompt,
    // and a prompt that starts inside the broken one must still be found.
    struct Case {
        const char* name;
        std::string banner;     // the main prompt follows after the first CR
        std::string sent;       // the reply, ending in a prompt
        std::string expected;   // the work file
    };
    const std::string main_prompt = "\r\n" + std::string{kPrompt};
    const Case cases[] = {
        {"a prompt begun inside a broken one", std::string{kBanner}, "A (t(tm) >", "A (t(tm) "},
        {"the same opening twice", std::string{kBanner}, "A ((tm) >", "A ((tm) "},
        {"a whole prompt but one byte, then text", std::string{kBanner}, "A (tm) x>\r\nB (tm) >",
         "A (tm) x>\r\nB (tm) "},
        {"a prompt but its blank", std::string{kBanner}, "(tm)>\r\n(tm) >", "(tm)>\r\n(tm) "},
        {"broken by an LF", std::string{kBanner}, "(tm) \n>\r\nEND(tm) >", "(tm) \n>\r\nEND(tm) "},
        {"broken by a CR in the greeting", "Press RETURN (t\r>", "A(tm) >", "A(tm) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineFixture f;
        // The main prompt's search is broken by a CR before the real prompt.
        f.line.arrive(0.5, c.banner);
        f.line.always("", {{0.05, "\r\n(tm\r) >x"}, {0.2, main_prompt}});
        f.line.always("BYE", {{0.05, "BYE\r\n"}});
        f.line.reply("WXGET X", {{0.2, c.sent}});
        f.entry("WXGET", "X", "OUT", "T");
        ASSERT_FALSE(f.Get());
        EXPECT_EQ(f.work("OUT"), c.expected);
        // The command went out only after the real main prompt.
        const auto sent = f.times_sent("WXGET X");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_GE(sent[0], f.times_sent("")[0] + 0.25 - 1e-6);
    }
}

// What the service sends after its main prompt and before the first command
// (here a blank behind the ">", in the same piece) is thrown away with the
// prompt: the first work file starts with the command's echo.
TEST(GetData, BytesAfterTheMainPromptStartNoWorkFile) {
    OnlineFixture f;
    f.greet();
    f.line.always("", {{0.05, "\r\n"}, {0.2, std::string{kPrompt} + " \r\n"}});
    const std::string sent = answer("WXGET X", "A FORECAST LINE\r\n");
    f.line.reply("WXGET X", {{0.2, sent}});
    f.entry("WXGET", "X", "OUT", "T");
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.work("OUT"), captured(sent));
}

TEST(GetData, ScriptWithoutEntries) {
    OnlineFixture f;
    f.greet();
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.line.sent, "\rBYE\r");
    EXPECT_EQ(f.pane(5), "Creating Weather Bulletin.");
    EXPECT_TRUE(fs::is_empty(f.dir));
    EXPECT_FALSE(f.line.is_open);
}

TEST(GetData, OneEntrySaysBulletinWithoutS) {
    OnlineFixture f;
    f.greet();
    f.line.reply("WXGET X", {{0.2, answer("WXGET X", "A\r\n")}});
    f.entry("WXGET", "X", "OUT", "T");
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.pane(5), "Creating Weather Bulletin.");
}

TEST(GetData, BadBaseNameEndsThroughItsHandler) {
    for (int bad : {1, 2}) {
        SCOPED_TRACE(bad);
        OnlineFixture f;
        f.greet();
        const std::string sent = answer("WXGET A", "GOOD\r\n");
        f.line.always("WXGET A", {{0.2, sent}});
        const std::string base = "NO SUCH DIR\\FORECAST";
        if (bad == 1) {
            f.entry("WXGET", "A", base, "Bad");
        } else {
            f.entry("WXGET", "A", "GOOD", "Good");
            f.entry("WXGET", "A", base, "Bad");
        }
        const std::size_t dtr_before = f.line.dtr.size();
        ASSERT_TRUE(f.Get());
        if (bad == 2) {
            EXPECT_EQ(f.work("GOOD"), captured(sent));
        }
        const Screen& s = f.con.screen;
        EXPECT_EQ(testing::trimmed(testing::screen_text(s, 1, 1, 80)), "+++ATH0");
        EXPECT_EQ(testing::trimmed(testing::screen_text(s, 2, 1, 80)), "Error - Bad Filename: " + base);
        EXPECT_EQ(testing::trimmed(testing::screen_text(s, 3, 1, 80)), "Please check your script format.");
        EXPECT_EQ(s.top(), 1);
        EXPECT_EQ(s.bottom(), 25);
        EXPECT_FALSE(f.line.is_open);
        // The hang-up: DTR low for a second, then high again.
        const auto [low, high] = f.line.dtr_drop(dtr_before);
        ASSERT_GE(low, 0);
        EXPECT_NEAR(high - low, kSecond, 0.06);
        // No BYE: the handler ends the program.
        EXPECT_EQ(f.line.sent.find("BYE"), std::string::npos);
        ASSERT_EQ(f.con.diagnostics().size(), 1u);
        EXPECT_NE(f.con.diagnostics()[0].find("NO SUCH DIR"), std::string::npos);
    }
}

// A work file that cannot be made or written ends through the same handler,
// naming the entry's base name.
TEST(GetData, WorkFileFaultsEndThroughTheBadFileNameHandler) {
    using Op = testing::FailingFiles::Op;
    struct Case {
        const char* what;
        testing::FailingFiles::Fault fault;
    };
    const Case cases[] = {
        {"create refused", {Op::Create, "FORECAST.TMP", EACCES}},
        {"disk full", {Op::Write, "FORECAST.TMP", ENOSPC}},
        {"disk full after a short write", {Op::Write, "FORECAST.TMP", ENOSPC, 1, 10}},
        {"write error", {Op::Write, "FORECAST.TMP", EIO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnlineFixture f;
        f.files.add(c.fault);
        f.greet();
        f.line.always("WXGET A", {{0.2, answer("WXGET A", "A FORECAST LINE\r\n")}});
        f.entry("WXGET", "A", "FORECAST", "Forecast");
        ASSERT_TRUE(f.Get());
        const Screen& s = f.con.screen;
        EXPECT_EQ(testing::trimmed(testing::screen_text(s, 2, 1, 80)), "Error - Bad Filename: FORECAST");
        EXPECT_EQ(testing::trimmed(testing::screen_text(s, 3, 1, 80)), "Please check your script format.");
        EXPECT_FALSE(f.line.is_open);
        EXPECT_EQ(f.line.sent.find("BYE"), std::string::npos);
        ASSERT_EQ(f.con.diagnostics().size(), 1u);
        EXPECT_NE(f.con.diagnostics()[0].find("FORECAST"), std::string::npos) << f.con.diagnostics()[0];
    }
}

TEST(GetData, WorkFileThatCannotBeWrittenIsReportedForItsOwnEntry) {
    // The first entry's work file is on a disk that is full: the fault must
    // name that entry's base, not the next one's.
    OnlineFixture f;
    f.files.add({testing::FailingFiles::Op::Write, "ONE.TMP", ENOSPC});
    f.greet();
    f.line.always("WXGET A", {{0.2, answer("WXGET A", "GOOD\r\n")}});
    f.entry("WXGET", "A", "ONE", "One");
    f.entry("WXGET", "A", "TWO", "Two");
    ASSERT_TRUE(f.Get());
    EXPECT_EQ(testing::trimmed(testing::screen_text(f.con.screen, 2, 1, 80)), "Error - Bad Filename: ONE");
    ASSERT_EQ(f.con.diagnostics().size(), 1u);
    EXPECT_NE(f.con.diagnostics()[0].find("entry 1"), std::string::npos) << f.con.diagnostics()[0];
    EXPECT_EQ(f.line.sent.find("BYE"), std::string::npos);
    EXPECT_EQ(f.line.sent.find("WXGET A\rWXGET A"), std::string::npos);   // the second was never asked for
    EXPECT_EQ(f.work("TWO"), "<missing>");
}

// Every work file is written and BYE sent when the hang-up fails (the port
// cannot be opened again): the screen is the bad-file-name handler's, as the
// DOS program's, but the sysop's line says what failed.
TEST(GetData, AHangUpThatFailsAfterByeIsSaidAsSuch) {
    OnlineFixture f;
    f.greet();
    const std::string sent = answer("WXGET X", "A FORECAST LINE\r\n");
    f.line.reply("WXGET X", {{0.2, sent}});
    f.entry("WXGET", "X", "OUT", "T");
    f.line.refuse_opens_from(2);   // the fixture's open was the first
    ASSERT_TRUE(f.Get());
    EXPECT_EQ(f.work("OUT"), captured(sent));
    EXPECT_EQ(f.line.sent, "\rWXGET X\rBYE\r");
    EXPECT_EQ(f.routine_name, "done");
    EXPECT_EQ(testing::trimmed(testing::screen_text(f.con.screen, 2, 1, 80)), "Error - Bad Filename: OUT");
    EXPECT_FALSE(f.line.is_open);
    EXPECT_EQ(f.con.diagnostics(), std::vector<std::string>{"stopped: the hang-up after BYE failed: the fake line: "
                                                            "cannot open; this run wrote no bulletins"});
}

TEST(GetData, CarrierLostInTheMiddleOfACapture) {
    OnlineFixture f;
    f.greet();
    const std::string sent = answer("WXGET ZFPAFG", forecast("ZFPAFG"));
    f.line.reply("WXGET ZFPAFG", cut(sent, {2000, 5000, 9000}));   // pieces 0.3 s apart
    f.entry("WXGET", "ZFPAFG", "AFGZFP", "Fairbanks");
    f.entry("WXGET", "NOWDMX", "DMXNOW", "Des Moines");
    double sent_at = -1;
    f.display.on_present = [&](const Screen&) {
        if (sent_at < 0 && !f.times_sent("WXGET ZFPAFG").empty()) {
            sent_at = f.times_sent("WXGET ZFPAFG")[0];
            f.line.drop_carrier_at(sent_at + 0.75);   // after the second piece
        }
    };
    ASSERT_TRUE(f.Get());
    EXPECT_EQ(f.ending, EndingKind::CarrierLost);
    EXPECT_FALSE(f.serial.carrier_watch());   // acted on once
    const std::string got = f.work("AFGZFP");
    EXPECT_EQ(got, sent.substr(0, 5000));   // what came before the carrier went
    EXPECT_EQ(f.work("DMXNOW"), "<missing>");
    EXPECT_LT(f.clock.time, sent_at + 0.75 + 1.0);   // acted on at the next polling point
}

TEST(GetData, ServiceHangingUpAfterByeIsNoCarrierLoss) {
    OnlineFixture f;
    f.greet();
    f.line.reply("WXGET X", {{0.2, answer("WXGET X", "A\r\n")}});
    f.entry("WXGET", "X", "OUT", "T");
    f.display.on_present = [&](const Screen&) {
        if (const auto bye = f.times_sent("BYE"); !bye.empty()) f.line.drop_carrier_at(bye[0] + 0.05);
    };
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.pane(5), "Creating Weather Bulletin.");
}

TEST(GetData, SilentServiceEndsAtTheFailsafe) {
    struct Case {
        const char* name;
        bool banner;
        bool answers;
    };
    const Case cases[] = {{"no greeting", false, false}, {"no answer to a command", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineFixture f;
        if (c.banner) f.greet();
        f.entry("WXGET", "X", "OUT", "T");
        ASSERT_TRUE(f.Get());
        EXPECT_EQ(f.ending, EndingKind::Failsafe);
        // The 180 seconds run from the fail-safe's last restart (0 here).
        EXPECT_NEAR(f.clock.time, 180.0, 0.01);
        EXPECT_TRUE(f.display.saw(11, "Failsafe Timeout : 1 "));
        ASSERT_EQ(f.con.diagnostics().size(), 1u);
        EXPECT_EQ(f.con.diagnostics()[0], "stopped: no answer from the weather service within 180 seconds (fail-safe)");
        EXPECT_EQ(f.work("OUT"), c.banner ? "" : "<missing>");
        EXPECT_LT(f.clock.waits, 2000);   // slept, did not spin
    }
}

TEST(GetData, FailsafeCountdownKeepsTheCaptureWindow) {
    OnlineFixture f;
    f.greet();
    f.line.reply("WXGET X", {{0.2, "WXGET X\r\nPART"}, {20, "LY\r\n(tm) >"}});
    f.entry("WXGET", "X", "OUT", "T");
    std::vector<Cursor> cursors;
    f.display.on_present = [&](const Screen& s) {
        if (s.top() != 18 || s.bottom() != 23) return;
        if (testing::screen_text(s, 11, 20, 17) == "Failsafe Timeout ") cursors.push_back(s.cursor());
    };
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.work("OUT"), "WXGET X\r\nPARTLY\r\n(tm) ");
    ASSERT_FALSE(cursors.empty());
    // The text goes on where it stopped, after "PART".
    EXPECT_EQ(cursors.back().col, 5);
    EXPECT_GE(cursors.back().row, 18);
}

TEST(GetData, EscWhileTheLineIsQuiet) {
    OnlineFixture f;
    f.greet();
    f.entry("WXGET", "X", "OUT", "T");
    f.modem.settings.leave_line_busy = true;
    f.keys.press(key::kEsc, 30.0);
    ASSERT_TRUE(f.Get());
    EXPECT_EQ(f.ending, EndingKind::Escape);
    EXPECT_EQ(f.pane(11), "ESC Pressed! Program Shutting Down...");   // on screen as the run ends
    EXPECT_FALSE(f.modem.settings.leave_line_busy);
    EXPECT_LT(f.clock.time, 45.0);
}

TEST(GetData, GarbageWithoutLineEnds) {
    OnlineFixture f;
    f.greet();
    std::mt19937 rng{99};
    std::string junk;
    while (junk.size() < 300'000) {
        const char c = static_cast<char>(rng() & 0xFF);
        if (c != ')') junk += c;   // never a prompt
    }
    const std::string sent = "WXGET X\r\n" + junk + "\n(tm) >";
    f.line.reply("WXGET X", cut(sent, {100'000, 200'000}));
    f.entry("WXGET", "X", "OUT", "T");
    ASSERT_FALSE(f.Get());
    EXPECT_EQ(f.work("OUT"), captured(sent));
}

TEST(PromptWatch, AnswersAsTheWholeTextWould) {
    // Random streams of prompt fragments: the bounded watch must see the
    // prompt exactly when the whole text since the last reset holds it.
    const std::string_view pieces[] = {"(", "tm", ")", " ", ">", "(tm)", " >", "(tm) ", "x", "\n", "((", "m)"};
    std::mt19937 rng{3};
    for (std::string_view prompt : {kMainPrompt, std::string_view{">"}}) {
        for (int round = 0; round < 3000; ++round) {
            PromptWatch watch{prompt};
            std::string text;
            for (int n = static_cast<int>(rng() % 10); n > 0; --n) {
                for (char b : pieces[rng() % std::size(pieces)]) {
                    if (b == '\n' && rng() % 2) {
                        watch.reset();
                        text.clear();
                        continue;
                    }
                    text += b;
                    const bool found = watch.push(b);
                    ASSERT_EQ(found, text.find(prompt) != std::string::npos) << text;
                    if (found) {   // the caller stops at the first
                        watch.reset();
                        text.clear();
                    }
                }
            }
        }
    }
}

TEST(HangUp, DropsDtrAndShowsTheCommandsLocally) {
    OnlineFixture f;
    ClearScreen(f.con);
    const double start = f.clock.time;
    const std::size_t before = f.line.dtr.size();
    HangUp(f.session);
    EXPECT_EQ(f.line.sent, "");
    const auto [low, high] = f.line.dtr_drop(before);
    EXPECT_NEAR(low, start, 1e-9);
    EXPECT_NEAR(high - low, kSecond, 0.06);
    EXPECT_NEAR(f.clock.time - start, 4 * kSecond, 0.1);
    EXPECT_EQ(testing::trimmed(testing::screen_text(f.con.screen, 1, 1, 80)), "+++ATH0");
    EXPECT_EQ(f.con.screen.cursor().row, 2);
    EXPECT_EQ(f.con.screen.cursor().col, 1);
    EXPECT_TRUE(f.line.is_open);   // the caller closes it
}

}  // namespace
}  // namespace nimbrel
