// One code's fetch as the fetcher drives it, answer by answer, without a
// server: which requests it makes, how it keeps and trusts its stored copy,
// the service's rules for waiting and trying again, and the text it ends
// with. (tests/program/nws_test.cpp runs the same against a local server.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/fetcher.h"
#include "sim/product_fetch.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {
namespace {

namespace fs = std::filesystem;
using sim::FetchAnswer;
using sim::HttpResponse;
using Next = sim::ProductFetch::Next;
using Kind = FetchAnswer::Kind;

// The wall-clock time the tests give the fetch. The expected banners print it as 430 PM UTC MON
// JAN 4 2027, and the Retry-After date in the waiting test is set against it, so changing it means
// changing those texts too.
constexpr long long kNow = 1799080200;   // 2027-01-04T16:30:00Z
constexpr const char* kRoot = "http://api.test";
const std::string kOkxList = "tests/data/nws/api/products/types/AFD/locations/OKX.json";
const std::string kOkxProduct = "tests/data/nws/api/products/5d9c898c-19da-4960-8685-8621135a901a.json";
constexpr const char* kOkxId = "5d9c898c-19da-4960-8685-8621135a901a";
constexpr const char* kOkxIssued = "2024-08-20T19:57:00+00:00";

// The default type is the one the product requests name in their Accept header. The alerts tests
// pass their own.
HttpResponse answer(std::string body, const char* type = "application/ld+json") {
    HttpResponse r;
    r.status = 200;
    r.body = std::move(body);
    r.content_type = type;
    return r;
}
HttpResponse status(long code) {
    HttpResponse r;
    r.status = code;
    r.content_type = "application/problem+json";
    return r;
}
// A request that failed before a usable answer came: the failure kind and its text are set, while
// status, body and type keep their defaults.
HttpResponse broken(HttpResponse::Failure failure, const char* error) {
    HttpResponse r;
    r.failure = failure;
    r.error = error;
    return r;
}
std::string recorded(const std::string& path) { return read_file(source_path(path)); }

class NwsFetch : public ::testing::Test {
protected:
    // The time zone is pinned before any time is put into words, and tzset() makes the C library
    // take up the new value. Without it the banners would follow the zone of the machine, and the
    // expected "PM UTC" texts would not match.
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        dir_ = make_temp_dir("fetch");
        source_.root = kRoot;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces the fetch but keeps dir_ and source_, so a second start() in one test acts like the
    // program's next run: it finds whatever the one before left stored. The fetch may already be
    // done when this returns.
    void start(const std::string& code) {
        fetch_ = std::make_unique<sim::ProductFetch>(source_, dir_, code);
        fetch_->start(kNow);
    }
    sim::HttpRequest request() { return fetch_->request(now_); }
    // Two clocks go in. now_ is the steady one, against which wait() measures the next try; kNow
    // is the wall clock, used for stored times and banners. now_ stays put during a test, so a
    // pause of 2 s reads as 2 however often give() is called.
    Next give(const HttpResponse& r) { return fetch_->take(r, now_, kNow); }
    /// Seconds from now to the fetch's next try.
    double wait() const { return std::chrono::duration<double>(fetch_->retry_at() - now_).count(); }
    // write_last_good() returns an empty string on success. The ASSERT leaves only this helper
    // when it fails, not the test that called it.
    void store(const std::string& name, const std::string& text, const sim::CopyMeta& meta) {
        ASSERT_EQ(sim::write_last_good(dir_, name, text, meta), "");
    }
    // Describes the same product that the recorded OKX list names as its newest. fresh_until is
    // left at its default; a test that needs a certain freshness sets it itself.
    sim::CopyMeta okx_meta() const {
        sim::CopyMeta m;
        m.id = kOkxId;
        m.issued = kOkxIssued;
        m.last_modified = "Tue, 20 Aug 2024 19:57:00 GMT";
        m.fetched = kNow - 3600;
        return m;
    }
    // Must keep at least one line of 13 or more characters, or the fetch ignores the copy. The
    // FXUS61 line has 18.
    std::string stored_text() const { return "\n000\nFXUS61 KOKX 201957\nAFDOKX\nTHE STORED DISCUSSION\n"; }
    /// The list, then the product: the fetch's answer.
    FetchAnswer through_product(const HttpResponse& product) {
        // A copy already stored for AFDOKX must be older than the list's newest product. With the
        // same product stored, the list alone would end the fetch and the Next::Now below would
        // fail.
        start("AFDOKX");
        EXPECT_EQ(give(answer(recorded(kOkxList))), Next::Now);
        EXPECT_EQ(request().url, std::string{kRoot} + "/products/" + kOkxId);
        EXPECT_EQ(give(product), Next::Done);
        return fetch_->take_answer();
    }

    std::string dir_;
    // Read by start(), so a test that changes a setting such as time_limit must do it before
    // starting the fetch.
    sim::nws::Source source_;
    sim::ProductFetch::Time now_ = std::chrono::steady_clock::now();
    // Null until start() has run; request(), give() and wait() all need it.
    std::unique_ptr<sim::ProductFetch> fetch_;
};

TEST_F(NwsFetch, AProductFetchedIsKeptWithWhatIdentifiesIt) {
    // The mixed case is deliberate: the request's URL and the name of the stored copy both come
    // out in capitals.
    start("afdOKX");
    const sim::HttpRequest list = request();
    EXPECT_EQ(list.url, std::string{kRoot} + "/products/types/AFD/locations/OKX");
    EXPECT_EQ(list.headers, std::vector<std::string>{
                                "Accept: application/ld+json"});   // nothing stored: no If-Modified-Since
    HttpResponse r = answer(recorded(kOkxList));
    r.last_modified = "Tue, 20 Aug 2024 19:57:00 GMT";
    // s-maxage must not count. max-age 60 less age 15 gives the 45 s checked at the end; taking
    // s-maxage would give 105.
    r.cache_control = "public, max-age=60, s-maxage=120";
    r.age = "15";
    ASSERT_EQ(give(r), Next::Now);
    ASSERT_EQ(give(answer(recorded(kOkxProduct))), Next::Done);
    const FetchAnswer a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::Fresh);
    EXPECT_TRUE(a.text.starts_with("\n000\nFXUS61 KOKX 201957\nAFDOKX\n")) << a.text.substr(0, 80);
    EXPECT_TRUE(a.banner.empty());
    EXPECT_TRUE(a.notes.empty());
    const sim::StoredCopy copy = sim::read_last_good(dir_, "AFDOKX");
    EXPECT_EQ(copy.text.value_or(""), a.text);
    ASSERT_TRUE(copy.meta);
    EXPECT_EQ(copy.meta->id, kOkxId);
    EXPECT_EQ(copy.meta->issued, kOkxIssued);
    // Only the list's answer carried a Last-Modified, so this value is the list's. It is what the
    // next run sends back as If-Modified-Since, again for the list.
    EXPECT_EQ(copy.meta->last_modified, "Tue, 20 Aug 2024 19:57:00 GMT");
    EXPECT_EQ(copy.meta->fetched, kNow);
    EXPECT_EQ(copy.meta->fresh_until, kNow + 45);   // max-age less the answer's age
}

TEST_F(NwsFetch, AStoredCopyStillCurrentIsSentWithoutItsBanner) {
    struct Case {
        const char* name;
        long long fresh_until;
        HttpResponse list;
        std::size_t requests;   // 0: none at all
        const char* note;       // in the one diagnostic line; nullptr: none
    };
    HttpResponse not_modified = status(304);
    not_modified.cache_control = "max-age=30";
    // Issued at 17:48, two hours and nine minutes before the stored copy's 19:57. It is the issue
    // time that makes it older, whatever its id.
    HttpResponse older =
        answer(R"({"@graph": [{"id": "older", "issuanceTime": "2024-08-20T17:48:00+00:00"}]})");
    // fresh_until decides whether anything is asked: kNow + 30 lies ahead, so the copy is sent
    // unasked, while 0 and kNow - 1 have passed and lead to one request for the list. None of
    // these cases goes on to fetch the product.
    const Case cases[] = {
        {"within the max-age", kNow + 30, {}, 0, nullptr},
        {"not modified", 0, not_modified, 1, nullptr},
        {"the same product", kNow - 1, answer(recorded(kOkxList)), 1, nullptr},
        // A stale edge of the CDN answers with a list whose newest is older.
        {"an older one", 0, older, 1,
         "AFDOKX: the service answered with an older product (older, issued 2024-08-20T17:48:00+00:00) than "
         "the "
         "stored copy (issued 2024-08-20T19:57:00+00:00); sent the stored copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CopyMeta meta = okx_meta();
        meta.fresh_until = c.fresh_until;
        // Written anew for each case, so that what the case before did to the stored metadata does
        // not carry over.
        store("AFDOKX", stored_text(), meta);
        start("AFDOKX");
        if (c.requests == 1) {
            ASSERT_FALSE(fetch_->done());
            EXPECT_EQ(request().headers,
                      (std::vector<std::string>{"Accept: application/ld+json",
                                                "If-Modified-Since: Tue, 20 Aug 2024 19:57:00 GMT"}));
            EXPECT_EQ(give(c.list), Next::Done);
        }
        ASSERT_TRUE(fetch_->done());
        const FetchAnswer a = fetch_->take_answer();
        // Current means the stored text is as good as a new one, hence no banner. Kind::Stored is
        // the other use of the same copy, after a failed fetch, and comes with a banner.
        EXPECT_EQ(a.kind, Kind::Current);
        EXPECT_EQ(a.text, stored_text());
        EXPECT_TRUE(a.banner.empty());
        if (c.note) {
            EXPECT_EQ(a.notes, std::vector<std::string>{c.note});
        } else {
            // The streamed part is evaluated only when the check fails, and then notes has at
            // least one entry, so the index holds.
            EXPECT_TRUE(a.notes.empty()) << a.notes[0];
        }
    }
    // A 304 gives the copy the new max-age: the next run asks nothing.
    const auto meta = sim::read_last_good(dir_, "AFDOKX").meta;
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->id, kOkxId);
}

TEST_F(NwsFetch, AProductTextTheWriterCannotUseIsAFailedFetch) {
    sim::CopyMeta before = okx_meta();   // the issue before the list's newest
    before.id = "07330a8f-cd88-4337-902e-24f91ad7371c";
    before.issued = "2024-08-20T17:48:00+00:00";
    store("AFDOKX", stored_text(), before);
    struct Case {
        const char* json;
        const char* note;
    };
    // The raw strings keep \n as two characters, which the JSON reader turns into line ends.
    // "SHORT LINES" has 11 characters, so no line of that text reaches the 13 needed.
    for (const Case& c : {Case{R"({"productText": ""})", "an empty product text; sent the last good copy"},
                          Case{R"({"productText": "\n000\nSHORT LINES\n"})",
                               "without a line of 13 or more characters; sent the last good copy"}}) {
        SCOPED_TRACE(c.json);
        // Both rounds use the one copy stored above. The second finds it only because the first,
        // failing, left it in place.
        const FetchAnswer a = through_product(answer(c.json));
        EXPECT_EQ(a.kind, Kind::Stored);
        EXPECT_EQ(a.text, stored_text());
        EXPECT_EQ(a.banner,
                  "THE WEATHER SERVICE ANSWERED BADLY AT 430 PM UTC MON JAN 4 2027. THIS IS THE COPY "
                  "ISSUED 548 PM UTC TUE AUG 20 2024.");
        ASSERT_EQ(a.notes.size(), 1u);
        EXPECT_NE(a.notes[0].find(c.note), std::string::npos) << a.notes[0];
        EXPECT_EQ(sim::read_last_good(dir_, "AFDOKX").text.value_or(""), stored_text());   // not replaced
    }
}

TEST_F(NwsFetch, WaitsAsTheServiceAsksAfterA429OrA403) {
    start("AFDOKX");
    request();
    HttpResponse slow_down = status(429);
    slow_down.retry_after = "3";
    // Blocked is not counted like a fault: four blocks in a row are waited out here, where a third
    // fault would end the fetch.
    EXPECT_EQ(give(slow_down), Next::Blocked);
    EXPECT_NEAR(wait(), 3, 0.01);
    EXPECT_EQ(give(status(429)), Next::Blocked);   // without Retry-After: 5 s
    EXPECT_NEAR(wait(), 5, 0.01);
    // The 403 comes with an HTML page, yet it is treated as a block. The status counts before the
    // content type; the same type with status 200 is refused as not the service's answer.
    HttpResponse block = answer("<html>Access Denied</html>", "text/html");
    block.status = 403;
    EXPECT_EQ(give(block), Next::Blocked);
    EXPECT_NEAR(wait(), 5, 0.01);
    HttpResponse until = status(429);
    until.date = "Mon, 04 Jan 2027 16:30:00 GMT";
    // Retry-After as a date: 16:30:07 less the answer's own 16:30:00 is 7 s. The Date header
    // equals kNow, so reckoning from either gives the same wait.
    until.retry_after = "Mon, 04 Jan 2027 16:30:07 GMT";
    EXPECT_EQ(give(until), Next::Blocked);
    EXPECT_NEAR(wait(), 7, 0.01);
    // A wait past the code's 30 s ends it.
    HttpResponse later = status(429);
    later.retry_after = "120";
    EXPECT_EQ(give(later), Next::Done);
    const FetchAnswer a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::None);
    EXPECT_EQ(a.cause, "HTTP 429, asked to wait 120 s, longer than the time left");
}

TEST_F(NwsFetch, FaultsOnTheWayAreTriedAgainTwiceTwoSecondsApart) {
    for (const HttpResponse& r :
         {broken(HttpResponse::Failure::Interrupted, "Connection reset by peer"),
          broken(HttpResponse::Failure::Timeout, "Operation timed out"),
          broken(HttpResponse::Failure::Refused, "Connection refused"), status(503)}) {
        SCOPED_TRACE(r.error + std::to_string(r.status));
        // A new fetch for each fault, so the count of tries begins again: the first two faults
        // give Later, the third gives Done.
        start("AFDOKX");
        request();
        EXPECT_EQ(give(r), Next::Later);
        EXPECT_NEAR(wait(), 2, 0.01);
        EXPECT_EQ(give(r), Next::Later);
        EXPECT_EQ(give(r), Next::Done);
        EXPECT_EQ(fetch_->take_answer().kind, Kind::None);
    }
    // A certificate that is not trusted is final.
    start("AFDOKX");
    request();
    // The kind of failure decides: Network ends the fetch at the first answer, where Refused,
    // Timeout and Interrupted are tried again.
    EXPECT_EQ(give(broken(HttpResponse::Failure::Network, "SSL certificate problem")), Next::Done);
    // Without time for the pause, the fault is said with that.
    source_.time_limit = 1;
    start("AFDOKX");
    request();
    // A limit of 1 s cannot hold the 2 s pause, so the first 500 is already the last, and the
    // cause says so after the status.
    EXPECT_EQ(give(status(500)), Next::Done);
    EXPECT_EQ(fetch_->take_answer().cause, "HTTP 500, out of time to try again");
}

TEST_F(NwsFetch, WhatIsNotTheServicesAnswer) {
    struct Case {
        HttpResponse list;
        const char* cause;
    };
    // Each is final at the first answer. A page of HTML is refused by its type, which the cause
    // quotes. 65 open brackets are one more than the 64 levels allowed. February 31 does not
    // exist, so the list's one entry is dropped and nothing usable remains. A 404 is not tried
    // again, unlike a 500 or 503.
    const Case cases[] = {
        {answer("<html><body>Welcome to the hotel's network</body></html>", "text/html; charset=utf-8"),
         "not the service's answer (text/html; charset=utf-8)"},
        {answer(std::string(65, '[') + std::string(65, ']')), "malformed JSON (nested deeper than 64)"},
        {answer("{\"@graph\": [{\"id\": \"x\", \"issuanceTime\": \"2027-02-31T00:00:00+00:00\"}]}"),
         "a list without a usable product"},
        {status(404), "HTTP 404"},
    };
    for (const Case& c : cases) {
        start("AFDOKX");
        request();
        EXPECT_EQ(give(c.list), Next::Done);
        const FetchAnswer a = fetch_->take_answer();
        EXPECT_EQ(a.kind, Kind::None);
        EXPECT_EQ(a.cause, c.cause);
        // The diagnostic line is put together from the code, the URL asked, the cause and what was
        // sent instead. Nothing is stored in this test, hence its ending.
        EXPECT_EQ(a.notes, std::vector<std::string>{"AFDOKX: " + std::string{kRoot} +
                                                    "/products/types/AFD/locations/OKX: " + c.cause +
                                                    "; no last good copy"});
    }
}

TEST_F(NwsFetch, ACodeTheServiceDoesNotHaveIsSaidInASysopsWords) {
    start("AFDXYZ");
    request();
    EXPECT_EQ(give(answer(recorded("tests/data/nws/api/products/types/AFD/locations/XYZ.json"))), Next::Done);
    const FetchAnswer a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::None);
    // The note is a full line for the sysop, with the code and where to look up the office's
    // types. The cause below is the shorter form without either.
    EXPECT_EQ(a.notes,
              std::vector<std::string>{"AFDXYZ: the service has no product AFDXYZ: type AFD from office "
                                       "XYZ; see http://api.test/products/locations/XYZ/types"});
    EXPECT_EQ(a.cause, "the service has no product of type AFD from office XYZ");
}

TEST_F(NwsFetch, CodesThatAreNoneAskNothing) {
    // A type without an office, a slash inside the code, an area that has neither the form of
    // AZZ537 nor that of AZ, and an alerts code with no area. Each is done straight after start(),
    // before any request.
    for (const char* code : {"ZFP", "ZFP/LOX", "ALERTS:IAX049", "ALERTS:"}) {
        start(code);
        ASSERT_TRUE(fetch_->done()) << code;
        const FetchAnswer a = fetch_->take_answer();
        EXPECT_EQ(a.kind, Kind::None);
        EXPECT_NE(a.cause.find(std::string{code}.starts_with("ALERTS") ? "not an alerts code"
                                                                       : "not a product code"),
                  std::string::npos)
            << a.cause;
    }
}

TEST_F(NwsFetch, TheBannerSaysWhyAndHowOldTheCopyIs) {
    store("AFDOKX", stored_text(), okx_meta());
    start("AFDOKX");
    request();
    give(broken(HttpResponse::Failure::Refused, "Connection refused"));
    // Ends the fetch during its pause, before it has come to Done by itself. The answer is then
    // made from the stored copy, and its cause is the text given here, not the refused connection.
    fetch_->abandon(std::string{sim::kOutOfTime}, kNow);
    FetchAnswer a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::Stored);
    // 757 PM is the copy's issue time, 19:57. The time it was fetched, an hour before kNow, does
    // not appear.
    EXPECT_EQ(a.banner,
              "THE WEATHER SERVICE COULD NOT BE REACHED AT 430 PM UTC MON JAN 4 2027. THIS IS THE COPY "
              "ISSUED 757 PM UTC TUE AUG 20 2024.");
    EXPECT_EQ(a.cause, sim::kOutOfTime);
    // An answer too large to be the service's came, badly.
    start("AFDOKX");
    request();
    give(broken(HttpResponse::Failure::TooLarge, "the answer is larger than 24 MB"));
    EXPECT_TRUE(fetch_->take_answer().banner.starts_with("THE WEATHER SERVICE ANSWERED BADLY AT "));
    // A copy from an earlier version has no issue time: its file's time.
    write_file(dir_ + "/HWOEAX.TXT", "HAZARDOUS WEATHER OUTLOOK\n");
    // write_file() stores the text without metadata, so the file's time must stand in. It is set
    // 400 days before the machine's real clock, not kNow, which is why the banner is checked only
    // up to the word STORED.
    fs::last_write_time(dir_ + "/HWOEAX.TXT",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    start("HWOEAX");
    request();
    give(status(500));
    give(status(500));
    // The third fault uses up the tries and ends the fetch; the answer can be taken only after it.
    give(status(500));
    a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::Stored);
    EXPECT_TRUE(a.banner.starts_with("THE WEATHER SERVICE COULD NOT BE REACHED AT ") ||
                a.banner.starts_with("THE WEATHER SERVICE ANSWERED BADLY AT "))
        << a.banner;
    EXPECT_NE(a.banner.find(". THIS IS THE COPY STORED "), std::string::npos) << a.banner;
    // A stored copy the writer could not use is none.
    write_file(dir_ + "/NOWDMX.TXT", "\n");
    start("NOWDMX");
    request();
    give(status(404));
    a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::None);
    // One note for the copy that was ignored, which comes first, and one for the failed fetch.
    ASSERT_EQ(a.notes.size(), 2u);
    EXPECT_EQ(a.notes[0], "NOWDMX: the stored copy has no line of 13 or more characters: ignored");
}

TEST_F(NwsFetch, NothingFromTheServerReachesStderrWithAControlByte) {
    start("AFDOKX");
    request();
    give(
        broken(HttpResponse::Failure::Network, "SSL: certificate subject name 'evil\x1b[2J' does not match"));
    const FetchAnswer a = fetch_->take_answer();
    ASSERT_EQ(a.notes.size(), 1u);
    // The escape byte comes out as the four characters \x1B, so a terminal showing the line prints
    // it instead of acting on it. The printable rest is kept as it was.
    EXPECT_NE(a.notes[0].find("'evil\\x1B[2J'"), std::string::npos) << a.notes[0];
}

TEST_F(NwsFetch, AlertsForZonesAndStatesAsOneText) {
    start("ALERTS:AZZ537,AZ");
    sim::HttpRequest r = request();
    // Each area in the code has its own request, in the order given: a zone goes in as zone=, a
    // state as area=. The fetch is done after the last one.
    EXPECT_EQ(r.url, std::string{kRoot} + "/alerts/active?zone=AZZ537");
    EXPECT_EQ(r.headers, std::vector<std::string>{"Accept: application/geo+json"});
    const std::string phoenix = recorded("tests/data/nws/api/alerts/point-2024-phoenix.json");
    // The recorded alerts have ended long ago; seen from their own day, two
    // are active (the zone's answer and the state's give the same two).
    const long long then = sim::nws::read_time("2024-07-18T13:47:00-07:00")->seconds;
    // take() is called directly because give() would pass kNow, when the recorded alerts are long
    // over. 13:47 at seven hours behind UTC is 20:47, the 847 PM in the heading.
    ASSERT_EQ(fetch_->take(answer(phoenix, "application/geo+json"), now_, then), Next::Now);
    EXPECT_EQ(request().url, std::string{kRoot} + "/alerts/active?area=AZ");
    ASSERT_EQ(fetch_->take(answer(phoenix, "application/geo+json"), now_, then), Next::Done);
    FetchAnswer a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::Fresh);
    EXPECT_TRUE(a.composed);
    EXPECT_TRUE(a.text.starts_with("WEATHER ALERTS FOR AZZ537, AZ AS OF 847 PM UTC THU JUL 18 2024\n\n"))
        << a.text.substr(0, 100);
    // Equal first and last positions mean the heading does not occur twice, though both answers
    // carried the same alert.
    EXPECT_EQ(a.text.find("EXCESSIVE HEAT WARNING (SEVERITY"),
              a.text.rfind("EXCESSIVE HEAT WARNING (SEVERITY"));
    // The copy's name has dashes where the code has its colon and comma.
    const auto copy = sim::read_last_good(dir_, "ALERTS-AZZ537-AZ");
    ASSERT_TRUE(copy.meta);
    // Kept alert by alert, not only as one text, so that a later run can leave out those that have
    // ended since.
    EXPECT_EQ(copy.meta->blocks.size(), 2u);
    // The service down the next evening: the heat warning runs on, the air
    // quality alert has expired.
    start("ALERTS:AZZ537,AZ");
    request();
    // 32 hours after 20:47 UTC on July 18 is 04:47 on July 20, the banner's 447 AM. The time given
    // here also decides which stored alerts still run.
    fetch_->abandon(std::string{sim::kOutOfTime}, then + 32 * 3600);
    a = fetch_->take_answer();
    EXPECT_EQ(a.kind, Kind::Stored);
    EXPECT_TRUE(a.composed);
    EXPECT_TRUE(
        a.text.starts_with("WEATHER ALERTS FOR AZZ537, AZ AS LAST FETCHED AT 847 PM UTC THU JUL 18 2024\n"))
        << a.text.substr(0, 100);
    EXPECT_EQ(a.text.find("AIR QUALITY ALERT"), std::string::npos);
    // Alerts have a banner of their own, which gives the time they were fetched instead of an
    // issue time, since the text was put together from several alerts.
    EXPECT_EQ(a.banner,
              "THE WEATHER SERVICE COULD NOT BE REACHED AT 447 AM UTC SAT JUL 20 2024. THE ALERTS BELOW "
              "WERE FETCHED AT 847 PM UTC THU JUL 18 2024.");
}

}   // namespace
}   // namespace nimbrel::testing
