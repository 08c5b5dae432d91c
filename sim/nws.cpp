#include "sim/nws.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>

#include "console/ascii.h"
#include "console/cp437.h"

#ifndef NIMBREL_VERSION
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

/// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

json parse(std::string_view text) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) throw AnswerFault{"malformed JSON"};
    if (!doc.is_object()) throw AnswerFault{"an answer that is not a JSON object"};
    return doc;
}

bool safe_id(std::string_view id) {
    if (id.empty() || id.size() > 200) return false;
    for (char c : id)
        if (!ascii::is_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

bool transient(const HttpResponse& r) {
    using F = HttpResponse::Failure;
    return r.failure == F::Timeout || r.failure == F::Refused || (r.failure == F::None && r.status >= 500);
}

std::string cause_of(const HttpResponse& r) {
    using F = HttpResponse::Failure;
    switch (r.failure) {
    case F::None: return "HTTP " + std::to_string(r.status);
    case F::Timeout: return "timed out (" + r.error + ")";
    case F::Refused: return "connection refused (" + r.error + ")";
    case F::TooLarge: return r.error;
    case F::Cancelled: return "cancelled";
    case F::Network: break;
    }
    return r.error;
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

std::optional<long long> issuance_seconds(std::string_view t) {
    int y, mo, d, h, mi, s;
    if (!digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' ||
        !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::size_t i = 19;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    long long offset = 0;
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2, om))
            return std::nullopt;
        offset = (t[i] == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
        i += 6;
    } else {
        return std::nullopt;   // a time without an offset says nothing certain
    }
    if (i != t.size()) return std::nullopt;
    return days_from_civil(y, mo, d) * 86400 + h * 3600LL + mi * 60LL + s - offset;
}

std::string newest_product_id(std::string_view text) {
    const json doc = parse(text);
    auto graph = doc.find("@graph");
    if (graph == doc.end() || !graph->is_array()) throw AnswerFault{"a list answer without \"@graph\""};
    std::string best;
    long long best_time = 0;
    for (const json& item : *graph) {
        if (!item.is_object()) continue;
        auto id = item.find("id");
        auto when = item.find("issuanceTime");
        if (id == item.end() || !id->is_string() || when == item.end() || !when->is_string()) continue;
        const std::string& id_text = id->get_ref<const std::string&>();
        auto t = issuance_seconds(when->get_ref<const std::string&>());
        if (!t || !safe_id(id_text)) continue;
        if (best.empty() || *t > best_time) {
            best = id_text;
            best_time = *t;
        }
    }
    if (best.empty()) throw AnswerFault{graph->empty() ? "an empty list" : "a list without a usable product"};
    return best;
}

std::string product_text(std::string_view text) {
    json doc = parse(text);
    auto t = doc.find("productText");
    if (t == doc.end() || !t->is_string()) throw AnswerFault{"an answer without \"productText\""};
    std::string& product = t->get_ref<std::string&>();
    if (product.size() > kMaxText)
        throw AnswerFault{"a product text larger than " + std::to_string(kMaxText >> 20) + " MB"};
    return std::move(product);
}

std::string user_agent(std::string_view contact) {
    std::string ua = "Nimbrel/" NIMBREL_VERSION;
    if (contact.empty()) return ua;
    // A header holds printable ASCII only: a line end would start another.
    ua += " (";
    for (char c : contact) ua += (c >= ' ' && c <= '~') ? c : '?';
    return ua + ")";
}

Fetched fetch_product(const Source& source, std::string_view code, const Cancel& cancel) {
    Fetched out;
    auto parts = split_code(code);
    if (!parts) {
        out.url = source.root;
        out.cause = "not a product code (three letters of type, then the location)";
        return out;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(source.time_limit));
    HttpRequest request;
    request.headers = {"Accept: application/ld+json"};
    request.user_agent = user_agent(source.contact);
    request.cafile = source.cafile;
    request.connect_timeout = source.connect_timeout;
    request.deadline = deadline;
    // The JSON of a text of kMaxText bytes: escapes can make it longer.
    request.max_body = kMaxText + kMaxText / 2;

    // One GET, tried again after a timeout, a refusal or a 5xx answer.
    auto get = [&](const std::string& url) -> std::optional<std::string> {
        out.url = url;
        request.url = url;
        for (int attempt = 0;; ++attempt) {
            HttpResponse r = http_get(request, cancel);
            if (r.failure == HttpResponse::Failure::Cancelled || cancel.is_set()) {
                out.cancelled = true;
                out.cause = "cancelled";
                return std::nullopt;
            }
            if (r.failure == HttpResponse::Failure::None && r.status >= 200 && r.status < 300)
                return std::move(r.body);
            out.cause = cause_of(r);
            out.timed_out = r.failure == HttpResponse::Failure::Timeout;
            const auto left =
                std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (!transient(r) || attempt >= source.retries || left <= source.retry_pause) {
                if (transient(r) && attempt < source.retries) out.cause += ", out of time to try again";
                return std::nullopt;
            }
            if (!cancel.pause(source.retry_pause)) {
                out.cancelled = true;
                out.cause = "cancelled";
                return std::nullopt;
            }
        }
    };

    try {
        auto list = get(source.root + "/products/types/" + parts->type + "/locations/" + parts->location);
        if (!list) return out;
        const std::string id = newest_product_id(*list);
        auto product = get(source.root + "/products/" + id);
        if (!product) return out;
        std::string utf8 = product_text(*product);
        product.reset();   // one copy of a large product at a time
        out.text = cp437::from_utf8(utf8);
        out.ok = true;
        out.cause.clear();
    } catch (const AnswerFault& fault) {
        out.cause = fault.what;
    }
    return out;
}

}   // namespace nimbrel::sim::nws
