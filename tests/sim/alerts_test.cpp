// The active alerts as a text product, and the bounded reading of the web
// API's JSON that they and the products go through: recorded answers of the
// real service (tests/data/nws/api/alerts), no server.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <ctime>
#include <string>
#include <vector>

#include "sim/alerts.h"
#include "sim/json_reader.h"
#include "sim/weather_service.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {
namespace {

namespace nws = sim::nws;

std::string recorded(const char* name) {
    return read_file(source_path(std::string{"tests/data/nws/api/alerts/"} + name));
}

long long at(const char* iso) { return nws::read_time(iso).value().seconds; }

/// A recorded answer with each "date:now N seconds" resolved against now,
/// as the fake API does (offset -05:00).
std::string resolved(std::string text, long long now) {
    for (auto p = text.find("\"date:now "); p != std::string::npos; p = text.find("\"date:now ", p)) {
        const auto end = text.find(" seconds\"", p);
        const long long shift = std::stoll(text.substr(p + 10, end - p - 10));
        const auto local = static_cast<std::time_t>(now + shift - 5 * 3600);
        std::tm tm{};
        gmtime_r(&local, &tm);
        char iso[40];
        std::strftime(iso, sizeof iso, "\"%Y-%m-%dT%H:%M:%S-05:00\"", &tm);
        text.replace(p, end + 9 - p, iso);
    }
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t a = 0; a < text.size();) {
        const auto lf = text.find('\n', a);
        out.push_back(text.substr(a, lf - a));
        a = lf == std::string::npos ? text.size() : lf + 1;
    }
    return out;
}

/// The lines the service composes are ones the bulletin writer keeps.
void expect_composed_lines_survive(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 79u) << l;
        if (l.size() >= 3) {
            EXPECT_NE(l[2] & ~0x20, 'Z') << l;
        }
        if (!l.empty()) {
            EXPECT_NE(l[0], '.') << l;
            EXPECT_NE(l[0], '>') << l;
        }
    }
}

TEST(NwsAlerts, AreaCodes) {
    auto code = nws::split_alerts_code("alerts:iaz049,IAC153,ia,AM,IAZ049");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->areas, (std::vector<std::string>{"IAZ049", "IAC153", "IA", "AM"}));   // each once
    EXPECT_EQ(code->zones, (std::vector<std::string>{"IAZ049", "IAC153"}));
    EXPECT_EQ(code->wide, (std::vector<std::string>{"IA", "AM"}));
    EXPECT_TRUE(nws::is_alerts_code("Alerts:IA"));
    EXPECT_FALSE(nws::is_alerts_code("ALERTSIA"));
    std::string many = "ALERTS:";
    for (int i = 0; i < 21; ++i) many += "IAZ" + std::to_string(100 + i) + (i < 20 ? "," : "");
    for (const char* bad : {"ALERTS:", "ALERTS:I", "ALERTS:IAX049", "ALERTS:IAZ49", "ALERTS:IAZ049,",
                            "ALERTS:IA;rm", "ALERTS:../../x", "ALERTS:IAZ0490", "ZFPLOX"})
        EXPECT_FALSE(nws::split_alerts_code(bad)) << bad;
    EXPECT_FALSE(nws::split_alerts_code(many));
}

TEST(NwsAlerts, TheRecordedAlertsAsATextProduct) {
    // Phoenix, July 2024: an Excessive Heat Warning (an update: its onset
    // after it was sent, an end, an NWSheadline) and an Air Quality Alert
    // (severity, urgency and certainty unknown, no end but its expiry, no
    // instruction), read an hour after the newest was sent.
    const long long now = at("2024-07-18T13:47:00-07:00");
    const auto alerts = nws::read_alerts(recorded("point-2024-phoenix.json"), now);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].event, "Excessive Heat Warning");   // newest first
    EXPECT_EQ(alerts[0].headline,
              "EXCESSIVE HEAT WARNING REMAINS IN EFFECT FROM 10 AM FRIDAY TO 8 PM MST SATURDAY");
    const nws::AlertsText t =
        nws::compose_alerts(*nws::split_alerts_code("ALERTS:AZZ537,AZC013"), alerts, {now, -7 * 3600});
    EXPECT_TRUE(matches_golden("alerts/phoenix.txt", t.text));
    ASSERT_EQ(t.blocks.size(), 2u);
    EXPECT_EQ(t.blocks[0].until, at("2024-07-20T20:00:00-07:00"));   // ends
    EXPECT_EQ(t.blocks[1].until, at("2024-07-19T21:00:00-07:00"));   // expires, without an end
    std::size_t lines = t.head_lines;
    for (const auto& b : t.blocks) lines += b.lines;
    EXPECT_EQ(lines, lines_of(t.text).size());
    // Every line composed here survives the writer: the head, each alert's
    // first lines (up to its description), the "$$".
    std::vector<std::string> composed;
    for (const std::string& l : lines_of(t.text))
        if (l.starts_with("WEATHER") || l.starts_with("EXCESSIVE") || l.starts_with("AIR") ||
            l.starts_with("FROM") || l.starts_with("FOR") || l.starts_with(" "))
            composed.push_back(l);
    EXPECT_GE(composed.size(), 8u);
    expect_composed_lines_survive(composed);
}

TEST(NwsAlerts, OnlyActualAlertsThatHaveNotEnded) {
    // Iowa's zones: five current alerts, a test message and a flood watch
    // that ended in 2019. The times are as the fake resolves "date:now ..."
    // texts, here against a fixed moment.
    const long long now = at("2026-05-14T11:35:00-05:00");
    const std::string text = resolved(recorded("active__zone=IAZ049,IAC153.json"), now);
    const auto alerts = nws::read_alerts(text, now);
    std::vector<std::string> events;
    events.reserve(alerts.size());
    for (const auto& a : alerts) events.push_back(a.event);
    EXPECT_EQ(events,
              (std::vector<std::string>{"Red Flag Warning", "Air Quality Alert", "Special Weather Statement",
                                        "Special Weather Statement", "Small Craft Advisory"}));
    // A null instruction leaves the block without one; the headline falls
    // back to "headline" where there is no NWSheadline.
    for (const auto& a : alerts) EXPECT_FALSE(a.headline.empty()) << a.event;
    EXPECT_TRUE(alerts[4].instruction.empty());
    EXPECT_THROW(nws::read_alerts(R"({"type": "FeatureCollection"})", now), nws::AnswerFault);
    EXPECT_TRUE(nws::read_alerts(recorded("zone-empty-derived.json"), now).empty());
    EXPECT_TRUE(nws::read_alerts(recorded("zone-2019-orz004.json"), now).empty());   // long over
}

TEST(NwsAlerts, NoneActiveIsOneLine) {
    const auto code = nws::split_alerts_code("ALERTS:IAZ049");
    const nws::AlertsText t = nws::compose_alerts(*code, {}, {at("2027-01-04T16:15:00+00:00"), -6 * 3600});
    EXPECT_EQ(t.text, "NO ACTIVE WEATHER ALERTS FOR IAZ049 AS OF 1015 AM UTC-06:00 MON JAN 4 2027\n");
    EXPECT_TRUE(t.blocks.empty());
    // Many areas wrap at 79 columns at blanks, and a wrapped line that would
    // start with a zone code (its third character "Z") is moved off it.
    const auto many =
        nws::split_alerts_code("ALERTS:IAZ001,IAZ002,IAZ003,IAZ004,IAZ005,IAZ006,IAZ007,IAZ008,IAZ009");
    const auto lines = lines_of(nws::compose_alerts(*many, {}, {0, 0}).text);
    ASSERT_GE(lines.size(), 2u);
    expect_composed_lines_survive(lines);
    EXPECT_EQ(lines[1].find_first_not_of(' '), 1u) << lines[1];
}

TEST(NwsAlerts, AStoredListLosesTheAlertsThatHaveEnded) {
    const long long sent = at("2024-07-18T13:47:00-07:00");
    const auto code = nws::split_alerts_code("ALERTS:AZZ537");
    const nws::Instant fetched{sent, -7 * 3600};
    const nws::AlertsText t =
        nws::compose_alerts(*code, nws::read_alerts(recorded("point-2024-phoenix.json"), sent), fetched);
    // A day later the air quality alert has expired; the heat warning runs on.
    const std::string next_day =
        nws::stored_alerts(*code, t, fetched, at("2024-07-19T22:00:00-07:00"), nws::StoredHead::LastFetched);
    const auto lines = lines_of(next_day);
    EXPECT_EQ(lines[0], "WEATHER ALERTS FOR AZZ537 AS LAST FETCHED AT 147 PM UTC-07:00 THU JUL 18 2024");
    EXPECT_NE(next_day.find("EXCESSIVE HEAT WARNING (SEVERITY SEVERE"), std::string::npos);
    EXPECT_EQ(next_day.find("AIR QUALITY ALERT"), std::string::npos);
    EXPECT_TRUE(next_day.ends_with("$$\n\n"));
    EXPECT_EQ(nws::stored_alerts(*code, t, fetched, sent + 60, nws::StoredHead::AsOf), t.text);
    // When all have ended, none are known since the fetch.
    EXPECT_EQ(
        nws::stored_alerts(*code, t, fetched, at("2024-07-21T00:00:00-07:00"), nws::StoredHead::LastFetched),
        "NO ACTIVE WEATHER ALERTS ARE KNOWN FOR AZZ537 SINCE THE LIST WAS LAST FETCHED\n"
        "AT 147 PM UTC-07:00 THU JUL 18 2024\n");
}

TEST(NwsAlerts, WriterSafeLines) {
    EXPECT_EQ(nws::writer_safe("HAZARDOUS SEAS WARNING"), " HAZARDOUS SEAS WARNING");
    EXPECT_EQ(nws::writer_safe("IAZ049"), " IAZ049");
    EXPECT_EQ(nws::writer_safe("ZZZ"), "   ZZZ");
    EXPECT_EQ(nws::writer_safe(".WINTER STORM"), " .WINTER STORM");
    EXPECT_EQ(nws::writer_safe("> NOT A PROMPT"), " > NOT A PROMPT");
    EXPECT_EQ(nws::writer_safe("FREEZE WARNING"), "FREEZE WARNING");
}

TEST(NwsAlerts, TheBannerGoesWhereTheWriterKeepsIt) {
    struct Case {
        const char* text;
        std::size_t echo;
        const char* want;
    };
    const Case cases[] = {
        // The echo "WXGET NOWDMX" (12) is kept: the product's first long line is skipped.
        {"\n000\nFXUS61 KOKX 201957\nAFDOKX\n", 12, "\n000\nFXUS61 KOKX 201957\nBANNER\nAFDOKX\n"},
        // A long echo is skipped itself: the banner comes first.
        {"\n000\nFXUS61 KOKX 201957\nAFDOKX\n", 13, "BANNER\n\n000\nFXUS61 KOKX 201957\nAFDOKX\n"},
        {"FXUS61 KOKX 201957", 5, "FXUS61 KOKX 201957\nBANNER\n"},
        {"SHORT\n", 5, "SHORT\nBANNER\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::place_banner(c.text, "BANNER", c.echo), c.want) << c.text;
}

// ---- the bounded JSON reader -------------------------------------------------

long peak_rss_mb() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss / 1024;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

TEST(NwsJson, OnlyTheMembersAskedForAreBuilt) {
    const auto doc = nws::read_json(R"({"a": 1, "geometry": {"coordinates": [[[1, 2], [3, 4]]]},
                                       "b": {"c": [1, "x", null], "d": true}, "e": [{"a": 2, "z": 3}]})",
                                    {"a", "b", "c", "e"});
    EXPECT_EQ(doc.dump(), R"({"a":1,"b":{"c":[1,"x",null]},"e":[{"a":2}]})");
}

TEST(NwsJson, NestedDeeperThan64IsMalformed) {
    auto nested = [](int n, const std::string& around = "") {
        return around + std::string(static_cast<std::size_t>(n), '[') +
               std::string(static_cast<std::size_t>(n), ']') + (around.empty() ? "" : "}");
    };
    EXPECT_NO_THROW(nws::read_json(nested(64), {}));
    for (const std::string& deep : {nested(65), nested(64, R"({"skipped": )")}) {
        try {
            nws::read_json(deep, {});
            ADD_FAILURE() << deep.size() << " bytes taken";
        } catch (const nws::AnswerFault& f) {
            EXPECT_EQ(f.what, "malformed JSON (nested deeper than 64)");
        }
    }
}

TEST(NwsJson, AnAnswerWithinTheSizeLimitCostsAFewTimesItsSize) {
    const long before = peak_rss_mb();
    const std::size_t size = std::size_t{20} << 20;
    struct Case {
        std::string text;
        const char* fault;
    };
    std::string deep = std::string(size / 2, '[') + std::string(size / 2, ']');
    std::string wide = "{\"@graph\": [";
    while (wide.size() < size) wide += "{},";
    wide += "{}]}";
    std::string numbers = "{\"@graph\": [";
    while (numbers.size() < size) numbers += "0,";
    numbers += "0]}";
    for (const Case& c : {Case{std::move(deep), "nested deeper than 64"},
                          Case{std::move(wide), "more values"}, Case{std::move(numbers), "more values"}}) {
        try {
            (void)nws::newest_product(c.text, 0);
            ADD_FAILURE() << "taken";
        } catch (const nws::AnswerFault& f) {
            EXPECT_NE(f.what.find(c.fault), std::string::npos) << f.what;
        }
    }
    // The texts themselves are 60 MB; the documents built from them no more
    // than a few times one text. (The sanitizers' allocators cost more.)
    if (!sanitized()) {
        EXPECT_LT(peak_rss_mb() - before, 60 + 4 * 20);
    }
}

}   // namespace
}   // namespace nimbrel::testing
