#pragma once
/// Reads the web API's JSON answers within bounds: containers nested at most
/// kMaxDepth deep, and only the object members a reader asks for built into
/// the document (the rest, such as an alert's polygons, is parsed and
/// dropped). What is built is held to a few times the answer's size, so no
/// answer within the size limit can cost much more memory than itself, however
/// it is shaped. Anything else is refused as malformed.
#include <initializer_list>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/nws.h"

namespace nimbrel::sim::nws {

/// Containers (objects and arrays) nested deeper than this make an answer malformed.
inline constexpr int kMaxDepth = 64;

/// The object member names a reader uses, at any depth: members with other
/// names are left out of the document. Arrays keep all their elements.
class JsonKeys {
public:
    /// names: texts that outlive the keys (literals).
    JsonKeys(std::initializer_list<std::string_view> names) : names_(names) {}
    bool has(std::string_view name) const {
        for (std::string_view n : names_)
            if (n == name) return true;
        return false;
    }

private:
    std::vector<std::string_view> names_;
};

/// The answer as a document of the members named in keys; raises AnswerFault
/// ("malformed JSON ...") for text that is not JSON, nested deeper than
/// kMaxDepth, or whose kept part would outgrow its budget (about twice
/// the answer's size).
nlohmann::json read_json(std::string_view text, const JsonKeys& keys);

}   // namespace nimbrel::sim::nws
