// The bounded JSON reader of the web API's answers against nlohmann's own
// parser: the document it builds is the whole document with the unwanted
// members left out; it refuses exactly what is not JSON and what nests deeper
// than 64; and its budget refuses nothing small (an answer of 2,000 bytes or
// fewer cannot outgrow it). Seeds: the recorded answers of tests/data/nws/api.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "sim/json_reader.h"

namespace {

using json = nlohmann::json;
namespace nws = nimbrel::sim::nws;

const nws::JsonKeys kKeys{"@graph",     "id",         "issuanceTime", "productText", "features",
                          "properties", "status",     "sent",         "ends",        "expires",
                          "event",      "parameters", "NWSheadline",  "description"};

/// The deepest nesting of containers in doc, without recursion.
int depth_of(const json& doc) {
    int deepest = 0;
    std::vector<std::pair<const json*, int>> open{{&doc, 0}};
    while (!open.empty()) {
        auto [j, d] = open.back();
        open.pop_back();
        if (!j->is_structured()) continue;
        deepest = std::max(deepest, d + 1);
        for (const json& child : *j) open.push_back({&child, d + 1});
    }
    return deepest;
}

/// doc with only the members kKeys names, at every depth.
json kept(const json& doc) {
    if (doc.is_object()) {
        json out = json::object();
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (kKeys.has(it.key())) out[it.key()] = kept(it.value());
        return out;
    }
    if (doc.is_array()) {
        json out = json::array();
        for (const json& e : doc) out.push_back(kept(e));
        return out;
    }
    return doc;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using nimbrel::fuzz::check;
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    const json whole = json::parse(text, nullptr, false);
    try {
        const json doc = nws::read_json(text, kKeys);
        check(!whole.is_discarded(), "what the reader takes is JSON");
        check(depth_of(whole) <= nws::kMaxDepth, "what the reader takes nests 64 deep at most");
        check(doc == kept(whole), "the reader builds the document without the unwanted members");
    } catch (const nws::AnswerFault& fault) {
        check(contains(fault.what, "malformed JSON"), "a refused answer is malformed");
        if (contains(fault.what, "nested deeper")) {
            // The reader stops at the 65th level, so the rest may not be JSON.
            check(whole.is_discarded() || depth_of(whole) > nws::kMaxDepth,
                  "only what nests deeper is refused so");
        } else if (contains(fault.what, "more values")) {
            check(size > 2000, "no answer of 2,000 bytes or fewer outgrows the budget");
        } else {
            check(whole.is_discarded(), "only what is not JSON is refused as such");
        }
    }
    return 0;
}
