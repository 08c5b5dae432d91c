#include "sim/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel::sim::nws {
namespace {

using json = nlohmann::json;

// What one kept value is counted as, beside the bytes of its text: about what
// a value, its place in its container and a container's own allocation cost.
constexpr std::size_t kValueCost = 64;
constexpr std::size_t kBudgetFloor = 64 * 1024;

/// The SAX events of nlohmann's parser, building the kept part of the
/// document the way its own DOM builder does (a stack of the open
/// containers), skipping unwanted members whole.
class Builder {
public:
    Builder(const JsonKeys& keys, std::size_t budget) : keys_{keys}, budget_{budget} {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(json::number_integer_t v) { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(v); }
    bool string(json::string_t& v) {
        if (skipping()) return skip_scalar();
        if (!charge(v.size())) return false;
        return value(std::move(v));
    }
    bool binary(json::binary_t&) { return fault("malformed JSON"); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        if (skip_depth_ != 0) return true;
        if (!keys_.has(name)) {
            skip_next_ = true;
            return true;
        }
        if (!charge(name.size())) return false;
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return fault("malformed JSON");
    }

    json take() { return std::move(root_); }
    const std::string& fault_text() const { return fault_; }

private:
    bool skipping() const { return skip_depth_ != 0 || skip_next_; }
    bool skip_scalar() {
        skip_next_ = false;
        return true;
    }
    bool fault(std::string what) {
        if (fault_.empty()) fault_ = std::move(what);
        return false;
    }
    bool charge(std::size_t bytes) {
        used_ += kValueCost + bytes;
        return used_ <= budget_ || fault("malformed JSON (more values than an answer of its size holds)");
    }

    /// Where a new value goes: the root, the open array's end or the open
    /// object's member named by the last key.
    json* place() {
        if (stack_.empty()) return &root_;
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(nullptr);
            return &parent.back();
        }
        return &parent[key_];
    }

    template <typename V>
    bool value(V&& v) {
        if (skipping()) return skip_scalar();
        if (!charge(0)) return false;
        *place() = std::forward<V>(v);
        return true;
    }

    bool open(json::value_t type) {
        if (++depth_ > kMaxDepth)
            return fault("malformed JSON (nested deeper than " + std::to_string(kMaxDepth) + ")");
        if (skip_depth_ != 0) return true;
        if (skip_next_) {
            skip_next_ = false;
            skip_depth_ = depth_;
            return true;
        }
        if (!charge(0)) return false;
        json* at = place();
        *at = json(type);
        stack_.push_back(at);
        return true;
    }

    bool close() {
        if (skip_depth_ != 0) {
            if (depth_ == skip_depth_) skip_depth_ = 0;
        } else {
            stack_.pop_back();
        }
        --depth_;
        return true;
    }

    const JsonKeys& keys_;
    std::size_t budget_;
    std::size_t used_ = 0;
    json root_;
    std::vector<json*> stack_;   // the open kept containers; they do not move while open
    std::string key_;
    int depth_ = 0;
    int skip_depth_ = 0;       // the depth of the container being skipped; 0: none
    bool skip_next_ = false;   // the next value is an unwanted member's
    std::string fault_;
};

}   // namespace

json read_json(std::string_view text, const JsonKeys& keys) {
    Builder builder{keys, 2 * text.size() + kBudgetFloor};
    bool ok = false;
    try {
        ok = json::sax_parse(text, &builder, json::input_format_t::json, true);
    } catch (const json::exception&) {
        ok = false;
    }
    if (!ok) throw AnswerFault{builder.fault_text().empty() ? "malformed JSON" : builder.fault_text()};
    return builder.take();
}

}   // namespace nimbrel::sim::nws
