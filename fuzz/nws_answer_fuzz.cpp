// The weather service's web answers, as the service's source reads them: a
// list answer gives the id of its newest product or is refused as a fault,
// a product answer gives its text or is refused, an alerts answer gives a
// text made up as it says, and nothing else escapes.
// An id taken is one that cannot reach outside the products' folder; a
// time, a product code and a contact give what their readers promise.
// Seeds: the recorded answers of tests/data/nws/api.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ascii.h"
#include "fuzz/fuzz_checks.h"
#include "sim/alerts.h"
#include "sim/nws.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace nws = nimbrel::sim::nws;
    using nimbrel::fuzz::check;
    const std::string_view text{reinterpret_cast<const char*>(data), size};

    try {
        const auto newest = nws::newest_product(text, 4102444800);   // 2100-01-01
        const std::string id = newest ? newest->id : "none";
        check(!id.empty() && id.size() <= 200, "an id taken is 1-200 bytes");
        for (const char c : id)
            check(nimbrel::ascii::is_alnum(c) || c == '-' || c == '_',
                  "an id taken has letters, digits, '-' and '_' only");
    } catch (const nws::AnswerFault& fault) {
        check(!fault.what.empty(), "a list answer's fault says what it lacks");
    }
    try {
        const std::string product = nws::product_text(text);
        check(product.size() <= nws::kMaxText, "a product text is at most the largest taken");
    } catch (const nws::AnswerFault& fault) {
        check(!fault.what.empty(), "a product answer's fault says what it lacks");
    }

    (void)nws::issuance_seconds(text);
    if (const auto code = nws::split_code(text)) {
        check(code->type.size() == 3 && !code->location.empty(), "a code is a type of three and a location");
        for (const char c : code->type + code->location)
            check(nimbrel::ascii::is_digit(c) || nimbrel::ascii::is_upper(c),
                  "a code is upper-case letters and digits");
    }
    for (const char c : nws::user_agent(text)) check(c >= ' ' && c <= '~', "a User-Agent is printable ASCII");

    // Alerts: a text of the kept alerts, made up as it says, whose own lines
    // the bulletin writer keeps; served again later, never longer.
    if (const auto areas = nws::split_alerts_code(text)) {
        check(!areas->areas.empty() && areas->areas.size() <= nws::kMaxAreas,
              "an alerts code names 1-20 areas");
        check(areas->zones.size() + areas->wide.size() == areas->areas.size(),
              "each area is a zone or wider");
    }
    try {
        constexpr long long kNow = 1799080200;   // 2027-01-04T16:30:00Z
        const auto alerts = nws::read_alerts(text, kNow);
        for (const auto& a : alerts) check(!a.until || a.until->seconds > kNow, "no alert kept has ended");
        const auto code = nws::split_alerts_code("ALERTS:IAZ049,IA");
        const nws::AlertsText t = nws::compose_alerts(*code, alerts, {kNow, -6 * 3600});
        std::vector<std::string_view> lines;
        for (std::string_view rest = t.text; !rest.empty();) {
            const auto lf = rest.find('\n');
            check(lf != std::string_view::npos, "every line of the text ends in LF");
            lines.push_back(rest.substr(0, lf));
            rest.remove_prefix(lf + 1);
        }
        std::size_t counted = t.head_lines;
        for (const auto& b : t.blocks) counted += b.lines;
        check(counted == lines.size(), "the head and the blocks make up the text");
        check(t.blocks.size() == alerts.size(), "a block for each alert");
        for (std::size_t i = 0; i < t.head_lines; ++i) {
            const std::string_view l = lines[i];
            check(l.size() <= 79, "a head line fits 79 columns");
            check(l.empty() || (l[0] != '.' && l[0] != '>' && (l.size() < 3 || (l[2] & ~0x20) != 'Z')),
                  "a head line is one the writer keeps");
        }
        const std::string later =
            nws::stored_alerts(*code, t, {kNow, 0}, kNow + 86400, nws::StoredHead::LastFetched);
        check(!later.empty() && later.back() == '\n', "a stored list served again is a text");
    } catch (const nws::AnswerFault& fault) {
        check(!fault.what.empty(), "an alerts answer's fault says what it lacks");
    }
    return 0;
}
