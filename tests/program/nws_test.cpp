// The built-in weather service fed from a web API: a stand-in for the
// service's API on 127.0.0.1 (fake_api.h) and the simulator on the real clock,
// in this process and through the real binary. Nothing here leaves the host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connection/dialer.h"
#include "connection/line.h"
#include "connection/online.h"
#include "connection/script.h"
#include "console/errors.h"
#include "console/real_clock.h"
#include "sim/fetcher.h"
#include "sim/last_good.h"
#include "sim/sim_port.h"
#include "tests/connection/line_fixture.h"
#include "tests/program/fake_api.h"
#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::FakeApi;
using testing::Logged;
using testing::python3;

/// The simulator in this process on the real clock, run ten times faster
/// than real time (the fetches themselves take real time; the program's time
/// for them, half its online fail-safe, is then 9 s): the program's side of
/// a session, byte by byte.
struct LiveSession : Reporter {
    /// codes: the script's, fetched side by side from the opening as the
    /// program's port factory has them fetched; none: each when it is asked for.
    explicit LiveSession(const std::string& spec, const std::string& cache = "",
                         const std::string& contact = "", const std::vector<std::string>& codes = {}) {
        sim::HostSettings host;
        host.cache_dir = cache;
        host.contact = contact;
        // The session is its own reporter, so what the port reports during a test gathers in
        // diagnostics, where the tests count and compare the lines.
        host.reporter = this;
        // With codes given, the port also gets the session's own fetch runner; without them both
        // settings keep their defaults and each product is fetched at its WXGET.
        if (!codes.empty()) {
            host.codes = codes;
            host.run = &fetches;
        }
        port = open_sim_port(spec, clock, 9600, &trace, host);
    }
    void report(std::string line) override { diagnostics.push_back(std::move(line)); }

    /// Reads until the text read ends with marker or limit program seconds passed.
    std::string read_until(std::string_view marker, double limit = 6000) {
        // The limit counts on the scaled clock: the default of 6000 program seconds is 600 real
        // seconds at the factor 0.1.
        const double end = clock.now() + limit;
        std::string out;
        for (;;) {
            // Pumping comes first so that the bytes now due are available to the loop that drains
            // them.
            port->pump();
            while (port->available() > 0) out += static_cast<char>(port->read_byte());
            // The marker is looked for after a full drain and at the very end of the text, so a
            // prompt in the middle of a burst does not stop the read. On a timeout the partial
            // text is returned, and the caller's own expectation then fails on it.
            if (out.ends_with(marker) || clock.now() >= end) return out;
            // Sleeps until the port has something to do or the limit is reached, rather than
            // spinning. The source is asked for anew each round because pumping and reading can
            // change what the port waits for.
            WaitSource s = port->source();
            clock.wait(end, {&s, 1});
        }
    }
    void log_on() {
        // Dials, waits for the first prompt, then answers it with a bare return to reach the
        // command prompt. Every get() relies on this having run, since it reads up to that same
        // command prompt.
        port->write_some("ATDT555\r");
        read_until(">");
        port->write_some("\r");
        read_until("(tm) >");
    }
    /// The whole answer to WXGET code, up to the next prompt.
    std::string get(const std::string& code) {
        // The answer begins with the echo of this command and ends with the next prompt, so tests
        // can anchor a comparison at position 0 and a following get() starts from a clean line.
        port->write_some("WXGET " + code + "\r");
        return read_until("(tm) >");
    }

    // Members are destroyed in reverse order, so port, declared last, goes first while the clock,
    // the trace and the fetch runner it was given still exist. Keep port below them.
    RealClock clock{0.1};
    sim::Trace trace;
    std::vector<std::string> diagnostics;
    sim::RunFetches fetches;
    std::unique_ptr<SerialPort> port;
};

/// A product as the service sends it: CR LF line ends.
std::string crlf(const std::string& text) {
    // "A\nB" becomes "A\r\nB". The input must have bare LF ends: a CR already there would be
    // doubled.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string product(const char* name) {
    // Returns the fixture's bytes unchanged. Tests compare them as they are with the stored copy,
    // and through crlf() with what came over the line.
    return testing::read_file(testing::source_path(std::string{"tests/data/nws/"} + name));
}

class NwsSource : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before dir_ is set. The test body is then left out, but
        // TearDown still runs.
        if (python3().empty()) GTEST_SKIP() << "no python3 for the stand-in API";
        // A contact in the developer's own environment would win over the one a test passes to
        // LiveSession, so it is cleared before each test.
        unsetenv("NIMBREL_NWS_CONTACT");
        dir_ = testing::make_temp_dir("nws");
    }
    void TearDown() override {
        unsetenv("NIMBREL_NWS_CONTACT");
        // dir_ is empty when SetUp skipped, and there is then no folder to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // The fixture makes dir_ but not this folder: a test that needs files in it before the first
    // session has to create it.
    std::string cache() const { return dir_ + "/CACHE"; }
    std::string dir_;
};

TEST_F(NwsSource, TheNewestOfSeveralProductsWithTheServicesHeaders) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache(), "sysop@example.org"};
    s.log_on();
    // One get() makes two requests, first the list of products for type CWF and office LOX, then
    // the newest entry by its id. The checks below follow that order.
    const std::string answer = s.get("CWFLOX");
    // The echo, the newest product whole (though listed second and an older
    // one's local time reads later), the chatter and the prompt.
    EXPECT_EQ(answer.rfind(
                  "WXGET CWFLOX\r\n" + crlf(product("CWFLOX.txt")) + "Stratovell (tm) product CWFLOX: ", 0),
              0u)
        << answer.substr(0, 200);
    EXPECT_EQ(answer.find("OLDER COPY"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("\r\nStratovell (tm) >"));
    EXPECT_TRUE(s.diagnostics.empty());
    const auto requests = api.requests();
    // An ASSERT, because the lines below index the first two entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find(R"("path": "/products/types/CWF/locations/LOX")"), std::string::npos)
        << requests[0];
    EXPECT_NE(requests[1].find(R"("path": "/products/7c1d2f0a-5b7e-4f61-9a0e-2b1c4d9e8f10")"),
              std::string::npos)
        << requests[1];
    for (const std::string& r : requests) {
        EXPECT_NE(r.find(R"("accept": "application/ld+json")"), std::string::npos) << r;
        EXPECT_NE(r.find(R"("user_agent": "Nimbrel/)"), std::string::npos) << r;
        EXPECT_NE(r.find(" (sysop@example.org)\""), std::string::npos) << r;
    }
    // The last good copy: the product text only, whole; what identifies it beside it.
    EXPECT_EQ(testing::read_file(cache() + "/CWFLOX.TXT"), product("CWFLOX.txt"));
    EXPECT_NE(testing::read_file(cache() + "/CWFLOX.META").find("id=7c1d2f0a-5b7e-4f61-9a0e-2b1c4d9e8f10\n"),
              std::string::npos);
    std::vector<std::string> names;
    // Directory iteration has no defined order, hence the sort. Comparing the whole list also
    // catches a working file left behind in the folder.
    for (const auto& e : fs::directory_iterator(cache())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CWFLOX.META", "CWFLOX.TXT"}));
}

TEST_F(NwsSource, TheEnvironmentsContactWinsOverTheConfigurations) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    // Set before the session opens its port, and different from the contact passed to it, so the
    // request shows which of the two was used. TearDown clears it again.
    setenv("NIMBREL_NWS_CONTACT", "https://board.example.net/sysop", 1);
    LiveSession s{api.url(), cache(), "sysop@example.org"};
    s.log_on();
    s.get("NOWDMX");
    const auto requests = api.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find(" (https://board.example.net/sysop)\""), std::string::npos) << requests[0];
}

TEST_F(NwsSource, A5xxAnswerIsTriedAgainTwoSecondsApart) {
    FakeApi api{
        R"({"/products/types/NOW/locations/DMX": [{"status": 503}, {"status": 500}, {"file": true}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    // Measured on the steady clock and not on the session's, because the pauses between tries pass
    // in real time whatever the program's scale.
    const auto t0 = Clock::now();
    const std::string answer = s.get("NOWDMX");
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_NE(answer.find(crlf(product("NOWDMX.txt"))), std::string::npos);
    EXPECT_EQ(api.requests().size(), 4u);   // three of the list, one of the product
    // Three tries have two pauses of 2 s between them, 4 s in all; the bound leaves a tenth of a
    // second for timer slack.
    EXPECT_GE(took, 3.9);
    EXPECT_TRUE(s.diagnostics.empty());
}

TEST_F(NwsSource, EveryFailureEndsInTheApologyWithItsCause) {
    struct Case {
        const char* name;
        std::string script;
        std::string code;
        const char* cause;   // in the chatter and the diagnostic line
        std::size_t requests;
        std::string options = "";
    };
    // The two requests behind NOWDMX. A script that breaks the first stops the fetch at the list;
    // one that breaks the second lets the list through and fails on the product.
    const std::string list = "/products/types/NOW/locations/DMX";
    const std::string item = "/products/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f";
    // The counts show where a fetch stopped: 1 when the list failed for good, 2 when the list was
    // good and the product was not, 3 when a 5xx was tried to the end. The blocked case makes 2 by
    // waiting: of its 6 s, 5 go to the first wait, and the 1 s left is too short for another. The
    // 17,000,000 bytes are over 16 MB even when a megabyte is 1,048,576 bytes (16,777,216).
    const Case cases[] = {
        {"404", "", "ZFPXXX", "HTTP 404", 1},
        {"500 for good", R"({"*": [{"status": 500}]})", "NOWDMX", "HTTP 500", 3},
        {"malformed JSON", R"({")" + list + R"(": [{"body": "{\"@graph\": [{\"id\": "}]})", "NOWDMX",
         "malformed JSON", 1},
        {"nested deeply", R"({")" + list + R"(": [{"nested": 10000000}]})", "NOWDMX",
         "malformed JSON (nested deeper than 64)", 1},
        {"an HTML page", R"({")" + list + R"(": [{"html": true}]})", "NOWDMX",
         "not the service's answer (text/html)", 1},
        {"blocked for good", R"({")" + list + R"(": [{"html": true, "status": 403}]})", "NOWDMX",
         "HTTP 403, asked to wait 5 s, longer than the time left", 2, "?timeout=6"},
        {"no productText", R"({")" + item + R"(": [{"body": "{\"id\": \"x\", \"productText\": null}"}]})",
         "NOWDMX", "without \"productText\"", 2},
        {"an empty productText", R"({")" + item + R"(": [{"product_text": ""}]})", "NOWDMX",
         "an empty product text", 2},
        {"over the size limit", R"({")" + item + R"(": [{"text_bytes": 17000000}]})", "NOWDMX",
         "larger than 16 MB", 2},
        {"never answers", R"({"*": [{"hang": true}]})", "NOWDMX", "timed out", 1, "?timeout=1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApi api{c.script};
        ASSERT_TRUE(api.up());
        LiveSession s{api.url() + c.options, cache()};
        s.log_on();
        const std::string answer = s.get(c.code);
        EXPECT_EQ(
            answer.rfind(
                "WXGET " + c.code + "\r\nNO FORECAST IS AVAILABLE FOR " + c.code +
                    ".\r\nPLEASE CHECK THE PRODUCT CODE AND TRY AGAIN.\r\nStratovell (tm) has no product " +
                    c.code + ": ",
                0),
            0u)
            << answer;
        // Keeps the apology and the chatter up to the blank line before the ">>" text, so the
        // cause has to appear in that part of the answer.
        const std::string chatter = answer.substr(0, answer.find("\r\n\r\n>>"));
        EXPECT_NE(chatter.find(c.cause), std::string::npos) << chatter;
        // Counted here because the HWOEAX fetch at the end of the case adds requests of its own.
        EXPECT_EQ(api.requests().size(), c.requests);
        ASSERT_EQ(s.diagnostics.size(), 1u);
        // A reference into the vector: a later get() may add a line and move the strings, so d is
        // not to be used after one.
        const std::string& d = s.diagnostics[0];
        EXPECT_EQ(d.rfind(c.code + ": " + api.url() + "/products/", 0), 0u) << d;
        EXPECT_NE(d.find(c.cause), std::string::npos) << d;
        EXPECT_NE(d.find("no last good copy"), std::string::npos) << d;
        // No failure may leave a copy behind. The next cases depend on this as well, since a
        // stored NOWDMX would turn their "no last good copy" into a served one.
        EXPECT_FALSE(fs::exists(cache() + "/" + c.code + ".TXT"));
        // The session goes on: the next product comes as ever.
        if (c.script.empty() || c.script.find("\"*\"") == std::string::npos) {
            EXPECT_NE(s.get("HWOEAX").find(crlf(product("HWOEAX.txt"))), std::string::npos);
        }
    }
}

TEST_F(NwsSource, ACodeTheServiceDoesNotHaveIsSaidInASysopsWords) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    // The code is read as a type of three letters and an office of three, so AFDXYZ is AFD from
    // XYZ, and both parts are named in the answer.
    const std::string answer = s.get("AFDXYZ");
    EXPECT_NE(answer.find("NO FORECAST IS AVAILABLE FOR AFDXYZ."), std::string::npos) << answer;
    EXPECT_NE(answer.find("has no product AFDXYZ: the service has no product of type AFD from office XYZ."),
              std::string::npos)
        << answer;
    // Comparing the whole vector also proves that this is the one line reported. It points the
    // sysop to the list of types that the office does have.
    EXPECT_EQ(s.diagnostics,
              std::vector<std::string>{"AFDXYZ: the service has no product AFDXYZ: type AFD from "
                                       "office XYZ; see " +
                                       api.url() + "/products/locations/XYZ/types"});
}

// The script's products are asked for side by side from the port's opening:
// twenty that the service answers each after half a second take a quarter of
// the time they would one after another, and the connections are kept.
TEST_F(NwsSource, TwentyProductsAreFetchedSideBySide) {
    FakeApi api{R"({"*": [{"generated": 2000}]})", {}, {"--delay", "0.5"}};
    ASSERT_TRUE(api.up());
    std::vector<std::string> codes;
    codes.reserve(20);
    // Gives ZFPA10 to ZFPA29, twenty different codes, so no product can be answered from another's
    // stored copy.
    for (int i = 0; i < 20; ++i) codes.push_back("ZFPA" + std::to_string(10 + i));
    // Passing the codes starts the fetches when the port opens, so they are already under way
    // while log_on() is still dialing.
    LiveSession s{api.url(), cache(), "", codes};
    s.log_on();
    // Asks in the script's order; each get() returns once its own product is there, whatever order
    // the fetches finished in.
    for (const std::string& code : codes)
        EXPECT_NE(s.get(code).find("HIGHS IN THE 70S"), std::string::npos) << code;
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    const auto log = api.logged();
    // Twenty products at two requests each, list and product.
    ASSERT_EQ(log.size(), 40u);
    double first = log[0].start, last = log[0].end, one_after_another = 0;
    std::set<int> ports;
    for (const Logged& l : log) {
        // The span from the earliest start to the latest end is the time all the fetches took
        // together; one_after_another adds up what each took by itself.
        first = std::min(first, l.start);
        last = std::max(last, l.end);
        one_after_another += l.end - l.start;
        ports.insert(l.port);
        // At most four under way at any moment.
        int under_way = 0;
        // Counts the requests whose time span holds the moment l started, l itself included.
        // Looking at starts is enough, because the number under way can rise at no other moment.
        // The end is exclusive, so a request that finishes just as l starts is not counted.
        for (const Logged& m : log) under_way += m.start <= l.start && l.start < m.end;
        EXPECT_LE(under_way, 4);
    }
    // 40 requests of at least 0.5 s make 20 s. This proves that the delay took effect, without
    // which the comparison below would mean little.
    EXPECT_GE(one_after_another, 20.0);
    // Four at a time would need 10 rounds of 0.5 s, 5 s or a quarter of the sum. The factor 0.4
    // allows about 8 s, room for a loaded machine but far below a run in sequence.
    EXPECT_LE(last - first, 0.4 * one_after_another) << "from " << first << " to " << last;
    // A new connection would normally show up as a new client port, so four ports for 40 requests
    // mean that the connections were reused.
    EXPECT_LE(ports.size(), 4u);   // each connection used again
}

TEST_F(NwsSource, OneProductThatHangsCostsItsOwnTimeAndNoOther) {
    FakeApi api{R"({"/products/types/NOW/locations/DMX": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    // The hanging product comes first in the script, so a program that fetched in order would hold
    // up the other two for the full 2 s.
    LiveSession s{api.url() + "?timeout=2", cache(), "", {"NOWDMX", "HWOEAX", "CWFLOX"}};
    s.log_on();
    const std::string hung = s.get("NOWDMX");
    EXPECT_NE(hung.find("has no product NOWDMX: timed out"), std::string::npos) << hung;
    EXPECT_NE(s.get("HWOEAX").find(crlf(product("HWOEAX.txt"))), std::string::npos);
    EXPECT_NE(s.get("CWFLOX").find(crlf(product("CWFLOX.txt"))), std::string::npos);
    // Both fetched while the first one hung, once each.
    const auto hang = api.logged("/products/types/NOW/locations/DMX");
    // One entry, so a fetch that ran out of time is not asked for again. It also makes the index 0
    // below valid.
    ASSERT_EQ(hang.size(), 1u);
    for (const char* path : {"/products/types/HWO/locations/EAX", "/products/types/CWF/locations/LOX"}) {
        const auto list = api.logged(path);
        ASSERT_EQ(list.size(), 1u) << path;
        // The hang lasts 2 s before the program gives up. A list answered within 1.5 s of its
        // start cannot have waited for that.
        EXPECT_LT(list[0].end, hang[0].start + 1.5) << path;
    }
    ASSERT_EQ(s.diagnostics.size(), 1u);
    // The two products that arrived add no line; the one diagnostic belongs to the code that hung.
    EXPECT_NE(s.diagnostics[0].find("NOWDMX: " + api.url()), std::string::npos) << s.diagnostics[0];
}

TEST_F(NwsSource, ASecondRunWithinTheMaxAgeAsksNothing) {
    FakeApi api{"", {}, {"--max-age", "60"}};
    ASSERT_TRUE(api.up());
    std::string first;
    {
        // The inner scope closes the first session before the second opens, so the second can know
        // the product from the cache folder alone.
        LiveSession s{api.url(), cache()};
        s.log_on();
        first = s.get("NOWDMX");
    }
    // Two requests, list and product, are the baseline: the same count after the second session
    // proves that it asked for nothing.
    ASSERT_EQ(api.requests().size(), 2u);
    LiveSession s{api.url(), cache()};
    s.log_on();
    const std::string again = s.get("NOWDMX");
    EXPECT_EQ(api.requests().size(), 2u);
    // Cuts both answers before the chatter, which differs between a fetched and a stored product,
    // and compares the echo and the text.
    EXPECT_EQ(again.substr(0, again.find("Stratovell")),
              first.substr(0, first.find("Stratovell")));   // no banner
    EXPECT_NE(again.find("the stored copy, still current"), std::string::npos) << again;
    EXPECT_TRUE(s.diagnostics.empty());
}

TEST_F(NwsSource, AnUnchangedProductIsNotDownloadedAgain) {
    // The three answers for the list serve the three runs in turn. The last one ignores the
    // condition in the request, so it comes whole even though nothing changed.
    FakeApi api{R"({"/products/types/NOW/locations/DMX": [{"file": true}, {"file": true},
                                                            {"file": true, "unconditional": true}]})"};
    ASSERT_TRUE(api.up());
    std::vector<std::string> answers;
    for (int run = 0; run < 3; ++run) {
        LiveSession s{api.url(), cache()};
        s.log_on();
        answers.push_back(s.get("NOWDMX"));
        EXPECT_TRUE(s.diagnostics.empty());
    }
    // Run 2 asks with If-Modified-Since and hears 304; run 3 hears the list
    // whole, whose newest is the stored one. Neither downloads the product.
    const auto log = api.logged();
    // Run 1 takes the list and the product, runs 2 and 3 the list alone: 2 + 1 + 1 = 4.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].path, "/products/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f");
    // The date sent is the issue time of the stored product, 2010-03-04T17:52:00+00:00, in the
    // form HTTP uses.
    EXPECT_EQ(log[2].if_modified_since, "Thu, 04 Mar 2010 17:52:00 GMT");
    EXPECT_EQ(log[3].path, "/products/types/NOW/locations/DMX");
    for (const std::string& a : answers) EXPECT_NE(a.find(crlf(product("NOWDMX.txt"))), std::string::npos);
}

TEST_F(NwsSource, AnOlderProductThanTheStoredOneIsNotTaken) {
    {
        FakeApi api;
        ASSERT_TRUE(api.up());
        LiveSession s{api.url(), cache()};
        s.log_on();
        s.get("NOWDMX");
    }
    // A stale edge of the service's CDN: the newest it lists is from the day before.
    FakeApi stale{
        R"({"/products/types/NOW/locations/DMX": [{"list": [["1a1a1a1a", "2010-03-03T17:52:00+00:00"]],
                                                              "unconditional": true}]})"};
    ASSERT_TRUE(stale.up());
    LiveSession s{stale.url(), cache()};
    s.log_on();
    const std::string answer = s.get("NOWDMX");
    // The product follows the echo directly, so a stored copy sent for this reason carries no
    // banner, unlike one sent after a failed fetch.
    EXPECT_EQ(answer.rfind(
                  "WXGET NOWDMX\r\n" + crlf(product("NOWDMX.txt")) + "Stratovell (tm) product NOWDMX: ", 0),
              0u)
        << answer;
    // The list's issue time is enough to decide, so the older product itself is not requested.
    EXPECT_EQ(stale.requests().size(), 1u);
    EXPECT_EQ(s.diagnostics,
              std::vector<std::string>{
                  "NOWDMX: the service answered with an older product (1a1a1a1a, issued "
                  "2010-03-03T17:52:00+00:00) than the stored copy (issued 2010-03-04T17:52:00+00:00); "
                  "sent the stored copy"});
    EXPECT_EQ(testing::read_file(cache() + "/NOWDMX.TXT"), product("NOWDMX.txt"));
}

// The service's rate limit holds every request to it, not only the one it
// answered: the other product's next request waits out the Retry-After too.
TEST_F(NwsSource, A429HoldsEveryRequestForItsRetryAfter) {
    // The 0.3 s delay keeps the HWO list under way while the 429 for NOW arrives. The request for
    // the HWO product comes after it and so falls into the hold.
    FakeApi api{
        R"({"/products/types/NOW/locations/DMX": [{"status": 429, "retry_after": "1"}, {"file": true}],
                    "/products/types/HWO/locations/EAX": [{"file": true, "delay": 0.3}]})"};
    ASSERT_TRUE(api.up());
    // Both codes are fetched from the opening; asked for one after the other they could not show
    // that one product's 429 holds up the other.
    LiveSession s{api.url(), cache(), "", {"NOWDMX", "HWOEAX"}};
    s.log_on();
    EXPECT_NE(s.get("NOWDMX").find(crlf(product("NOWDMX.txt"))), std::string::npos);
    EXPECT_NE(s.get("HWOEAX").find(crlf(product("HWOEAX.txt"))), std::string::npos);
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    const auto now_list = api.logged("/products/types/NOW/locations/DMX");
    const auto hwo_product = api.logged("/products/9d8c7b6a-5f4e-4d3c-9b2a-1f0e9d8c7b6a");
    ASSERT_EQ(now_list.size(), 2u);
    ASSERT_EQ(hwo_product.size(), 1u);
    // The 429 is the answer that ended first of the two, so this is the moment the program was
    // told to wait. Taking min and max keeps the check free of the order in the log.
    const double told = std::min(now_list[0].end, now_list[1].end);
    EXPECT_GE(std::max(now_list[0].start, now_list[1].start) - told, 0.95);
    // Without the shared hold this request would leave soon after the list's 0.3 s. The bound of
    // 0.95 allows for small timing differences around the full second.
    EXPECT_GE(hwo_product[0].start - told, 0.95);
}

TEST_F(NwsSource, AConnectionResetInTheBodyIsTriedAgain) {
    FakeApi api{R"({"/products/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f": [{"file": true, "reset": true},
                                                                    {"file": true}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    EXPECT_NE(s.get("NOWDMX").find(crlf(product("NOWDMX.txt"))), std::string::npos);
    // The list, the product that broke off, and the product again: the second try repeats the
    // failed request and not the list.
    EXPECT_EQ(api.requests().size(), 3u);
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
}

TEST_F(NwsSource, ARefusedConnectionIsTriedAgainThenApologisedFor) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port());
    LiveSession s{url, cache()};
    s.log_on();
    const std::string answer = s.get("NOWDMX");
    EXPECT_NE(answer.find("NO FORECAST IS AVAILABLE FOR NOWDMX."), std::string::npos);
    EXPECT_NE(answer.find("has no product NOWDMX: connection refused"), std::string::npos) << answer;
    // However many tries were made, the sysop gets one line for the product.
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_EQ(
        s.diagnostics[0].rfind("NOWDMX: " + url + "/products/types/NOW/locations/DMX: connection refused", 0),
        0u)
        << s.diagnostics[0];
}

TEST_F(NwsSource, AFailedFetchSendsTheLastGoodCopyWithTheBanner) {
    {
        FakeApi api;
        ASSERT_TRUE(api.up());
        LiveSession s{api.url(), cache()};
        s.log_on();
        // Stores the good copy that the second session has to fall back on.
        s.get("HWOEAX");
    }
    ASSERT_TRUE(fs::exists(cache() + "/HWOEAX.TXT"));
    FakeApi down{R"({"*": [{"status": 404}]})"};
    ASSERT_TRUE(down.up());
    LiveSession s{down.url(), cache()};
    s.log_on();
    // Asked for in small letters: the echo keeps them as typed, while the stored HWOEAX.TXT is
    // still found.
    const std::string answer = s.get("hwoeax");
    // The echo (12 characters) stays in the capture, so the writer's head
    // skip takes the product's first long line: the banner comes after it.
    const std::string text = crlf(product("HWOEAX.txt"));
    // The heading line is 18 characters and its CR LF 2 more, so head is the position just after
    // it, where the banner is expected.
    const std::size_t head = text.find("FLUS43 KEAX 091611\r\n") + 20;
    const std::string banner = "THE WEATHER SERVICE ANSWERED BADLY AT ";
    EXPECT_EQ(answer.rfind("WXGET hwoeax\r\n" + text.substr(0, head) + banner, 0), 0u)
        << answer.substr(0, 200);
    // The banner holds a time of day that the test cannot know, so its end is found by the next CR
    // LF; the 2 steps over that pair.
    const std::size_t after = answer.find("\r\n", answer.find(banner)) + 2;
    // With the banner line taken out, the rest of the product must follow byte for byte: nothing
    // lost or repeated at the place where it was put in.
    EXPECT_EQ(answer.substr(after, text.size() - head), text.substr(head));
    EXPECT_NE(answer.find(". THIS IS THE COPY ISSUED 1059 AM UTC TUE JUN 9 2015.\r\n"), std::string::npos);
    EXPECT_NE(answer.find("bytes, the stored copy (HTTP 404).\r\n"), std::string::npos) << answer;
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_NE(s.diagnostics[0].find("HTTP 404; sent the last good copy"), std::string::npos)
        << s.diagnostics[0];
    EXPECT_EQ(testing::read_file(cache() + "/HWOEAX.TXT"), product("HWOEAX.txt"));   // kept as it was
}

TEST_F(NwsSource, TheCacheFolderTakesRegularFilesOnly) {
    fs::create_directories(cache());
    const std::string secret = dir_ + "/secret";
    testing::write_file(secret, "A FILE THE CACHE MUST NOT READ OR WRITE\n");
    // Puts something other than a regular file where each of the three copies belongs. The link
    // leads to a file outside the cache whose text would show up if it were followed.
    ASSERT_EQ(::symlink(secret.c_str(), (cache() + "/NOWDMX.TXT").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so a program that opened it
    // without looking would hang here.
    ASSERT_EQ(::mkfifo((cache() + "/HWOEAX.TXT").c_str(), 0600), 0);
    fs::create_directory(cache() + "/CWFLOX.TXT");
    {
        FakeApi down{R"({"*": [{"status": 503}]})"};
        ASSERT_TRUE(down.up());
        // The limit of 1 s is shorter than the 2 s pause before another try, which keeps the three
        // failing fetches short.
        LiveSession s{down.url() + "?timeout=1", cache()};
        s.log_on();
        for (const char* code : {"NOWDMX", "HWOEAX", "CWFLOX"})
            EXPECT_NE(s.get(code).find("NO FORECAST IS AVAILABLE FOR"), std::string::npos) << code;
        // Each code gives two lines, first the entry that was ignored and then the failed fetch,
        // so the first kind stands at 0, 2 and 4.
        ASSERT_EQ(s.diagnostics.size(), 6u);
        EXPECT_EQ(s.diagnostics[0], "NOWDMX: " + cache() + "/NOWDMX.TXT is a symbolic link: ignored");
        EXPECT_EQ(s.diagnostics[2], "HWOEAX: " + cache() + "/HWOEAX.TXT is a FIFO, not a copy: ignored");
        EXPECT_EQ(s.diagnostics[4], "CWFLOX: " + cache() + "/CWFLOX.TXT is a folder, not a copy: ignored");
    }
    // Now the service answers, and storing the new copy is what meets the link.
    FakeApi api;
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    EXPECT_NE(s.get("NOWDMX").find(crlf(product("NOWDMX.txt"))), std::string::npos);
    EXPECT_FALSE(fs::is_symlink(cache() + "/NOWDMX.TXT"));   // the link replaced, not followed
    // The target still has its first text, so the new copy was not written through the link.
    EXPECT_EQ(testing::read_file(secret), "A FILE THE CACHE MUST NOT READ OR WRITE\n");
}

// ---- alerts ----------------------------------------------------------------------

TEST_F(NwsSource, TheActiveAlertsOfAZoneAndACounty) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    const std::string answer = s.get("ALERTS:IAZ049,IAC153");
    const auto log = api.logged();
    // Alerts take a single request: the answer holds the alerts themselves, with no list to go
    // through first. Both areas go into the one query.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/alerts/active?zone=IAZ049,IAC153");
    EXPECT_EQ(log[0].accept, "application/geo+json");
    // The echo is long enough for the head skip: the text starts at once.
    EXPECT_EQ(answer.rfind("WXGET ALERTS:IAZ049,IAC153\r\nWEATHER ALERTS FOR IAZ049, IAC153 AS OF ", 0), 0u)
        << answer.substr(0, 200);
    // Five current alerts, newest first; not the test message, not the flood
    // watch that ended in 2019.
    std::vector<std::size_t> at;
    for (const char* event : {"RED FLAG WARNING (SEVERITY SEVERE, URGENCY EXPECTED, CERTAINTY LIKELY)",
                              "AIR QUALITY ALERT (", "SPECIAL WEATHER STATEMENT (", "SMALL CRAFT ADVISORY ("})
        at.push_back(answer.find("\r\n" + std::string{event}));
    // Checked before the order, because npos is the largest value and a missing last heading would
    // still count as sorted.
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NE(at[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_EQ(answer.find("TEST MESSAGE"), std::string::npos);
    EXPECT_EQ(answer.find("FLOOD WATCH"), std::string::npos);
    std::size_t ends = 0;
    // Each alert closes with a $$ line. Moving on by one character and not by the whole match lets
    // two such lines in a row share the CR LF between them.
    for (auto p = answer.find("\r\n$$\r\n"); p != std::string::npos; p = answer.find("\r\n$$\r\n", p + 1))
        ++ends;
    // The headings searched for above are four, so this count is what proves that all five alerts
    // came.
    EXPECT_EQ(ends, 5u);
    EXPECT_NE(answer.find("\r\nRED FLAG WARNING REMAINS IN EFFECT UNTIL 7 PM CDT THIS EVENING"),
              std::string::npos);
    // The stored copy's name has dashes where the code has its colon and comma.
    EXPECT_TRUE(fs::exists(cache() + "/ALERTS-IAZ049-IAC153.TXT"));
    EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
}

TEST_F(NwsSource, NoActiveAlertsIsOneLine) {
    FakeApi api{R"({"/alerts/active?zone=ORZ004": [{"answer": "alerts/zone-empty-derived"}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    const std::string answer = s.get("ALERTS:ORZ004");
    // An empty list is a good answer: the heading says so in place of the alerts, and the chatter
    // that follows is that of a product, not the apology.
    EXPECT_EQ(answer.rfind("WXGET ALERTS:ORZ004\r\nNO ACTIVE WEATHER ALERTS FOR ORZ004 AS OF ", 0), 0u)
        << answer;
    EXPECT_NE(answer.find("\r\nStratovell (tm) product ALERTS:ORZ004:"), std::string::npos);
}

TEST_F(NwsSource, AStoredListOfAlertsLosesTheEndedOnes) {
    // A state's alerts, the recorded ones moved to this afternoon.
    const std::string moved = R"({"/alerts/active?area=AZ": [{"answer": "alerts/point-2024-phoenix",
                                                               "as_of": "2024-07-18T13:47:00-07:00"}]})";
    {
        // The first session stores the alerts, and its checks make sure that both are there before
        // one of them is made to end.
        FakeApi api{moved};
        ASSERT_TRUE(api.up());
        LiveSession s{api.url(), cache()};
        s.log_on();
        const std::string answer = s.get("ALERTS:AZ");
        EXPECT_NE(answer.find("\r\nEXCESSIVE HEAT WARNING ("), std::string::npos) << answer.substr(0, 300);
        EXPECT_NE(answer.find("\r\nAIR QUALITY ALERT ("), std::string::npos);
    }
    // Say the air quality alert ended an hour ago; then the service is down.
    const std::string meta_path = cache() + "/ALERTS-AZ.META";
    sim::CopyMeta meta = sim::read_meta_text(testing::read_file(meta_path)).value();
    // The stored data has one block per alert with its end time. The ASSERT protects the index 1
    // below.
    ASSERT_EQ(meta.blocks.size(), 2u);
    // Moves the end of the air quality alert into the past. The stored text is left alone, so the
    // second session can drop that alert by its end time and by nothing else.
    meta.blocks[1].until = std::time(nullptr) - 3600;
    testing::write_file(meta_path, sim::meta_text(meta));
    FakeApi down{R"({"*": [{"status": 500}]})"};
    ASSERT_TRUE(down.up());
    LiveSession s{down.url() + "?timeout=1", cache()};
    s.log_on();
    const std::string answer = s.get("ALERTS:AZ");
    EXPECT_EQ(answer.rfind("WXGET ALERTS:AZ\r\nTHE WEATHER SERVICE ANSWERED BADLY AT ", 0), 0u)
        << answer.substr(0, 300);
    EXPECT_NE(answer.find(". THE ALERTS BELOW WERE FETCHED AT "), std::string::npos);
    // The heading changes from AS OF to AS LAST FETCHED AT, so old alerts are not presented as the
    // present state.
    EXPECT_NE(answer.find("\r\nWEATHER ALERTS FOR AZ AS LAST FETCHED AT "), std::string::npos);
    EXPECT_NE(answer.find("\r\nEXCESSIVE HEAT WARNING ("), std::string::npos);
    EXPECT_EQ(answer.find("AIR QUALITY ALERT"), std::string::npos);
}

TEST_F(NwsSource, Utf8BecomesCodePage437) {
    const std::string item = "/products/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f";
    // 20°F, an e acute, an em dash (which code page 437 lacks) and a Greek mu.
    FakeApi api{R"({")" + item +
                R"(": [{"body": "{\"productText\": \"LOWS 20\u00b0F CAF\u00c9 \u2014 5 \u00b5M\\n\"}"}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    const std::string answer = s.get("NOWDMX");
    // The literal is split after \xF8 because a hex escape takes every hex digit that follows, and
    // the F of "F CAF" is one. The dash, which has no code, comes out as a question mark.
    EXPECT_NE(answer.find("\r\nLOWS 20\xF8"
                          "F CAF\x90 ? 5 \xE6M\r\n"),
              std::string::npos)
        << answer;
    // The copy is stored after the conversion, in code page 437, with LF ends where the line had
    // CR LF.
    EXPECT_EQ(testing::read_file(cache() + "/NOWDMX.TXT"),
              "LOWS 20\xF8"
              "F CAF\x90 ? 5 \xE6M\n");
}

TEST_F(NwsSource, HttpsWithTheTestsOwnCertificate) {
    const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate";
    FakeApi api{"", {cert, key}};
    ASSERT_TRUE(api.up());
    {
        LiveSession s{api.url("https") + "?cafile=" + cert, cache()};
        s.log_on();
        EXPECT_NE(s.get("NOWDMX").find(crlf(product("NOWDMX.txt"))), std::string::npos);
        EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    }
    // Without it the certificate is not trusted: no product, and the cause.
    LiveSession s{api.url("https"), dir_ + "/OTHER"};
    s.log_on();
    EXPECT_NE(s.get("NOWDMX").find("NO FORECAST IS AVAILABLE FOR NOWDMX."), std::string::npos);
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_NE(s.diagnostics[0].find("certificate"), std::string::npos) << s.diagnostics[0];
}

TEST_F(NwsSource, HangingUpDuringAFetchEndsItAtOnce) {
    FakeApi api{R"({"*": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    s.port->write_some("WXGET NOWDMX\r");
    // The echo shows that the command was taken, so the fetch is under way when the wait is
    // examined and the port closed.
    s.read_until("WXGET NOWDMX\r\n");
    // The wait sleeps on the fetch's descriptor; by the clock, only the end
    // of the program's time for fetching is due.
    WaitSource src = s.port->source();
    EXPECT_GE(src.fd, 0);
    // The program's time for fetching is 90 program seconds, 9 s at the factor 0.1; the bound of
    // 80 leaves room for what has already passed.
    EXPECT_GT(src.ready_at, s.clock.now() + 80);
    const auto t0 = Clock::now();
    s.port->close();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 2.0);   // not the 30 s of the fetch
    // Hanging up is the caller's choice and not a failure of the service, so no line is reported.
    EXPECT_TRUE(s.diagnostics.empty());
}

// ---- the dialer and the online session: keys are read during a fetch -------

TEST_F(NwsSource, EscDuringAFetchEndsTheProgramAsEver) {
    FakeApi api{R"({"*": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    RealClock clock{0.05};
    testing::ArrivalKeyboard keys{clock};
    testing::RecordingDisplay display;
    Console con{clock, keys, display};
    // The port is opened through a callback with the line rate, as the dialer asks for it, and not
    // in advance as in LiveSession.
    Serial serial{con, [&](long baud) { return open_sim_port(api.url(), clock, baud); }};
    DosPaths paths;
    std::string routine_name;
    Line session{con, serial, paths, routine_name};
    Modem modem{session, DialSettings{}};
    DialSettings& st = modem.settings;
    st.port_number = 1;
    st.line_rate = 9600;
    st.modem_init = "ATZ";
    st.dial_prefix = "ATDT";
    st.access_number = "555";
    st.attempts = 1;
    st.long_distance = "NONE";
    // The script is loaded by its bare name, so the working folder has to be the test's own. It is
    // put back after the run because the whole test process shares it.
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    testing::write_file(dir_ + "/W.CMD", "WXGET NOWDMX DMXNOW Des Moines\r\n");
    const ScriptEntries script = LoadScript(paths, "W.CMD");
    // ESC 60 program seconds (3 s) after the start: well into the fetch that
    // never ends, long before the fail-safe.
    keys.press(key::kEsc, 60);
    // Stays empty if nothing is thrown, so a run that ended without ESC fails the comparison
    // below.
    std::optional<EndingKind> ending;
    try {
        ASSERT_EQ(dial(modem), DialOutcome::Connected);
        // The end of the program arrives here as an exception that unwinds out of the session, and
        // the kind it carries is what the test is after.
        GetData(modem, script);
    } catch (const Ending& e) {
        ending = e.kind;
    }
    fs::current_path(old);
    EXPECT_EQ(ending, EndingKind::Escape);
    EXPECT_EQ(testing::trimmed(testing::screen_text(con.screen, 11, 20, 52)),
              "ESC Pressed! Program Shutting Down...");
    // ESC came at 60 program seconds; 120 are 6 s of real time at the factor 0.05, so the run did
    // not wait for the fetch to give up.
    EXPECT_LT(clock.now(), 120);
    // The key was taken from the keyboard, so the ending came from ESC and not from some other
    // cause.
    EXPECT_EQ(keys.pending(), 0u);
}

// ---- the real binary -----------------------------------------------------------

class NwsWholeRun : public NwsSource {
protected:
    testing::ProcessResult run(const std::string& device,
                               const std::string& script =
                                   "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
                                   "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n",
                               const char* time_scale = "0.02") {
        // The program reads both files from its working folder. The INI names this script as its
        // command file and ties the device to COM2, the port that its weather settings select.
        testing::write_file(dir_ + "/W.CMD", script);
        testing::write_file(dir_ + "/Q.INI",
                            "bbs name=The Weather Board\r\nbbs type=GAP\r\n"
                            "comport2 device=" +
                                device +
                                "\r\nnws contact=sysop@example.org\r\n"
                                "weather com port=2\r\nweather access number=555-0199\r\n"
                                "weather modem init=ATZ\r\nweather baud=9600\r\nweather dial prefix=ATDT\r\n"
                                "weather tries=2\r\nweather delay=3\r\nweather long distance=NONE\r\n"
                                "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
        // --exit-status: 0 only when the run ended normally with its bulletins.
        return testing::run_process(NIMBREL_BIN, {"--exit-status", "INI=Q.INI"}, dir_,
                                    {{"QUORVAX", ""},
                                     {"NIMBREL_TIME_SCALE", time_scale},
                                     {"NIMBREL_NWS_CONTACT", ""},
                                     {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt"}},
                                    120);
    }
};

TEST_F(NwsWholeRun, GivesTheBulletinsOfTheFolderSource) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    // The "sim:" prefix makes the device a simulator inside the program, with the rest as its
    // source; a plain path would be opened as a real device.
    auto r = run("sim:" + api.url());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(
            testing::matches_golden(std::string{"run/"} + name, testing::read_file(dir_ + "/" + name)))
            << name;
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
    // No cache folder is configured here, so the copies land in NIMBRL/CACHE under the folder the
    // program runs in.
    EXPECT_EQ(testing::read_file(dir_ + "/NIMBRL/CACHE/CWFLOX.TXT"), product("CWFLOX.txt"));
    EXPECT_EQ(testing::read_file(dir_ + "/NIMBRL/CACHE/CWFAFG.TXT"), product("CWFAFG.txt"));
    // Two requests a product, once a run: the hang-up opens the port again
    // and starts nothing.
    const auto requests = api.requests();
    EXPECT_EQ(requests.size(), 4u);
    for (const std::string& req : requests)
        EXPECT_NE(req.find("(sysop@example.org)"), std::string::npos) << req;
}

/// The lines of a bulletin (CR LF ends each).
std::vector<std::string> bulletin_lines(const std::string& path) {
    std::vector<std::string> out;
    const std::string text = testing::read_file(path);
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find("\r\n", at);
        // At the last line without a CR LF, end is npos and the count is large enough to take the
        // rest. A text that closes with CR LF gives no empty last entry: "a\r\nb\r\n" gives "a"
        // and "b".
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return out;
}

TEST_F(NwsWholeRun, AServiceDownServesTheLastGoodCopiesWithTheBannerInBothBulletins) {
    fs::create_directories(dir_ + "/NIMBRL/CACHE");
    // CWFLOX is stored without a .META file and HWOEAX with one, so the run has to serve a copy
    // whose issue time is not on record as well as one whose time is.
    testing::write_file(dir_ + "/NIMBRL/CACHE/CWFLOX.TXT", product("CWFLOX.txt"));
    testing::write_file(dir_ + "/NIMBRL/CACHE/HWOEAX.TXT", product("HWOEAX.txt"));
    testing::write_file(dir_ + "/NIMBRL/CACHE/HWOEAX.META",
                        "id=9d8c7b6a\nissued=2015-06-09T10:59:00+00:00\nfetched=0\n");
    FakeApi api{R"({"*": [{"status": 404}]})"};
    ASSERT_TRUE(api.up());
    // A short echo ("WXGET CWFLOX", kept in the capture) and a long one
    // ("WXFETCH HWOEAX", which the head skip takes).
    auto r = run("sim:" + api.url(),
                 "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
                 "WXFETCH HWOEAX EAXHWO Kansas City Hazardous Weather Outlook\r\n"
                 "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n");
    EXPECT_EQ(r.exit_code, 0);
    for (const char* base : {"LOXCWF", "EAXHWO"}) {
        SCOPED_TRACE(base);
        const auto asc = bulletin_lines(dir_ + "/" + base + ".ASC");
        const auto ans = bulletin_lines(dir_ + "/" + base + ".ANS");
        // The banner is a body line of both, after the title and before the
        // product's own lines, formatted like them.
        auto banner = std::find_if(asc.begin(), asc.end(), [](const std::string& l) {
            return l.starts_with("the weather service answered badly at ");
        });
        ASSERT_NE(banner, asc.end());
        EXPECT_NE(banner->find(". This is the copy "), std::string::npos) << *banner;
        // Together the bounds allow index 6, 7 or 8: below the bulletin's head, above the
        // product's own text.
        EXPECT_GT(banner - asc.begin(), 5);   // the header and the title come first
        EXPECT_LT(banner - asc.begin(), 9);
        EXPECT_NE(
            std::find_if(ans.begin(), ans.end(), [&](const std::string& l) { return l.ends_with(*banner); }),
            ans.end());
    }
    // The time comes from the .META file written above: 10:59 UTC on 2015-06-09.
    EXPECT_NE(testing::read_file(dir_ + "/EAXHWO.ASC")
                  .find(". This is the copy issued 1059 am utc tue jun 9 2015. "),
              std::string::npos);
    // The product follows the banner whole, as without it.
    const std::string golden = testing::read_file(testing::source_path("tests/golden/run/LOXCWF.ASC"));
    std::string without;
    for (const std::string& l : bulletin_lines(dir_ + "/LOXCWF.ASC"))
        if (!l.starts_with("the weather service answered badly at ")) without += l + "\r\n";
    // With the banner line removed the bulletin has to match the golden file of a normal run
    // exactly.
    EXPECT_EQ(without, golden);
    // The apology, as for a code without a file (its first line is the
    // bulletin's head, which the writer skips).
    EXPECT_NE(testing::read_file(dir_ + "/AFGCWF.ASC")
                  .find("\r\nplease check the product code and try again. \r\n"),
              std::string::npos)
        << testing::read_file(dir_ + "/AFGCWF.ASC");
    // One line per failure, after the run.
    EXPECT_NE(r.err.find("nimbrel: CWFLOX: " + api.url() +
                         "/products/types/CWF/locations/LOX: HTTP 404; sent the "
                         "last good copy\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("nimbrel: CWFAFG: " + api.url() +
                         "/products/types/CWF/locations/AFG: HTTP 404; no last "
                         "good copy\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
}

TEST_F(NwsWholeRun, AServiceThatNeverAnswersCannotRunTheFailsafeOut) {
    FakeApi api{R"({"*": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    const auto t0 = Clock::now();
    auto r = run("sim:" + api.url());
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // Half the online fail-safe (1.8 s at this scale) for fetching, then the
    // apologies: a normal end, well before any product's own 30 s.
    EXPECT_EQ(r.exit_code, 0);
    // Real seconds. A single product waiting out its own 30 s would already break this bound.
    EXPECT_LT(took, 25);
    EXPECT_NE(testing::read_file(dir_ + "/LOXCWF.ASC").find("please check the product code"),
              std::string::npos);
    // The cause is the program's shared time running out, not the time limit of the single fetch.
    EXPECT_NE(r.err.find("nimbrel: CWFLOX: " + api.url() + "/products/types/CWF/locations/LOX: " +
                         std::string{sim::kOutOfTime} + "; no last good copy\n"),
              std::string::npos)
        << r.err;
}

TEST_F(NwsWholeRun, ALargeBoardsScriptFitsTheFailsafeAtTheDefaultRate) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // 3 MB through the capture on the scaled clock: the sanitizers' own
    // work would take the program's time.
    GTEST_SKIP() << "the sanitizers' own work is no measure of the program's";
#endif
    // 200 products of 15 KB: 3 MB at the default 1,000,000 bit/s.
    FakeApi api{R"({"*": [{"generated": 15360}]})"};
    ASSERT_TRUE(api.up());
    std::string script;
    for (int i = 0; i < 200; ++i) {
        // The numbers run from 100 to 299, always three digits, so codes and file names keep one
        // length and the check below can rebuild the names.
        const std::string n = std::to_string(100 + i);
        script += "WXGET ZFPA" + n + " OUT" + n + " Zone Forecast " + n + "\r\n";
    }
    auto r = run("sim:" + api.url(), script, "0.1");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (int i = 0; i < 200; ++i) {
        const std::string asc = dir_ + "/OUT" + std::to_string(100 + i) + ".ASC";
        ASSERT_TRUE(fs::exists(asc)) << asc;
        EXPECT_GT(fs::file_size(asc), 15000u) << asc;
    }
}

TEST_F(NwsWholeRun, WaitingOnTheNetworkTheRunUsesUnderOnePercentOfACpu) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own work is no measure of the program's";
#endif
    // Each request answered after 3 s: the run waits about 6 s for its product.
    FakeApi api{"", {}, {"--delay", "3"}};
    ASSERT_TRUE(api.up());
    const auto t0 = Clock::now();
    // At the factor 0.1 the time for fetching is 9 real seconds, enough for the 6 s needed; the
    // default of 0.02 would leave 1.8 s and end the fetch early.
    auto r = run("sim:" + api.url(), "WXGET NOWDMX DMXNOW Des Moines Short Term Forecast\r\n", "0.1");
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // Makes sure that the run really waited, since a quick failure would make the share of CPU
    // below meaningless.
    EXPECT_GT(took, 6);
    // For a run of 7 s the limit is 0.07 s of CPU, start-up and bulletin included, so waiting in a
    // loop that polls would exceed it.
    EXPECT_LT(r.cpu_seconds / took, 0.01) << r.cpu_seconds << " s of CPU in " << took << " s";
}

TEST_F(NwsWholeRun, ACodeTheServiceDoesNotHaveIsSaidOnStderr) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    auto r = run("sim:" + api.url(), "WXGET AFDXYZ XYZAFD Nowhere Forecast Discussion\r\n");
    EXPECT_EQ(r.exit_code, 0);
    // The same sentence that the session reports inside the process, with the program's name
    // before it. The comparison is exact, so nothing else may be printed.
    EXPECT_EQ(r.err, "nimbrel: AFDXYZ: the service has no product AFDXYZ: type AFD from office XYZ; see " +
                         api.url() + "/products/locations/XYZ/types\n");
}

TEST_F(NwsWholeRun, TheAlertsReachTheBulletinsWhole) {
    FakeApi api{R"({"/alerts/active?area=AZ": [{"answer": "alerts/point-2024-phoenix",
                                                "as_of": "2024-07-18T13:47:00-07:00"}]})"};
    ASSERT_TRUE(api.up());
    // A long echo, and one too short for the head skip to take.
    auto r = run("sim:" + api.url(),
                 "WXGET ALERTS:IAZ049,IAC153 IAALERT Iowa Alerts\r\n"
                 "GO ALERTS:AZ AZALERT Arizona Alerts\r\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::string iowa = testing::read_file(dir_ + "/IAALERT.ASC");
    EXPECT_NE(iowa.find("\r\nweather alerts for iaz049, iac153 as of "), std::string::npos)
        << iowa.substr(0, 600);
    // The closing space before CR LF and the small letters are the bulletin writer's work; the
    // texts are otherwise the headings that the session test looks for.
    for (const char* line :
         {"\r\nred flag warning (severity severe, urgency expected, certainty likely) \r\n",
          "\r\nsmall craft advisory (severity minor, urgency expected, certainty likely) \r\n"})
        EXPECT_NE(iowa.find(line), std::string::npos) << line;
    const std::string arizona = testing::read_file(dir_ + "/AZALERT.ASC");
    EXPECT_NE(arizona.find("\r\nweather alerts for az as of "), std::string::npos) << arizona.substr(0, 600);
    EXPECT_EQ(arizona.find("active weather alerts from the national weather service"), std::string::npos);
    EXPECT_NE(arizona.find("\r\nexcessive heat warning (severity severe"), std::string::npos);
    EXPECT_NE(arizona.find("\r\nfor maricopa, az \r\n"), std::string::npos);
}

TEST_F(NwsWholeRun, NimbrelSimServesAUrlSourceOnAPty) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    // Runs the simulator as a separate process at the same time scale that run() uses by default,
    // so both sides of the line keep the same pace.
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {api.url()}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    // The first line printed is the device to open. An ASSERT, because the run below has nothing
    // to talk to without it.
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    // A plain device path without the "sim:" prefix: the program treats it as a real port, and the
    // fetching is done by the other process.
    auto r = run(pty);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"LOXCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(
            testing::matches_golden(std::string{"run/"} + name, testing::read_file(dir_ + "/" + name)))
            << name;
}

}   // namespace
}   // namespace nimbrel
