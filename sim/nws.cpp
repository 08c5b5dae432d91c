#include "sim/nws.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>

#include "console/ascii.h"
#include "console/cp437.h"
#include "sim/json_reader.h"

#ifndef NIMBREL_VERSION
// Must be a string literal: user_agent() joins it to "Nimbrel/" at compile time.
#define NIMBREL_VERSION "0"
#endif

namespace nimbrel::sim::nws {
namespace {

using json = nlohmann::json;

bool digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
    if (at + n > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

/// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long days_from_civil(int y, int m, int d) {
    // Years are counted from March, which puts the leap day last: January and February become
    // months 10 and 11 of the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and
    // doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    long long year;
    int month, day, hour, minute, weekday;   // weekday 0: Sunday
};

/// The date and time of day an instant reads in its own offset.
Civil civil_of(const Instant& at) {
    const long long local = at.seconds + at.offset;
    long long days = local / 86400;
    long long rest = local % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Civil c{};
    c.weekday = static_cast<int>(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    return c;
}

constexpr std::array<const char*, 7> kDays = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::string offset_text(int offset) {
    if (offset == 0) return "UTC";
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[16];
    std::snprintf(buf, sizeof buf, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60 % 100,
                  minutes % 60);
    return buf;
}

int hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }
const char* half(int hour) { return hour < 12 ? "AM" : "PM"; }

bool safe_id(std::string_view id) {
    if (id.empty() || id.size() > 200) return false;
    for (char c : id)
        if (!ascii::is_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

/// A run of digits as a number, saturating; nothing unless text is all digits.
std::optional<long long> whole_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = std::min(n * 10 + (c - '0'), 1'000'000'000LL);
    }
    return n;
}

}   // namespace

std::optional<ProductCode> split_code(std::string_view code) {
    if (code.size() < 4 || code.size() > 12) return std::nullopt;
    for (char c : code)
        if (!ascii::is_alnum(c)) return std::nullopt;
    ProductCode p;
    for (std::size_t i = 0; i < code.size(); ++i) (i < 3 ? p.type : p.location) += ascii::to_upper(code[i]);
    return p;
}

std::optional<Instant> read_time(std::string_view t) {
    int y, mo, d, h, mi, s;
    if (!digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' ||
        !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59) return std::nullopt;
    if (s > 59 && !(s == 60 && h == 23 && mi == 59)) return std::nullopt;
    std::size_t i = 19;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    int offset = 0;
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2, om))
            return std::nullopt;
        if (om > 59 || oh * 60 + om > 14 * 60) return std::nullopt;
        offset = (t[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        i += 6;
    } else {
        return std::nullopt;   // a time without an offset says nothing certain
    }
    if (i != t.size()) return std::nullopt;
    return Instant{days_from_civil(y, mo, d) * 86400 + h * 3600LL + mi * 60LL + std::min(s, 59) - offset,
                   offset};
}

std::optional<long long> issuance_seconds(std::string_view text) {
    auto t = read_time(text);
    if (!t) return std::nullopt;
    return t->seconds;
}

Instant local_instant(long long seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return Instant{seconds, 0};
    return Instant{seconds, static_cast<int>(tm.tm_gmtoff)};
}

std::string product_time(const Instant& at) {
    const Civil c = civil_of(at);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%d%02d %s %s %s %s %d %lld", hour12(c.hour), c.minute, half(c.hour),
                  offset_text(at.offset).c_str(), kDays[static_cast<std::size_t>(c.weekday)],
                  kMonths[static_cast<std::size_t>(c.month - 1)], c.day, c.year);
    return buf;
}

std::string alert_time(const Instant& at) {
    const Civil c = civil_of(at);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%d:%02d %s %s %s %s %d", hour12(c.hour), c.minute, half(c.hour),
                  offset_text(at.offset).c_str(), kDays[static_cast<std::size_t>(c.weekday)],
                  kMonths[static_cast<std::size_t>(c.month - 1)], c.day);
    return buf;
}

std::optional<ListEntry> newest_product(std::string_view text, long long not_after) {
    const json doc = read_json(text, {"@graph", "id", "issuanceTime"});
    if (!doc.is_object()) throw AnswerFault{"an answer that is not a JSON object"};
    auto graph = doc.find("@graph");
    if (graph == doc.end() || !graph->is_array()) throw AnswerFault{"a list answer without \"@graph\""};
    if (graph->empty()) return std::nullopt;
    ListEntry best;
    for (const json& item : *graph) {
        if (!item.is_object()) continue;
        auto id = item.find("id");
        auto when = item.find("issuanceTime");
        if (id == item.end() || !id->is_string() || when == item.end() || !when->is_string()) continue;
        const std::string& id_text = id->get_ref<const std::string&>();
        const std::string& when_text = when->get_ref<const std::string&>();
        auto t = issuance_seconds(when_text);
        if (!t || *t > not_after || !safe_id(id_text)) continue;
        if (best.id.empty() || *t > best.seconds) best = ListEntry{id_text, when_text, *t};
    }
    if (best.id.empty()) throw AnswerFault{"a list without a usable product"};
    return best;
}

std::string product_text(std::string_view text) {
    json doc = read_json(text, {"productText"});
    if (!doc.is_object()) throw AnswerFault{"an answer that is not a JSON object"};
    auto t = doc.find("productText");
    if (t == doc.end() || !t->is_string()) throw AnswerFault{"an answer without \"productText\""};
    std::string& product = t->get_ref<std::string&>();
    if (product.size() > kMaxText)
        throw AnswerFault{"a product text larger than " + std::to_string(kMaxText >> 20) + " MB"};
    return std::move(product);
}

bool has_head_line(std::string_view text) {
    std::size_t run = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            run = 0;
        } else if (++run >= kHeadLine) {
            return true;
        }
    }
    return false;
}

std::string user_agent(std::string_view contact) {
    std::string ua = "Nimbrel/" NIMBREL_VERSION;
    if (contact.empty()) return ua;
    // A header holds printable ASCII only: a line end would start another.
    ua += " (";
    for (char c : contact) ua += (c >= ' ' && c <= '~') ? c : '?';
    return ua + ")";
}

std::optional<long long> http_date(std::string_view text) {
    const std::string s{trimmed(text)};
    if (s.empty() || s.find('\0') != std::string::npos) return std::nullopt;
    const std::time_t t = curl_getdate(s.c_str(), nullptr);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<long long>(t);
}

std::optional<long long> max_age(std::string_view value) {
    std::optional<long long> age;
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string directive;
        for (char c : trimmed(value.substr(0, comma))) directive += ascii::to_lower(c);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        if (directive == "no-cache" || directive == "no-store") return std::nullopt;
        if (directive.starts_with("max-age=")) {
            std::string_view n = std::string_view{directive}.substr(8);
            if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
            if (auto seconds = whole_number(n)) age = seconds;
        }
    }
    return age;
}

std::optional<double> retry_after(std::string_view value, long long server_date, long long now) {
    value = trimmed(value);
    if (auto seconds = whole_number(value)) return static_cast<double>(*seconds);
    auto at = http_date(value);
    if (!at) return std::nullopt;
    return static_cast<double>(std::max(0LL, *at - (server_date > 0 ? server_date : now)));
}

bool json_media_type(std::string_view content_type) {
    std::string type;
    for (char c : trimmed(content_type.substr(0, content_type.find(';')))) type += ascii::to_lower(c);
    return type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"));
}

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (c >= ' ' && c <= '~') {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}   // namespace nimbrel::sim::nws
