// The parts of the web API source that need no server: product codes, issue
// times, the answers' fields, the chatter's causes, the last good copies, and
// the streaming of a forecast onto the line (the same bytes and the same
// chunks as the whole forecast sent at once).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/forecast_stream.h"
#include "sim/http_client.h"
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

// split_code takes the first three letters as the type and whatever follows as the location, with
// both raised to upper case, so zfpLOX gives ZFP and LOX. AFDPAFG shows that a location may have
// four characters. ASSERT_TRUE comes before each dereference because an empty optional must not be
// read.
TEST(NwsParts, ProductCodes) {
    auto p = sim::nws::split_code("zfpLOX");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, "ZFP");
    EXPECT_EQ(p->location, "LOX");
    auto four = sim::nws::split_code("AFDPAFG");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->location, "PAFG");
    // Each entry breaks one part of the form: no text, a type without a location, a separator or
    // path character inside the code, a query tail, and a run of 13 letters that is too long.
    for (const char* bad :
         {"", "ZFP", "ZFP/LOX", "ZFP LOX", "ZFP-LOX", "../../x", "ZFPLOX?x=1", "ABCDEFGHIJKLM"})
        EXPECT_FALSE(sim::nws::split_code(bad)) << bad;
}

// issuance_seconds turns a timestamp into seconds since 1970 in UTC, or gives an empty optional
// when the text names no real moment. Sorting by these numbers, not by the text, is what puts
// times with different offsets in their true order.
TEST(NwsParts, IssueTimesAreRealMomentsWithTheirOffsets) {
    struct Case {
        const char* text;
        long long seconds;   // -1: not a time
    };
    // 18:00 at +02:00 is 16:00 UTC, nine minutes before 16:09 UTC, hence 540 less than the line
    // above it. The fraction .123 is dropped, not rounded. The leap second counts the same as
    // 23:59:59, one less than the midnight that follows. The two widest offsets put the same clock
    // reading 26 hours apart, which is the difference of 93600 between their numbers.
    const Case cases[] = {
        {"1970-01-01T00:00:00+00:00", 0},
        {"1970-01-01T00:00:00Z", 0},
        {"2015-06-09T16:09:00+00:00", 1433866140},
        {"2015-06-09T18:00:00+02:00", 1433865600},   // earlier, though it reads later
        {"2015-06-09T09:05:00-07:00", 1433865900},
        {"2024-02-29T23:59:59.123+00:00", 1709251199},
        {"2016-12-31T23:59:60Z", 1483228799},        // a leap second
        {"2027-01-04T10:15:00+14:00", 1799007300},   // the widest offsets there are
        {"2027-01-04T10:15:00-12:00", 1799100900},
        {"2015-06-09T16:09:00", -1},   // no offset
        {"2015-06-09 16:09:00+00:00", -1},
        {"2015-13-09T16:09:00+00:00", -1},
        {"2027-02-31T00:00:00+00:00", -1},   // no such day
        {"2023-02-29T00:00:00+00:00", -1},   // not a leap year
        {"2027-04-31T00:00:00+00:00", -1},
        {"2027-01-04T10:15:00-99:99", -1},   // no such offset
        {"2027-01-04T10:15:00+14:01", -1},
        {"2027-01-04T10:15:00+05:60", -1},
        {"2027-01-04T10:15:60+00:00", -1},   // a leap second only at the day's end
        {"2027-01-04T24:00:00+00:00", -1},
        {"2015-06-09T16:09:00+0000", -1},
        {"2015-06-09T16:09:00+00:00x", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // The -1 in the table can mark a refusal because no accepted case lies before 1970.
        // value_or(-1) makes an unexpected refusal show up as a plain mismatch instead of reading
        // an empty optional.
        auto t = sim::nws::issuance_seconds(c.text);
        if (c.seconds < 0) {
            EXPECT_FALSE(t) << c.text;
        } else {
            EXPECT_EQ(t.value_or(-1), c.seconds) << c.text;
        }
    }
}

// Both writers take a moment in UTC seconds plus an offset, and print the local clock of that
// offset. product_time leaves out the colon and adds the year; alert_time keeps the colon and has
// no year.
TEST(NwsParts, TimesAsProductsAndAlertsWriteThem) {
    const auto t = sim::nws::read_time("2027-01-04T16:15:00+00:00");
    ASSERT_TRUE(t);
    // 16:15 UTC less six hours is 10:15 in the morning. With no offset the zone is written as a
    // bare UTC.
    EXPECT_EQ(sim::nws::product_time({t->seconds, -6 * 3600}), "1015 AM UTC-06:00 MON JAN 4 2027");
    EXPECT_EQ(sim::nws::product_time(*t), "415 PM UTC MON JAN 4 2027");
    // Taking off 16 h 15 min lands on midnight, which must read 1200 AM and not 000 AM. The next
    // check is its counterpart at noon: 16:15 plus 1 h 45 min is 18:00 UTC, or 12:00 PM at six
    // hours behind.
    EXPECT_EQ(sim::nws::product_time({t->seconds - 16 * 3600 - 15 * 60, 0}), "1200 AM UTC MON JAN 4 2027");
    EXPECT_EQ(sim::nws::alert_time({t->seconds + 2 * 3600 - 15 * 60, -6 * 3600}),
              "12:00 PM UTC-06:00 MON JAN 4");
    // The half hour of the offset has to count too: 16:15 plus 5:30 is 21:45.
    EXPECT_EQ(sim::nws::alert_time({t->seconds, 5 * 3600 + 30 * 60}), "9:45 PM UTC+05:30 MON JAN 4");
    // read_time keeps the offset found in the text. The moment is already March 1 in UTC, so the
    // weekday and date must come from the local time, which is still February 29.
    EXPECT_EQ(sim::nws::alert_time(*sim::nws::read_time("2024-02-29T23:00:00-07:00")),
              "11:00 PM UTC-07:00 THU FEB 29");
}

TEST(NwsParts, TheNewestProductOfAList) {
    // A limit far beyond the recorded issue times, so that it plays no part where the test is
    // about something else.
    const long long year_2100 = 4102444800;
    const std::string recorded =
        read_file(source_path("tests/data/nws/api/products/types/CWF/locations/LOX.json"));
    EXPECT_EQ(sim::nws::newest_product(recorded, year_2100)->id, "7c1d2f0a-5b7e-4f61-9a0e-2b1c4d9e8f10");
    const std::string okx =
        read_file(source_path("tests/data/nws/api/products/types/AFD/locations/OKX.json"));
    EXPECT_EQ(sim::nws::newest_product(okx, year_2100)->issued, "2024-08-20T19:57:00+00:00");
    // Entries without a usable id or time are passed over; so are times that
    // name no real moment and times more than a day after the answer's Date
    // (not_after), which a broken clock gives and would always be the newest.
    const std::string list = R"({"@graph": [
        {"id": "a", "issuanceTime": "2030-01-01T00:00:00+00:00"},
        {"id": "../x", "issuanceTime": "2031-01-01T00:00:00+00:00"},
        {"id": "b", "issuanceTime": "yesterday"},
        {"id": 7, "issuanceTime": "2032-01-01T00:00:00+00:00"},
        {"issuanceTime": "2033-01-01T00:00:00+00:00"},
        {"id": "feb31", "issuanceTime": "2030-02-31T00:00:00+00:00"},
        {"id": "offset", "issuanceTime": "2030-06-01T00:00:00-99:99"},
        {"id": "far", "issuanceTime": "9999-12-31T23:59:59+00:00"},
        {"id": "future", "issuanceTime": "2030-01-03T00:00:01+00:00"},
        "text"]})";
    const long long jan_2_2030 = 1893542400;
    // The limit here is January 3 at 00:00:00, one second before the entry "future", so "a" of
    // January 1 wins. One day more lets "future" in, while "far" stays beyond both limits.
    EXPECT_EQ(sim::nws::newest_product(list, jan_2_2030 + 86400)->id, "a");
    EXPECT_EQ(sim::nws::newest_product(list, jan_2_2030 + 2 * 86400)->id, "future");
    // An empty list is a valid answer and gives an empty result. A list that has entries but no
    // usable one is a fault, as the last case below shows.
    EXPECT_FALSE(sim::nws::newest_product(R"({"@graph": []})", year_2100));   // the service has none
    struct Case {
        const char* json;
        const char* fault;
    };
    const Case faults[] = {
        {"{\"@graph\": [", "malformed JSON"},
        {"[]", "not a JSON object"},
        {"{\"features\": []}", "without \"@graph\""},
        {"{\"@graph\": {}}", "without \"@graph\""},
        {"{\"@graph\": [{\"id\": \"a\"}]}", "without a usable product"},
    };
    // The message is checked as well as the type, so the exception is caught by hand. ADD_FAILURE
    // covers the path where nothing was thrown, which would otherwise pass unnoticed.
    for (const Case& c : faults) {
        try {
            sim::nws::newest_product(c.json, year_2100);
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
    // A missing field, a number, a null and JSON cut off before its closing brace all have to
    // throw, so that none of them is taken for an empty product.
    for (const char* bad :
         {"{}", "{\"productText\": 5}", "{\"productText\": null}", "{\"productText\": \"x\""}) {
        EXPECT_THROW(sim::nws::product_text(bad), AnswerFault) << bad;
    }
    // The writer's head skip needs a line of 13 or more characters.
    EXPECT_TRUE(sim::nws::has_head_line("\n000\nFXUS61 KOKX 201957\n"));
    // Thirteen characters is the exact limit, and twelve fall short. In the last short text the CR
    // after 000 must end a line and the CR before the LF must not be counted, or the twelve digits
    // would pass.
    EXPECT_TRUE(sim::nws::has_head_line("1234567890123"));
    for (const char* short_text : {"", "\n\n", "123456789012\n", "000\r123456789012\r\n"})
        EXPECT_FALSE(sim::nws::has_head_line(short_text)) << short_text;
}

TEST(NwsParts, TheUserAgentNamesTheProgramAndTheContact) {
    EXPECT_TRUE(sim::nws::user_agent("sysop@example.org").starts_with("Nimbrel/"));
    EXPECT_TRUE(sim::nws::user_agent("sysop@example.org").ends_with(" (sysop@example.org)"));
    // Without a contact the whole parenthesis goes, including the space before it.
    EXPECT_EQ(sim::nws::user_agent("").find(' '), std::string::npos);
    // CR and LF each become a question mark, so a contact cannot end the header line and start
    // another one.
    EXPECT_TRUE(sim::nws::user_agent("a@b.org\r\nX-Evil: 1").ends_with(" (a@b.org??X-Evil: 1)"));
}

TEST(NwsParts, CausesCannotPassForAPromptOrTheSessionLine) {
    EXPECT_EQ(sim::chatter_safe("HTTP 500"), "HTTP 500");
    // The > becomes a closing parenthesis, the capital S of Session a small one, and CR, LF and
    // the control byte a question mark each. A reader that waits for "(tm) >" on the line
    // therefore does not stop at the text of a cause.
    EXPECT_EQ(sim::chatter_safe("bad (tm) > Session\r\n\x01"), "bad (tm) ) session???");
    // A long cause is cut to 160 characters.
    EXPECT_EQ(sim::chatter_safe(std::string(500, 'x')).size(), 160u);
}

// A copy is two files with the same base name, the text in .TXT and its metadata in .META. The
// test writes twice to the same name and reads back, so both files must come from the second
// write.
TEST(NwsParts, TheLastGoodCopyIsWrittenWholeWithItsMetadata) {
    const std::string top = make_temp_dir("lastgood");
    const std::string dir = top + "/NIMBRL/CACHE";
    EXPECT_EQ(sim::last_good_name("zfpLOX"), "ZFPLOX");
    // The colon and the comma become hyphens, which makes the alerts key usable as a file name. A
    // key that cannot be turned into a name gives an empty string, and so does a path asked for
    // without a folder.
    EXPECT_EQ(sim::last_good_name("alerts:iaz049,IA"), "ALERTS-IAZ049-IA");
    for (const char* bad : {"../x", "", "ZFP LOX", "ALERTS:../x", "ALERTS:"})
        EXPECT_EQ(sim::last_good_name(bad), "") << bad;
    EXPECT_EQ(sim::last_good_path(dir, "ZFPLOX"), dir + "/ZFPLOX.TXT");
    EXPECT_EQ(sim::last_good_path(dir, "ZFPLOX", ".META"), dir + "/ZFPLOX.META");
    EXPECT_EQ(sim::last_good_path("", "ZFPLOX"), "");
    // The cache folder does not exist yet at this point: reading then gives no text and does not
    // throw.
    EXPECT_FALSE(sim::read_last_good(dir, "ZFPLOX").text);

    sim::CopyMeta meta;
    meta.id = "5d9c898c-19da-4960-8685-8621135a901a";
    meta.issued = "2024-08-20T19:57:00+00:00";
    meta.last_modified = "Tue, 20 Aug 2024 19:57:00 GMT";
    meta.fetched = 1798920900;
    meta.fresh_until = 1798920960;
    EXPECT_EQ(sim::write_last_good(dir, "ZFPLOX", "FIRST\n", meta), "");   // the folder is made
    meta.id = "second";
    EXPECT_EQ(sim::write_last_good(dir, "ZFPLOX", "SECOND\n", meta), "");
    const sim::StoredCopy copy = sim::read_last_good(dir, "ZFPLOX");
    EXPECT_EQ(copy.text.value_or(""), "SECOND\n");
    ASSERT_TRUE(copy.meta);
    EXPECT_EQ(copy.meta->id, "second");
    EXPECT_EQ(copy.meta->issued, meta.issued);
    EXPECT_EQ(copy.meta->last_modified, meta.last_modified);
    EXPECT_EQ(copy.meta->fetched, meta.fetched);
    EXPECT_EQ(copy.meta->fresh_until, meta.fresh_until);
    EXPECT_TRUE(copy.ignored.empty());
    // directory_iterator lists entries in no fixed order, so the names are sorted before they are
    // compared.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ZFPLOX.META", "ZFPLOX.TXT"}));   // no temporary file left
    EXPECT_EQ(fs::status(dir + "/ZFPLOX.TXT").permissions() & fs::perms::others_write, fs::perms::none);

    // An alerts copy keeps how its text is made up.
    sim::CopyMeta alerts;
    // Each block pairs the time until which it holds with its number of lines. The round trip
    // through meta_text must also preserve kNoEnd, the marker for a block without an end.
    alerts.fetched = 1798920900;
    alerts.head_lines = 2;
    alerts.blocks = {{1798930000, 9}, {sim::nws::kNoEnd, 12}};
    const auto back = sim::read_meta_text(sim::meta_text(alerts));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->head_lines, 2u);
    ASSERT_EQ(back->blocks.size(), 2u);
    EXPECT_EQ(back->blocks[1].until, sim::nws::kNoEnd);
    EXPECT_EQ(back->blocks[1].lines, 12u);
    // A time that is not a number spoils the metadata as a whole; it is not read as zero.
    EXPECT_FALSE(sim::read_meta_text("id=x\nfetched=soon\n"));

    // A copy from an earlier version, without metadata, is used as it is.
    write_file(dir + "/HWOEAX.TXT", "OLD\n");
    EXPECT_EQ(sim::read_last_good(dir, "HWOEAX").text.value_or(""), "OLD\n");
    EXPECT_FALSE(sim::read_last_good(dir, "HWOEAX").meta);

    // A folder that cannot be made is said, not hidden.
    write_file(dir + "/FILE", "x");
    // FILE is a regular file, so no folder can be made below it, whatever rights the test runs
    // with. The error comes back as a text that is not empty.
    EXPECT_NE(sim::write_last_good(dir + "/FILE/SUB", "ZFPLOX", "x", meta), "");
    fs::remove_all(top);
}

// Five entries are planted: a link, a FIFO and a folder where a text should be, and one good text
// whose metadata is a link. Text and metadata are judged separately, so a refused .META does not
// cost the .TXT beside it.
TEST(NwsParts, OnlyRegularFilesInTheCacheFolderAreRead) {
    const std::string dir = make_temp_dir("plantedcache");
    const std::string secret = dir + "/secret";
    write_file(secret, "NOT A COPY OF OURS, BUT LONG ENOUGH\n");
    ASSERT_EQ(::symlink(secret.c_str(), (dir + "/ZFPLOX.TXT").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/NOWDMX.TXT").c_str(), 0600), 0);   // would hang an ordinary open
    fs::create_directory(dir + "/HWOEAX.TXT");
    write_file(dir + "/AFDOKX.TXT", "A GOOD COPY OF A PRODUCT\n");
    ASSERT_EQ(::symlink(secret.c_str(), (dir + "/AFDOKX.META").c_str()), 0);
    struct Case {
        const char* name;
        const char* says;
    };
    for (const Case& c :
         {Case{"ZFPLOX", "is a symbolic link: ignored"}, Case{"NOWDMX", "is a FIFO, not a copy: ignored"},
          Case{"HWOEAX", "is a folder, not a copy: ignored"}}) {
        const sim::StoredCopy copy = sim::read_last_good(dir, c.name);
        EXPECT_FALSE(copy.text) << c.name;
        // Checked with ASSERT because the next line reads element 0.
        ASSERT_EQ(copy.ignored.size(), 1u) << c.name;
        EXPECT_EQ(copy.ignored[0], dir + "/" + c.name + ".TXT " + c.says);
    }
    const sim::StoredCopy with_link = sim::read_last_good(dir, "AFDOKX");
    EXPECT_EQ(with_link.text.value_or(""), "A GOOD COPY OF A PRODUCT\n");
    EXPECT_FALSE(with_link.meta);
    EXPECT_EQ(with_link.ignored, std::vector<std::string>{dir + "/AFDOKX.META is a symbolic link: ignored"});
    // Writing replaces the link itself, never the file it points to.
    EXPECT_EQ(sim::write_last_good(dir, "ZFPLOX", "FRESH\n", {}), "");
    // is_symlink looks at the entry itself without following it. Together with the two reads below
    // it shows that the name now holds a file of its own and that the old target kept its content.
    EXPECT_FALSE(fs::is_symlink(dir + "/ZFPLOX.TXT"));
    EXPECT_EQ(read_file(dir + "/ZFPLOX.TXT"), "FRESH\n");
    EXPECT_EQ(read_file(secret), "NOT A COPY OF OURS, BUT LONG ENOUGH\n");
    // A folder in a copy's place is said, not written through.
    EXPECT_NE(sim::write_last_good(dir, "HWOEAX", "FRESH\n", {}), "");
    fs::remove_all(dir);
}

TEST(NwsParts, TheServicesHttpRules) {
    using namespace sim::nws;
    // s-maxage is passed over, whether or not max-age stands beside it. no-cache and no-store
    // cancel a max-age in either order.
    EXPECT_EQ(max_age("public, max-age=60, s-maxage=120"), 60);
    EXPECT_EQ(max_age("MAX-AGE=\"30\""), 30);
    EXPECT_FALSE(max_age("public, s-maxage=120"));
    EXPECT_FALSE(max_age("max-age=60, no-cache"));
    EXPECT_FALSE(max_age("no-store, max-age=60"));
    EXPECT_FALSE(max_age(""));
    EXPECT_EQ(http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    // The older form of the date has a two-digit year, and 94 must be read as 1994 to give the
    // same moment.
    EXPECT_EQ(http_date("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_FALSE(http_date("soon"));
    EXPECT_EQ(retry_after("5", 0, 0), 5.0);
    EXPECT_EQ(retry_after(" 120 ", 0, 0), 120.0);
    // A date is turned into a wait by subtracting the answer's own Date: 784111787 less 784111777
    // is 10 seconds. When that Date is 0 the third argument, the local clock, is used instead.
    EXPECT_EQ(retry_after("Sun, 06 Nov 1994 08:49:47 GMT", 784111777, 0),
              10.0);                                                              // against the answer's Date
    EXPECT_EQ(retry_after("Sun, 06 Nov 1994 08:49:47 GMT", 0, 784111787), 0.0);   // against the clock, passed
    EXPECT_FALSE(retry_after("-1", 0, 0));
    EXPECT_FALSE(retry_after("", 0, 0));
    // Both application/json and types ending in +json count, whatever their case and with
    // parameters ignored.
    for (const char* json : {"application/ld+json", "application/geo+json; charset=utf-8", "Application/JSON",
                             "application/problem+json"})
        EXPECT_TRUE(json_media_type(json)) << json;
    for (const char* other : {"text/html", "text/html; charset=utf-8", "text/plain", "application/xml", ""})
        EXPECT_FALSE(json_media_type(other)) << other;
    // Nothing from the server reaches stderr with a control byte in it.
    EXPECT_EQ(printable("CN=evil\x1b]0;owned\x07\r\n\xc3\xa9"),
              "CN=evil\\x1B]0;owned\\x07\\x0D\\x0A\\xC3\\xA9");
}

// failure_of sorts curl's codes into a few kinds. The border to keep is between Interrupted, for
// an exchange that broke off, and Network, for causes such as an untrusted certificate that a
// repeat would not cure.
TEST(NwsParts, TransferFaultsWorthAnotherTry) {
    using F = sim::HttpResponse::Failure;
    struct Case {
        CURLcode code;
        F failure;
    };
    const Case cases[] = {
        {CURLE_OK, F::None},
        {CURLE_OPERATION_TIMEDOUT, F::Timeout},
        {CURLE_COULDNT_CONNECT, F::Refused},
        {CURLE_RECV_ERROR, F::Interrupted},     // a connection reset
        {CURLE_GOT_NOTHING, F::Interrupted},    // an empty reply
        {CURLE_PARTIAL_FILE, F::Interrupted},   // a body cut short
        {CURLE_HTTP2_STREAM, F::Interrupted},   // an HTTP/2 stream error
        {CURLE_HTTP2, F::Interrupted},
        {CURLE_SSL_CONNECT_ERROR, F::Interrupted},      // a TLS handshake that failed
        {CURLE_PEER_FAILED_VERIFICATION, F::Network},   // a certificate not trusted: final
        {CURLE_COULDNT_RESOLVE_HOST, F::Network},
        {CURLE_FILESIZE_EXCEEDED, F::TooLarge},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::failure_of(c.code), c.failure) << curl_easy_strerror(c.code);
}

TEST(NwsParts, UrlSourcesInThePortSetting) {
    sim::Options o =
        sim::parse_spec("https://api.weather.gov/?cafile=/etc/ca.pem&timeout=12.5&contact=a@b.org");
    // The slash before the question mark is not kept, so paths can be added to the address in one
    // way.
    EXPECT_EQ(o.url, "https://api.weather.gov");
    EXPECT_EQ(o.dir, "");
    EXPECT_EQ(o.speed, sim::kUrlSourceSpeed);
    EXPECT_EQ(sim::kUrlSourceSpeed, 1'000'000);
    EXPECT_EQ(o.cafile, "/etc/ca.pem");
    EXPECT_EQ(o.timeout, 12.5);
    EXPECT_EQ(o.contact, "a@b.org");
    // A speed in the setting replaces the default for URL sources. The question mark may also
    // follow the host directly.
    EXPECT_EQ(sim::parse_spec("http://127.0.0.1:8080?speed=2400").speed, 2400);
    EXPECT_EQ(sim::parse_spec("forecasts").speed, 0);   // a folder keeps the rate of its CONNECT
    // Beginning with "http" is not enough to be a URL; this is a folder name.
    EXPECT_EQ(sim::parse_spec("httpdocs").url, "");
    EXPECT_THROW(sim::parse_spec("http://h?timeout=0"), std::invalid_argument);
    EXPECT_THROW(sim::parse_spec("http://h?timeout=x"), std::invalid_argument);
    // The host's settings fill what the setting leaves open.
    sim::HostSettings host;
    host.contact = "sysop@example.org";
    host.cache_dir = "/srv/bbs/NIMBRL/CACHE";
    // The first setting leaves contact and cache open and takes both from the host; the second
    // names both and must keep its own.
    sim::Options a = sim::parse_spec("http://h");
    sim::apply_host(host, a);
    EXPECT_EQ(a.contact, "sysop@example.org");
    EXPECT_EQ(a.cache, "/srv/bbs/NIMBRL/CACHE");
    sim::Options b = sim::parse_spec("http://h?contact=x@y.org&cache=/tmp/c");
    sim::apply_host(host, b);
    EXPECT_EQ(b.contact, "x@y.org");
    EXPECT_EQ(b.cache, "/tmp/c");
}

// ---- streaming ---------------------------------------------------------------

std::string whole(const std::vector<std::string>& lines) {
    // The last line gets its CR LF too, and a text without lines gives no bytes at all.
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// Drains the stream through next, block by block, and joins the pieces, so the result can be
// compared with whole().
std::string streamed(sim::ForecastStream& s, std::size_t block) {
    std::string out;
    while (!s.done()) {
        std::string piece = s.next(block);
        if (piece.empty()) {
            EXPECT_TRUE(s.done());   // only an empty source ends so
        }
        out += piece;
    }
    return out;
}

TEST(ForecastStream, GivesTheBytesOfTheWholeRuleInAnyBlockSize) {
    const std::vector<std::string> texts = {
        "",
        "A",
        "A\n",
        "A\r\n",
        "A\r\r\nB",
        "A\rB\n",
        "\n\n",
        "A\r",
        "A\n\r",
        "\r",
        "X\r\r\r\n\r\nY",
        "LINE\n\x1a\n",
        "A\nB\nC\r\n",
        read_file(source_path("tests/data/nws/ZFPAFG.txt")),
    };
    for (const std::string& text : texts) {
        const std::string want = whole(sim::forecast_lines(text));
        // The smallest blocks put their edges inside sequences such as CR CR LF, so the stream has
        // to carry what it saw from one call to the next. forecast_lines works on the full text
        // and serves as the reference.
        for (std::size_t block : {1u, 2u, 3u, 7u, 4096u}) {
            auto s = sim::ForecastStream::of_text(text);
            EXPECT_EQ(streamed(*s, block), want)
                << "text of " << text.size() << " bytes in blocks of " << block;
        }
        EXPECT_EQ(sim::ForecastStream::of_text(text)->count_lines(), sim::forecast_lines(text).size());
    }
}

TEST(ForecastStream, ReadsAFileAndStopsAfterALineLimit) {
    const std::string path = source_path("tests/data/nws/CWFLOX.txt");
    const std::string text = read_file(path);
    auto s = sim::ForecastStream::open_file(path);
    ASSERT_TRUE(s);
    // The size is that of the source file as it stands, not of the bytes sent, where line ends are
    // rewritten as CR LF.
    EXPECT_EQ(s->source_size(), text.size());
    const auto lines = sim::forecast_lines(text);
    EXPECT_EQ(s->count_lines(), lines.size());
    EXPECT_EQ(streamed(*s, 1000), whole(lines));   // counting did not move the reading

    auto half = sim::ForecastStream::open_file(path);
    // The limit counts lines while blocks count bytes. Blocks of 333 bytes need not end where a
    // line does, yet the output must stop right after the CR LF of the last line allowed.
    half->limit_lines(lines.size() / 2);
    EXPECT_EQ(streamed(*half, 333),
              whole({lines.begin(), lines.begin() + static_cast<long>(lines.size() / 2)}));
    EXPECT_FALSE(sim::ForecastStream::open_file(path + ".missing"));
}

/// Every chunk of a line: (time, bytes).
std::vector<std::pair<double, std::string>> chunks(sim::Line& line) {
    // Taking exactly at next_time keeps chunks with different times apart. The loop empties the
    // line, so it can be run once for what was sent.
    std::vector<std::pair<double, std::string>> out;
    while (line.pending()) {
        const double t = line.next_time();
        out.emplace_back(t, line.take(t));
    }
    return out;
}

// Two lines are set up alike; one gets the text in a single send, the other in pieces. Times and
// chunk borders must agree, not only the bytes.
TEST(SimLine, AStreamSentInPiecesIsCutAsTheWholeOfIt) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('A' + i % 26);
    for (std::size_t split : {0u, 1u, 5u, 64u}) {
        for (std::size_t piece : {1u, 7u, 96u, 1000u}) {
            SCOPED_TRACE("split " + std::to_string(split) + ", pieces of " + std::to_string(piece));
            sim::Line a{3}, b{3};
            a.set_split(split);
            b.set_split(split);
            a.send(2.0, text);
            a.send(2.0, "after");
            for (std::size_t at = 0; at < text.size(); at += piece) {
                // True for each piece but the last: with pieces of 1000 the starts 0 and 1000 give
                // true, and 2000 gives false because 3000 is not below 3000. It tells the line
                // that the same text goes on, so a piece's end does not close a chunk early.
                const bool more = at + piece < text.size();
                b.send(2.0, std::string_view{text}.substr(at, piece), more);
            }
            // A further send shows that both lines are left in the same state, since its chunks
            // must match too.
            b.send(2.0, "after");
            EXPECT_EQ(a.free_at(), b.free_at());
            EXPECT_EQ(chunks(a), chunks(b));
        }
    }
}

}   // namespace
}   // namespace nimbrel::testing
