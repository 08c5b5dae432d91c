// The parts of the web API source that need no server: product codes, issue
// times, the answers' fields, the chatter's causes, the last good copies, and
// the streaming of a forecast onto the line (the same bytes and the same
// chunks as the whole forecast sent at once).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/forecast_stream.h"
#include "sim/last_good.h"
#include "sim/line.h"
#include "sim/nws.h"
#include "sim/options.h"
#include "sim/weather_service.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {
namespace {

namespace fs = std::filesystem;
using sim::nws::AnswerFault;

// A code is cut after its third letter and put in upper case: "zfpLOX" gives ZFP and LOX, and
// "AFDPAFG" leaves the four letters PAFG as the location.
TEST(NwsParts, ProductCodes) {
    auto p = sim::nws::split_code("zfpLOX");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, "ZFP");
    EXPECT_EQ(p->location, "LOX");
    auto four = sim::nws::split_code("AFDPAFG");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->location, "PAFG");
    // Refused here are an empty code, a type with no location, anything with a separator, path or
    // query character in it, and a code of 13 letters.
    for (const char* bad : {"", "ZFP", "ZFP/LOX", "ZFP LOX", "ZFP-LOX", "../../x", "ZFPLOX?x=1", "ABCDEFGHIJKLM"})
        EXPECT_FALSE(sim::nws::split_code(bad)) << bad;
}

TEST(NwsParts, IssueTimesWithTheirOffsets) {
    // The marker -1 is free for "not a time" because no valid case here lies before 1970.
    struct Case {
        const char* text;
        long long seconds;   // -1: not a time
    };
    // The offset is taken off to get UTC: 18:00+02:00 is 16:00 UTC, 540 seconds before the 16:09
    // case, and 09:05-07:00 is 16:05 UTC, 300 seconds after 16:00. Ordering by the text would put
    // these wrongly. A fraction of a second is dropped, and a time without a full offset with its
    // colon is no time at all.
    const Case cases[] = {
        {"1970-01-01T00:00:00+00:00", 0},
        {"1970-01-01T00:00:00Z", 0},
        {"2015-06-09T16:09:00+00:00", 1433866140},
        {"2015-06-09T18:00:00+02:00", 1433865600},   // earlier, though it reads later
        {"2015-06-09T09:05:00-07:00", 1433865900},
        {"2024-02-29T23:59:59.123+00:00", 1709251199},
        {"2015-06-09T16:09:00", -1},   // no offset
        {"2015-06-09 16:09:00+00:00", -1},
        {"2015-13-09T16:09:00+00:00", -1},
        {"2015-06-09T16:09:00+0000", -1},
        {"2015-06-09T16:09:00+00:00x", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        auto t = sim::nws::issuance_seconds(c.text);
        if (c.seconds < 0) {
            EXPECT_FALSE(t) << c.text;
        } else {
            // With value_or an empty result shows up as -1 and fails the comparison, instead of
            // being dereferenced.
            EXPECT_EQ(t.value_or(-1), c.seconds) << c.text;
        }
    }
}

TEST(NwsParts, TheNewestProductOfAList) {
    const std::string recorded =
        read_file(source_path("tests/data/nws/api/products/types/CWF/locations/LOX.json"));
    EXPECT_EQ(sim::nws::newest_product_id(recorded), "7c1d2f0a-5b7e-4f61-9a0e-2b1c4d9e8f10");
    // Entries without a usable id or time are passed over.
    EXPECT_EQ(sim::nws::newest_product_id(R"({"@graph": [
        {"id": "a", "issuanceTime": "2030-01-01T00:00:00+00:00"},
        {"id": "../x", "issuanceTime": "2031-01-01T00:00:00+00:00"},
        {"id": "b", "issuanceTime": "yesterday"},
        {"id": 7, "issuanceTime": "2032-01-01T00:00:00+00:00"},
        {"issuanceTime": "2033-01-01T00:00:00+00:00"},
        "text"]})"),
              "a");
    struct Case {
        const char* json;
        const char* fault;
    };
    // The cases go from text that does not parse, through a wrong outer type and a missing or
    // mistyped "@graph", to a list with nothing to choose. The last entry has an id but no issue
    // time, which makes it unusable.
    const Case faults[] = {
        {"{\"@graph\": [", "malformed JSON"},
        {"[]", "not a JSON object"},
        {"{\"features\": []}", "without \"@graph\""},
        {"{\"@graph\": {}}", "without \"@graph\""},
        {"{\"@graph\": []}", "an empty list"},
        {"{\"@graph\": [{\"id\": \"a\"}]}", "without a usable product"},
    };
    // The fault's text is in its member what, so each case catches the fault and searches that
    // text; EXPECT_THROW alone would check only the type. ADD_FAILURE lets the remaining cases
    // run.
    for (const Case& c : faults) {
        try {
            sim::nws::newest_product_id(c.json);
            ADD_FAILURE() << c.json << " was taken";
        } catch (const AnswerFault& f) {
            EXPECT_NE(f.what.find(c.fault), std::string::npos) << c.json << ": " << f.what;
        }
    }
}

TEST(NwsParts, TheProductText) {
    const std::string recorded =
        read_file(source_path("tests/data/nws/api/products/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f.json"));
    EXPECT_EQ(sim::nws::product_text(recorded), read_file(source_path("tests/data/nws/NOWDMX.txt")));
    // The field missing, a number, null, and JSON cut off before its closing brace all raise the
    // same fault type, so a caller need not tell them apart.
    for (const char* bad : {"{}", "{\"productText\": 5}", "{\"productText\": null}", "{\"productText\": \"x\""}) {
        EXPECT_THROW(sim::nws::product_text(bad), AnswerFault) << bad;
    }
}

TEST(NwsParts, TheUserAgentNamesTheProgramAndTheContact) {
    EXPECT_TRUE(sim::nws::user_agent("sysop@example.org").starts_with("Nimbrel/"));
    EXPECT_TRUE(sim::nws::user_agent("sysop@example.org").ends_with(" (sysop@example.org)"));
    // Without a contact the parenthesised part goes, and the space before it too.
    EXPECT_EQ(sim::nws::user_agent("").find(' '), std::string::npos);
    // CR and LF each become a question mark, so a contact cannot end the header line and begin
    // another one.
    EXPECT_TRUE(sim::nws::user_agent("a@b.org\r\nX-Evil: 1").ends_with(" (a@b.org??X-Evil: 1)"));
}

TEST(NwsParts, CausesCannotPassForAPromptOrTheSessionLine) {
    EXPECT_EQ(sim::chatter_safe("HTTP 500"), "HTTP 500");
    // The ">" turns into ")" and "Session" loses its capital, so text that looks for the prompt or
    // the session line does not match a cause. CR, LF and the control byte become one question
    // mark each.
    EXPECT_EQ(sim::chatter_safe("bad (tm) > Session\r\n\x01"), "bad (tm) ) session???");
    EXPECT_EQ(sim::chatter_safe(std::string(500, 'x')).size(), 160u);
}

TEST(NwsParts, TheLastGoodCopyIsWrittenWholeUnderItsCode) {
    // Neither NIMBRL nor CACHE exists yet below the temporary folder, so the first write has to
    // make both levels.
    const std::string dir = make_temp_dir("lastgood") + "/NIMBRL/CACHE";
    EXPECT_EQ(sim::last_good_path(dir, "zfpLOX"), dir + "/ZFPLOX.TXT");
    // An empty path stands for "no copy possible", both for a code that does not split and for an
    // empty folder setting.
    EXPECT_EQ(sim::last_good_path(dir, "../x"), "");
    EXPECT_EQ(sim::last_good_path("", "ZFPLOX"), "");
    EXPECT_FALSE(sim::read_last_good(dir, "ZFPLOX"));
    EXPECT_EQ(sim::write_last_good(dir, "zfplox", "FIRST\n"), "");   // the folder is made
    // The codes differ only in case and so share one file; the second write must replace the first
    // text, not append to it.
    EXPECT_EQ(sim::write_last_good(dir, "ZFPLOX", "SECOND\n"), "");
    EXPECT_EQ(sim::read_last_good(dir, "zfpLox").value_or(""), "SECOND\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ZFPLOX.TXT"});   // no temporary file left
    // A folder that cannot be made is said, not hidden.
    write_file(dir + "/FILE", "x");
    // FILE is a regular file, so no folder can be made below it. The result of a write is an error
    // text, empty on success.
    EXPECT_NE(sim::write_last_good(dir + "/FILE/SUB", "ZFPLOX", "x"), "");
    // Two parents up from NIMBRL/CACHE is the temporary folder itself, so everything made here
    // goes.
    fs::remove_all(fs::path{dir}.parent_path().parent_path());
}

TEST(NwsParts, UrlSourcesInThePortSetting) {
    // The slash before the question mark is not kept in the url, and a url source leaves dir
    // empty.
    sim::Options o = sim::parse_spec("https://api.weather.gov/?cafile=/etc/ca.pem&timeout=12.5&contact=a@b.org");
    EXPECT_EQ(o.url, "https://api.weather.gov");
    EXPECT_EQ(o.dir, "");
    EXPECT_EQ(o.speed, sim::kUrlSourceSpeed);
    EXPECT_EQ(o.cafile, "/etc/ca.pem");
    EXPECT_EQ(o.timeout, 12.5);
    EXPECT_EQ(o.contact, "a@b.org");
    EXPECT_EQ(sim::parse_spec("http://127.0.0.1:8080?speed=2400").speed, 2400);
    EXPECT_EQ(sim::parse_spec("forecasts").speed, 0);   // a folder keeps the rate of its CONNECT
    // Beginning with "http" is not enough to be a url; this is an ordinary folder name.
    EXPECT_EQ(sim::parse_spec("httpdocs").url, "");
    EXPECT_THROW(sim::parse_spec("http://h?timeout=0"), std::invalid_argument);
    EXPECT_THROW(sim::parse_spec("http://h?timeout=x"), std::invalid_argument);
    // The host's settings fill what the setting leaves open.
    sim::HostSettings host{"sysop@example.org", "/srv/bbs/NIMBRL/CACHE"};
    sim::Options a = sim::parse_spec("http://h");
    sim::apply_host(host, a);
    EXPECT_EQ(a.contact, "sysop@example.org");
    EXPECT_EQ(a.cache, "/srv/bbs/NIMBRL/CACHE");
    // A contact or cache given in the setting itself wins over the host's.
    sim::Options b = sim::parse_spec("http://h?contact=x@y.org&cache=/tmp/c");
    sim::apply_host(host, b);
    EXPECT_EQ(b.contact, "x@y.org");
    EXPECT_EQ(b.cache, "/tmp/c");
}

// ---- streaming ---------------------------------------------------------------

std::string whole(const std::vector<std::string>& lines) {
    // Every line gets CR LF, the last one too, even when the source text had no line end there.
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::string streamed(sim::ForecastStream& s, std::size_t block) {
    std::string out;
    while (!s.done()) {
        std::string piece = s.next(block);
        // An empty source may not report done() until next() has been called once, so one empty
        // piece is accepted if done() is true after it.
        if (piece.empty()) {
            EXPECT_TRUE(s.done());   // only an empty source ends so
        }
        out += piece;
    }
    return out;
}

TEST(ForecastStream, GivesTheBytesOfTheWholeRuleInAnyBlockSize) {
    const std::vector<std::string> texts = {
        "",        "A",          "A\n",         "A\r\n",          "A\r\r\nB",    "A\rB\n",    "\n\n",
        "A\r",     "A\n\r",      "\r",          "X\r\r\r\n\r\nY", "LINE\n\x1a\n", "A\nB\nC\r\n",
        read_file(source_path("tests/data/nws/ZFPAFG.txt")),
    };
    for (const std::string& text : texts) {
        const std::string want = whole(sim::forecast_lines(text));
        // Very small blocks make runs of CR and LF straddle two calls, so the stream has to carry
        // what it has seen from one call to the next. Reading uses a stream up, hence a new one
        // for each size.
        for (std::size_t block : {1u, 2u, 3u, 7u, 4096u}) {
            auto s = sim::ForecastStream::of_text(text);
            EXPECT_EQ(streamed(*s, block), want) << "text of " << text.size() << " bytes in blocks of " << block;
        }
        EXPECT_EQ(sim::ForecastStream::of_text(text)->count_lines(), sim::forecast_lines(text).size());
    }
}

TEST(ForecastStream, ReadsAFileAndStopsAfterALineLimit) {
    const std::string path = source_path("tests/data/nws/CWFLOX.txt");
    const std::string text = read_file(path);
    auto s = sim::ForecastStream::open_file(path);
    ASSERT_TRUE(s);
    // This is the size of the file as stored, before line ends are turned into CR LF.
    EXPECT_EQ(s->source_size(), text.size());
    const auto lines = sim::forecast_lines(text);
    EXPECT_EQ(s->count_lines(), lines.size());
    EXPECT_EQ(streamed(*s, 1000), whole(lines));   // counting did not move the reading

    auto half = sim::ForecastStream::open_file(path);
    // The limit counts whole lines, with the half rounded down, and must hold although blocks of
    // 333 bytes do not end where lines do.
    half->limit_lines(lines.size() / 2);
    EXPECT_EQ(streamed(*half, 333), whole({lines.begin(), lines.begin() + static_cast<long>(lines.size() / 2)}));
    EXPECT_FALSE(sim::ForecastStream::open_file(path + ".missing"));
}

/// Every chunk of a line: (time, bytes).
std::vector<std::pair<double, std::string>> chunks(sim::Line& line) {
    std::vector<std::pair<double, std::string>> out;
    while (line.pending()) {
        // The time is read before take() removes the chunk; asking for it afterwards would give
        // the time of the next one.
        const double t = line.next_time();
        out.emplace_back(t, line.take(t));
    }
    return out;
}

TEST(SimLine, AStreamSentInPiecesIsCutAsTheWholeOfIt) {
    std::string text;
    // The running alphabet makes a chunk that is shifted by a byte differ in its text, not only in
    // its length.
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('A' + i % 26);
    for (std::size_t split : {0u, 1u, 5u, 64u}) {
        for (std::size_t piece : {1u, 7u, 96u, 1000u}) {
            SCOPED_TRACE("split " + std::to_string(split) + ", pieces of " + std::to_string(piece));
            // Both lines are built and set alike, so a difference can come only from how the text
            // was handed over.
            sim::Line a{3}, b{3};
            a.set_split(split);
            b.set_split(split);
            a.send(2.0, text);
            a.send(2.0, "after");
            for (std::size_t at = 0; at < text.size(); at += piece) {
                // True for all pieces but the last. In pieces of 7 the last starts at 2996, and
                // 2996 + 7 is past 3000; in pieces of 1000 it starts at 2000 and ends exactly at
                // 3000, which also counts as the end.
                const bool more = at + piece < text.size();
                b.send(2.0, std::string_view{text}.substr(at, piece), more);
            }
            // A later, separate send shows that the end of the pieces leaves the line as one whole
            // send does.
            b.send(2.0, "after");
            // Compared before chunks(), which empties both lines.
            EXPECT_EQ(a.free_at(), b.free_at());
            EXPECT_EQ(chunks(a), chunks(b));
        }
    }
}

}  // namespace
}  // namespace nimbrel::testing
