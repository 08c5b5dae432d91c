// The weather service's web answers, as the service's source reads them: a
// list answer gives the id of its newest product or is refused as a fault,
// a product answer gives its text or is refused, and nothing else escapes.
// An id taken is one that cannot reach outside the products' folder; a
// time, a product code and a contact give what their readers promise.
// Seeds: the recorded answers of tests/data/nws/api.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_checks.h"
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
            check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_',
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
            check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'), "a code is upper-case letters and digits");
    }
    for (const char c : nws::user_agent(text)) check(c >= ' ' && c <= '~', "a User-Agent is printable ASCII");
    return 0;
}
