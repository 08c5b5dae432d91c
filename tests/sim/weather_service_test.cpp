// The simulated weather service: the whole session's bytes, the capture rule
// (a capture ending at the prompt and cut four lines before its first
// "Session" line keeps the echo and the forecast, nothing else), splitting,
// silence, a dropped carrier, garbage, and the forecast file name rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/errors.h"
#include "sim/weather_service.h"
#include "tests/sim/rig.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {
namespace {

std::string forecasts() { return source_path("examples/forecasts"); }

/// Hides the session clock of the chatter, which counts program time.
std::string mask_clock(std::string text) {
    // Searching again from p + 1 steps past the match just masked, so the loop ends. The
    // replacement has the same eight characters as a full clock, which keeps all offsets and
    // sizes; if the text stops right after "Session: ", the mask is appended instead.
    for (auto p = text.find("Session: "); p != std::string::npos; p = text.find("Session: ", p + 1))
        text.replace(p + 9, 8, "hh:mm:ss");
    return text;
}

/// The program's side up to the main prompt: reset, init, dial, both prompts.
std::string log_on(SimRig& rig) {
    // The commands must go in this order, each sent after the previous reply has been read,
    // because read_until returns only when everything read so far ends with the marker. The result
    // is the bytes of all four exchanges joined, echoes included, which WholeSessionBytes compares
    // in full; other tests call this just to reach the main prompt.
    std::string got;
    rig.send("ATZ\r");
    got += rig.read_until("OK\r\n");
    rig.send("AT&F E1 V1\r");
    got += rig.read_until("OK\r\n");
    rig.send("ATDT555-0199\r");
    // The limit of 60 program seconds covers the ringing and the banner. The first ">" to end the
    // text is the one in "Press RETURN to continue >", after which the service waits for the
    // RETURN sent next.
    got += rig.read_until(">", 60);
    rig.send("\r");
    got += rig.read_until("(tm) >");
    return got;
}

/// The capture of one answer as the program makes it: every byte until the
/// text since the last LF holds "(tm) >", without that ">". leftover gets
/// what arrived after the ">" by the time it was read.
std::string capture_reply(SimRig& rig, std::string& leftover) {
    // capture collects the result, while tail holds the current line alone so that the prompt is
    // matched within one line.
    std::string capture, tail;
    for (int rounds = 0; rounds < 100000; ++rounds) {
        std::string bytes = rig.take();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Clearing comes before the append, so tail begins with the LF itself. A "(tm)" on an
            // earlier line can therefore never join with a later ">".
            if (bytes[i] == '\n') tail.clear();
            tail += bytes[i];
            if (tail.find("(tm) >") != std::string::npos) {
                // Returning here, before the byte is added to capture, is what leaves the ">" out:
                // a capture ends with "Stratovell (tm) ". leftover sees just the rest of this one
                // batch, so callers that want proof of silence also read on for some seconds.
                leftover = bytes.substr(i + 1);
                return capture;
            }
            capture += bytes[i];
        }
        WaitSource s = rig.port->source();
        // The deadline is set anew each round, so a silent line does not end the loop by time; the
        // count of rounds does, and the test then fails with what was captured so far.
        rig.clock.wait(rig.clock.now() + 180, {&s, 1});
    }
    ADD_FAILURE() << "no prompt";
    return capture;
}

/// Text lines of a capture (CR LF ends a line; a last line without one counts).
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // Only the pair CR LF splits; a lone CR or LF stays inside its line. "A\r\nB" gives A and
        // B, and "A\r\n" gives A without an empty line after it, since the loop stops once nothing
        // is left.
        auto end = text.find("\r\n");
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return lines;
}

/// The clean-up's cut: up to the first line holding "Session" (counted), all
/// but the last four of the lines counted.
std::vector<std::string> trim_capture(const std::vector<std::string>& lines) {
    // For the answer to WXGET ABC the count stops at 9: the echo, four forecast lines, then four
    // of chatter with "Session" in the last. 9 - 4 keeps the first 5. Without a "Session" line
    // every line is counted and the last four still go; fewer than four counted lines give an
    // empty result.
    std::size_t count = 0;
    for (const auto& l : lines) {
        ++count;
        if (l.find("Session") != std::string::npos) break;
    }
    return {lines.begin(), lines.begin() + static_cast<long>(count >= 4 ? count - 4 : 0)};
}

/// Whether the bulletin writer's filters would drop a line of service text.
bool bulletin_drops(const std::string& line) {
    // The upper-case copy makes the two phrase tests ignore case, for ASCII letters only. The
    // length test is true just for an empty line: size 0 gives 1 < 2, size 1 gives 2 < 2.
    std::string upper;
    for (char c : line) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return line.size() + 1 < 2 || upper.find("SESSION:") != std::string::npos ||
           upper.find("STRATOVELL (TM)") != std::string::npos || line.starts_with(">");
}

// The name mixes a lower-case code with an upper-case extension, so finding it for "ABC" depends
// on the lookup ignoring case. The content is 9 + 10 + 2 + 4 = 25 bytes, the number the service
// reports, although 28 bytes go over the line once every line ends in CR LF.
std::string make_forecasts() {
    std::string dir = make_temp_dir("sim-forecasts");
    write_file(dir + "/abc.TXT", "LINE ONE\nLINE TWO\r\n\r\nLAST");   // mixed ends, no final LF
    return dir;
}

// Walks one call from reset to hang-up and compares every byte, so a change to any service text,
// echo or line end shows up here first.
TEST(SimService, WholeSessionBytes) {
    SimRig rig{make_forecasts() + "?rings=0"};
    std::string got = log_on(rig);
    const std::string banner =
        "\r\n"
        "Stratovell (tm) Weather Information Service\r\n"
        "Stratovell (tm) forecasts and warnings of the National Weather Service\r\n"
        "\r\n"
        "Press RETURN to continue >";
    // The modem echoes a command's CR as a bare CR and then opens its result with CR LF, hence
    // "\r\r\n". Once connected, the service echoes CR as CR LF, so the same spot in later answers
    // reads "\r\n".
    EXPECT_EQ(got, "ATZ\r\r\nOK\r\n"
                   "AT&F E1 V1\r\r\nOK\r\n"
                   "ATDT555-0199\r\r\nCONNECT 9600\r\n" +
                       banner +
                       "\r\n"
                       "\r\n>> Type a product code, or BYE to log off.\r\n\r\n"
                       "Stratovell (tm) >");
    rig.send("WXGET ABC\r");
    std::string answer = rig.read_until("(tm) >");
    EXPECT_EQ(mask_clock(answer),
              "WXGET ABC\r\n"
              "LINE ONE\r\nLINE TWO\r\n\r\nLAST\r\n"
              "Stratovell (tm) product ABC: 25 bytes.\r\n"
              "\r\n"
              ">> Type another product code, or BYE to log off.\r\n"
              "Session: hh:mm:ss  Products: 1\r\n"
              "Stratovell (tm) >");
    // Commands are accepted in lower case and the code comes back as typed. A request for an
    // unknown product still raises the count, from 1 to 2, and is followed by the same chatter as
    // a found one.
    rig.send("wxget zzz9\r");
    EXPECT_EQ(mask_clock(rig.read_until("(tm) >")),
              "wxget zzz9\r\n"
              "NO FORECAST IS AVAILABLE FOR zzz9.\r\n"
              "PLEASE CHECK THE PRODUCT CODE AND TRY AGAIN.\r\n"
              "Stratovell (tm) has no product zzz9.\r\n"
              "\r\n"
              ">> Type another product code, or BYE to log off.\r\n"
              "Session: hh:mm:ss  Products: 2\r\n"
              "Stratovell (tm) >");
    rig.send("\r");                                   // an empty line: the prompt again
    EXPECT_EQ(rig.read_until("(tm) >"), "\r\nStratovell (tm) >");
    rig.send("BYE\r");
    // Reading for a fixed time instead of up to a marker also catches anything sent after NO
    // CARRIER.
    EXPECT_EQ(rig.read_for(30),
              "BYE\r\n\r\nThank you for calling Stratovell (tm). Goodbye!\r\n\r\nNO CARRIER\r\n");
    EXPECT_FALSE(rig.port->carrier());
    EXPECT_EQ(rig.modem().state(), sim::Modem::State::Command);
    rig.send("ATH1\r");                               // the program's hang-up that leaves the line busy
    EXPECT_EQ(rig.read_for(1), "ATH1\r\r\nOK\r\n");
    EXPECT_TRUE(rig.modem().off_hook());
    // The golden file covers the whole trace of bytes sent to the program, including the reply to
    // ATH1. The clock is masked in it because it would change with any shift in timing.
    EXPECT_TRUE(matches_golden("sim_session.txt", mask_clock(rig.trace.to_program)));
}

// Runs the four products in one call for each way of splitting, so it also shows that one answer
// leaves nothing behind that would spoil the next capture.
TEST(SimService, TheCleanUpKeepsTheEchoAndTheForecastWholeAndNoChatter) {
    const char* codes[] = {"NOWDMX", "CWFLOX", "HWOEAX", "CWFAFG"};
    for (std::string_view split : {"", "&split=3&seed=7", "&split=40&seed=99"}) {
        SimRig rig{forecasts() + "?rings=1" + std::string{split}};
        log_on(rig);
        for (const char* code : codes) {
            SCOPED_TRACE(std::string{code} + std::string{split});
            const std::string command = std::string{"WXGET "} + code;
            rig.send(command + "\r");
            std::string leftover;
            const auto lines = lines_of(capture_reply(rig, leftover));
            EXPECT_EQ(leftover, "");                  // nothing after the prompt's ">"
            EXPECT_EQ(rig.read_for(5), "");

            auto path = sim::forecast_file(forecasts(), code);
            ASSERT_TRUE(path);
            // The expected lines are the echoed command followed by the file as forecast_lines
            // divides it; the cut must give exactly these.
            std::vector<std::string> expected{command};
            for (auto& l : sim::forecast_lines(read_file(*path))) expected.push_back(l);
            EXPECT_EQ(trim_capture(lines), expected);

            // After the forecast: exactly four lines of chatter, "Session" only
            // in the last, then the start of the prompt.
            ASSERT_EQ(lines.size(), expected.size() + 5);
            for (std::size_t i = expected.size(); i < expected.size() + 4; ++i) {
                EXPECT_EQ(lines[i].find("Session") != std::string::npos, i == expected.size() + 3);
                // Each chatter line is caught by a different filter: the product line by the
                // service's name, the blank one by its length, the next by its leading ">", and
                // the last by "Session:".
                EXPECT_TRUE(bulletin_drops(lines[i])) << lines[i];
            }
            EXPECT_EQ(lines.back(), "Stratovell (tm) ");
        }
    }
}

TEST(SimService, ServiceTextsNeverPassForForecastOrModemResults) {
    SimRig rig{forecasts() + "?rings=0&attempts=connect:14400/ARQ"};
    rig.send("ATDT1\r");
    rig.read_until("CONNECT 14400/ARQ\r\n");
    std::string banner = rig.read_until(">");
    // With a connect speed the dialer does not know, it reads the banner as
    // modem text: nothing in it may look like a result or a speed.
    for (std::string_view s : {"OK", "BUSY", "NO DI", "NO CA", "ERROR", "RING\r", "1200", "2400",
                               "9600", "12000/", "16800", "19200", "CONNECT"}) {
        EXPECT_EQ(banner.find(s), std::string::npos) << s;
    }
    EXPECT_EQ(banner.find('>'), banner.size() - 1);     // the first ">" ends the first prompt
    // The last line is cut off first because "Press RETURN to continue >" would pass the filters:
    // it is not empty, does not start with ">" and holds neither phrase.
    for (const auto& l : lines_of(banner.substr(0, banner.rfind("\r\n"))))
        EXPECT_TRUE(bulletin_drops(l)) << l;
    rig.send("\r");
    std::string menu = rig.read_until("(tm) >");
    // "(tm) >" is six characters, so its first occurrence must also be the very end. An earlier
    // one would end a capture too soon.
    EXPECT_EQ(menu.find("(tm) >"), menu.size() - 6);
    for (const auto& l : lines_of(menu.substr(0, menu.rfind("\r\n")))) EXPECT_TRUE(bulletin_drops(l)) << l;
}

TEST(SimService, SplitPiecesReassembleToTheSameBytes) {
    // Runs the same call with the given options and returns the masked bytes of all of it, log-on
    // included. largest and pieces describe only the answer to WXGET, since they are reset after
    // the command is sent.
    auto session = [](std::string_view options, std::size_t& largest, int& pieces) {
        SimRig rig{forecasts() + "?rings=2" + std::string{options}};
        log_on(rig);
        rig.send("WXGET CWFLOX\r");
        largest = 0;
        pieces = 0;
        std::string all;
        while (!all.ends_with("(tm) >")) {
            std::string got = rig.take();   // read as soon as anything arrives
            if (!got.empty()) {
                largest = std::max(largest, got.size());
                ++pieces;
                all += got;
            }
            // Waiting on the port's source wakes the loop at the next arrival, so each non-empty
            // take is counted as one piece. The 200 seconds are only an upper bound on a single
            // wait.
            WaitSource s = rig.port->source();
            rig.clock.wait(rig.clock.now() + 200, {&s, 1});
        }
        return mask_clock(rig.trace.to_program);
    };
    std::size_t largest = 0;
    int pieces = 0, whole_pieces = 0;
    const std::string whole = session("", largest, whole_pieces);
    EXPECT_LE(largest, 96u);                  // a tenth of a second at 9600 bit/s
    for (std::string_view opts : {"&split=1", "&split=7", "&split=7&seed=2", "&split=500"}) {
        SCOPED_TRACE(std::string{opts});
        EXPECT_EQ(session(opts, largest, pieces), whole);
        // "&split=" is 7 characters long, so the number starts at 7. For "&split=7&seed=2" the
        // next "&" is at 8 and the length is 1; without a second option find gives npos and substr
        // takes the rest.
        const std::size_t max_piece = std::stoul(std::string{opts.substr(7, opts.find('&', 1) - 7)});
        EXPECT_LE(largest, max_piece);
        // Unsplit batches already hold at most 96 bytes, so a limit of 500 need not produce more
        // pieces and is left out of this check.
        if (max_piece < 96) {
            EXPECT_GT(pieces, whole_pieces);
        }
    }
}

TEST(SimService, AForecastOfManyMegabytesArrivesWholeAndTheLineStaysSmall) {
    // 3 MB of lines with every kind of line end and a last line without one.
    std::string text;
    const char* ends[] = {"\n", "\r\n", "\r\r\n"};
    // The three line ends take turns by i % 3, and the loop stops once the text reaches 3 MiB. The
    // lone CR within each line is no part of these ends; want takes whatever forecast_lines makes
    // of it.
    for (int i = 0; text.size() < (3u << 20); ++i)
        text += "LINE " + std::to_string(i) + " PARTLY CLOUDY\rWITH SHOWERS" + ends[i % 3];
    text += "LAST";
    std::string want;
    for (const std::string& l : sim::forecast_lines(text)) want += l + "\r\n";
    const std::string dir = make_temp_dir("sim-big");
    write_file(dir + "/BIG.txt", text);
    // At 960 bytes a second this forecast would need about 3277 virtual seconds, so both runs
    // raise the speed; the second also cuts the stream into pieces.
    for (const char* opts : {"?rings=0&speed=100000000", "?rings=0&speed=2000000&split=3000&seed=4"}) {
        SCOPED_TRACE(opts);
        SimRig rig{dir + opts};
        log_on(rig);
        rig.send("WXGET BIG\r");
        std::string leftover;
        const std::string capture = capture_reply(rig, leftover);
        EXPECT_EQ(capture.substr(0, capture.find("Stratovell (tm) product BIG")), "WXGET BIG\r\n" + want);
        // The reported size is that of the file, not of the bytes sent, which differ because the
        // line ends are rewritten.
        EXPECT_NE(capture.find("Stratovell (tm) product BIG: " + std::to_string(text.size()) + " bytes."),
                  std::string::npos);
    }
    // The checks above are EXPECTs, which do not leave the test, so a failed comparison still
    // reaches this removal.
    std::filesystem::remove_all(dir);
}

// Entries at the main prompt count from 1, so silent=2 lets the NOWDMX answer through whole and
// stops within HWOEAX.
TEST(SimService, SilentInEntryKSendsHalfItsAnswerThenNothing) {
    SimRig rig{forecasts() + "?rings=0&silent=2"};
    log_on(rig);
    rig.send("WXGET NOWDMX\r");
    EXPECT_TRUE(rig.read_until("(tm) >").ends_with("Stratovell (tm) >"));
    rig.send("WXGET HWOEAX\r");
    std::string got = rig.read_for(400);
    auto lines = sim::forecast_lines(read_file(forecasts() + "/hwoeax.txt"));
    std::string half = "WXGET HWOEAX\r\n";
    // Half is counted in lines and rounded down: 7 lines would give 3. The echo comes in addition
    // to these.
    for (std::size_t i = 0; i < lines.size() / 2; ++i) half += lines[i] + "\r\n";
    EXPECT_EQ(got, half);
    rig.send("BYE\r");                        // not even echoed
    EXPECT_EQ(rig.read_for(100), "");
    // The carrier stays up through the silence, so a program cannot learn of it from the line and
    // needs a time limit of its own.
    EXPECT_TRUE(rig.port->carrier());
}

TEST(SimService, SilentInTheBannerNeverShowsThePrompt) {
    SimRig rig{forecasts() + "?rings=0&silent=0"};
    // The test dials directly because log_on would only sit out its limits waiting for prompts
    // that do not come.
    rig.send("ATDT1\r");
    std::string got = rig.read_for(300);
    EXPECT_TRUE(got.ends_with("Stratovell (tm) Weather Information Service\r\n")) << got;
    EXPECT_EQ(got.find('>'), std::string::npos);
    EXPECT_TRUE(rig.port->carrier());
}

TEST(SimService, DropInEntryKLosesTheCarrierInTheMiddleOfTheAnswer) {
    SimRig rig{forecasts() + "?rings=0&drop=1"};
    log_on(rig);
    rig.send("WXGET CWFLOX\r");
    // Three seconds at 960 bytes a second are 2880 bytes, which is short of the halfway point, so
    // the carrier must still be there.
    std::string got = rig.read_for(3);
    EXPECT_TRUE(rig.port->carrier());           // 8.8 KB: half of it takes 4.5 s
    got += rig.read_for(60);
    EXPECT_FALSE(rig.port->carrier());
    EXPECT_TRUE(got.ends_with("\r\n\r\nNO CARRIER\r\n")) << got.substr(got.size() - 40);
    // The loss comes before the chatter, so a cut-off answer has no "Session" line to mark its
    // end.
    EXPECT_EQ(got.find("Session"), std::string::npos);
    EXPECT_EQ(rig.modem().state(), sim::Modem::State::Command);
    EXPECT_NE(std::find(rig.trace.events.begin(), rig.trace.events.end(), "carrier lost"),
              rig.trace.events.end());
}

TEST(SimService, DropAtEachPlaceTheOptionNames) {
    struct Case {
        const char* options;
        const char* command;     // sent after logging on; nullptr: no log-on, only the dial
        std::string ends_with;   // what the line says last before the carrier goes
    };
    const Case cases[] = {
        {"drop=0:prompt", nullptr, std::string{sim::kFirstPrompt}},
        {"drop=1:chatter", "WXGET NOWDMX", ">> Type another product code, or BYE to log off.\r\nSession: "},
        {"drop=bye", "BYE", "BYE\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SimRig rig{forecasts() + "?rings=0&" + c.options};
        std::string got;
        // The log-on text is thrown away, so got holds only the answer to the command. Without a
        // command, got starts at the dial, as the carrier goes at the first prompt and a log-on
        // could not finish.
        if (c.command) {
            log_on(rig);
            rig.send(std::string{c.command} + "\r");
        } else {
            rig.send("ATDT1\r");
        }
        got += rig.read_for(60);
        EXPECT_FALSE(rig.port->carrier());
        // This must be an ASSERT: the erase below subtracts the length of the ending from the
        // size, which would wrap around on a shorter text.
        ASSERT_TRUE(got.ends_with("\r\nNO CARRIER\r\n")) << got;
        got.erase(got.size() - std::string_view{"\r\nNO CARRIER\r\n"}.size());
        const std::size_t at = got.rfind(c.ends_with);
        ASSERT_NE(at, std::string::npos) << got;
        // Only the chatter's session clock may follow what it said last.
        EXPECT_EQ(got.find('>', at + c.ends_with.size()), std::string::npos) << got.substr(at);
        EXPECT_EQ(got.find("Goodbye"), std::string::npos);
    }
}

TEST(SimService, GarbageComesBeforeEntryKsAnswerAndTheCaptureStillEndsAtThePrompt) {
    SimRig rig{forecasts() + "?rings=0&garbage=1:5000"};
    log_on(rig);
    rig.send("WXGET NOWDMX\r");
    std::string leftover;
    const std::string capture = capture_reply(rig, leftover);
    EXPECT_EQ(leftover, "");
    // The NULs are built by count because a string literal would end at the first one. The garbage
    // follows the echo, so the command line itself stays intact.
    ASSERT_TRUE(capture.starts_with("WXGET NOWDMX\r\n" + std::string(16, '\0')));
    const auto lines = lines_of(capture);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1].size(), 16u + 256u);      // NULs and binary bytes
    EXPECT_EQ(lines[2].size(), 5000u);           // the long line
    // The echo "WXGET NOWDMX\r\n" is 14 bytes, so the search starts right behind it. The first ">"
    // found must be the seventh character of "IAZ005>", which proves that the garbage holds none
    // and cannot be taken for a prompt.
    EXPECT_EQ(capture.find('>', 14), capture.find("IAZ005>") + 6);   // only the forecast's own
    auto kept = trim_capture(lines);
    auto forecast = sim::forecast_lines(read_file(forecasts() + "/nowdmx.txt"));
    // The cut counts back from the "Session" line, so garbage in front of the forecast survives
    // it: the echo and two garbage lines make the 3.
    ASSERT_EQ(kept.size(), 3 + forecast.size());
    EXPECT_EQ(std::vector<std::string>(kept.begin() + 3, kept.end()), forecast);
}

TEST(SimService, ForecastFileNameRule) {
    std::string dir = make_temp_dir("sim-names");
    write_file(dir + "/ZfpBis.TXT", "a\n");
    write_file(dir + "/now", "b\n");
    write_file(dir + "/now.txt", "c\n");           // CODE.txt wins over CODE
    write_file(dir + "/bare", "d\n");
    // A directory with a fitting name must not count as a forecast, which the "dir" case checks.
    std::filesystem::create_directory(dir + "/dir.txt");
    struct NameCase { std::string_view code; std::string_view file; };
    // An empty file name means that nothing may be found. "now.txt" is refused although a file of
    // exactly that name exists: a code may not bring its own extension.
    const NameCase cases[] = {
        {"ZFPBIS", "ZfpBis.TXT"}, {"zfpbis", "ZfpBis.TXT"}, {"NOW", "now.txt"},
        {"BARE", "bare"},         {"dir", ""},              {"", ""},
        {"../now", ""},           {"now.txt", ""},          {"ZFP BIS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.code});
        auto found = sim::forecast_file(dir, c.code);
        if (c.file.empty()) {
            EXPECT_FALSE(found);
        } else {
            ASSERT_TRUE(found);
            // The name is compared as it stands on disk, so "ZFPBIS" must yield "ZfpBis.TXT" and
            // not a path built from the code.
            EXPECT_EQ(std::filesystem::path(*found).filename().string(), c.file);
        }
    }
}

TEST(SimService, ForecastLinesTakeAnyLineEnd) {
    using V = std::vector<std::string>;
    // A final LF closes the last line and adds no empty one. The parentheses around V{...} keep
    // the macro from splitting its arguments at the comma.
    EXPECT_EQ(sim::forecast_lines("A\nB\n"), (V{"A", "B"}));
    // CR CR LF is a single line end, so the empty string in the result comes from the LF that
    // follows it.
    EXPECT_EQ(sim::forecast_lines("A\r\nB\r\r\n\nC"), (V{"A", "B", "", "C"}));
    // Control characters and outer spaces are part of the line and stay in it.
    EXPECT_EQ(sim::forecast_lines(std::string("\x01\n A \n\x03", 7)), (V{"\x01", " A ", "\x03"}));
    // Empty text has no lines at all, not one empty line.
    EXPECT_EQ(sim::forecast_lines(""), V{});
}

TEST(SimPort, OpeningRejectsAMissingFolderAndBadOptions) {
    VirtualClock clock;
    // Besides a missing folder and unknown names or values, the list holds options that are valid
    // words in the wrong place: "chatter" does not go with entry 0, "prompt" does not go with
    // entry 1, and "busy" takes no text after a colon.
    for (const std::string& spec : {std::string{"/nonexistent/forecasts"}, std::string{""},
                             forecasts() + "?attempts=maybe", forecasts() + "?split=x",
                             forecasts() + "?colour=red", forecasts() + "?attempts=busy:7",
                             forecasts() + "?drop=0:chatter", forecasts() + "?drop=1:prompt",
                             forecasts() + "?drop=1:later"}) {
        SCOPED_TRACE(spec);
        try {
            open_sim_port(spec, clock);
            ADD_FAILURE() << "opened";
        } catch (const RunError& e) {
            // Every bad spec must surface as the same error code, with "sim:" in its message; any
            // other exception type escapes this handler and fails the test.
            EXPECT_EQ(e.code(), static_cast<int>(ErrorCode::DeviceUnavailable));
            EXPECT_NE(std::string{e.what()}.find("sim:"), std::string::npos);
        }
    }
}

TEST(SimPort, OptionsSyntax) {
    // In attempts, commas separate the calls, ":" gives the text put after "CONNECT " and "@" the
    // number of rings for that call alone.
    auto o = sim::parse_spec("some/dir?attempts=busy,noanswer@4,connect:14400/ARQ@0,okconnect"
                             "&rings=3&connect=12000/ARQ&split=7&seed=42&silent=2&drop=3"
                             "&garbage=1:100&speed=2400");
    EXPECT_EQ(o.dir, "some/dir");
    ASSERT_EQ(o.attempts.size(), 4u);
    EXPECT_EQ(o.attempts[0].outcome, sim::Outcome::Busy);
    EXPECT_EQ(o.attempts[1].outcome, sim::Outcome::NoAnswer);
    EXPECT_EQ(o.attempts[1].rings, 4);
    EXPECT_EQ(o.attempts[2].connect, "CONNECT 14400/ARQ");
    EXPECT_EQ(o.attempts[2].rings, 0);
    EXPECT_EQ(o.attempts[3].outcome, sim::Outcome::OkConnect);
    // -1 marks an attempt without a ring count of its own, which keeps it distinct from the
    // explicit 0 of "@0".
    EXPECT_EQ(o.attempts[3].rings, -1);
    EXPECT_EQ(o.rings, 3);
    EXPECT_EQ(o.connect, "CONNECT 12000/ARQ");
    EXPECT_EQ(o.split, 7u);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.silent, 2);
    EXPECT_EQ(o.drop, 3);
    EXPECT_EQ(o.garbage, 1);
    EXPECT_EQ(o.garbage_size, 100u);
    EXPECT_EQ(o.speed, 2400);
    // Comparing addresses shows that attempt_for returns a reference into o.attempts, not a copy,
    // so o must outlive the result.
    EXPECT_EQ(&sim::attempt_for(o, 9), &o.attempts[3]);   // the last one repeats

    auto plain = sim::parse_spec("examples/forecasts");
    EXPECT_EQ(plain.dir, "examples/forecasts");
    ASSERT_EQ(plain.attempts.size(), 1u);
    EXPECT_EQ(plain.attempts[0].outcome, sim::Outcome::Connect);
    EXPECT_EQ(plain.connect, "CONNECT 9600");
    // Here -1 means that no entry falls silent; 0 could not serve, as it names the banner.
    EXPECT_EQ(plain.silent, -1);
}

}  // namespace
}  // namespace nimbrel::testing
