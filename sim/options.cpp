/*
 * Turns the text of a port setting into an Options and passes parts of it on to the modem and the
 * fetching code. parse_spec cuts the text at the first "?", files the front as a folder or a URL
 * and gives the rest to apply_options, which sets fields from left to right. apply_host fills in a
 * contact and a cache folder that are still empty, so it has to run after the parsing. A faulty
 * option ends in std::invalid_argument from bad(), and the options before it stay applied in the
 * caller's object.
 */
#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace nimbrel::sim {
namespace {

[[noreturn]] void bad(std::string_view what, std::string_view text) {
    throw std::invalid_argument(std::string{what} + " \"" + std::string{text} + "\"");
}

// The whole text has to be the number, so "", "12x" and "+5" are refused, as is a value too large
// for T. With an unsigned T a minus sign is refused too, which covers split=-1.
template <typename T>
T number(std::string_view text, std::string_view option) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        bad("not a number in option", option);
    return value;
}

// "9600" gives "CONNECT 9600" and an empty tail a bare "CONNECT". The result is never empty,
// because an empty Attempt::connect stands for the default text.
std::string connect_text(std::string_view tail) {
    return tail.empty() ? std::string{"CONNECT"} : "CONNECT " + std::string{tail};
}

// Reads NAME[:TEXT][@RINGS]. The ring count comes off first: "connect:14400@3" gives 3 rings, then
// the name "connect" and the result "CONNECT 14400".
Attempt parse_attempt(std::string_view item) {
    Attempt a;
    if (auto at = item.find('@'); at != std::string_view::npos) {
        a.rings = number<int>(item.substr(at + 1), item);
        // -1 is the mark for "take Options::rings", so a typed -1 must not get through.
        if (a.rings < 0) bad("negative ring count in", item);
        item = item.substr(0, at);
    }
    std::string_view name = item;
    std::string_view arg;
    // Tells "connect:" (a bare CONNECT) from "connect" (the default text), and lets "busy:" be
    // refused although its text is empty.
    bool has_arg = false;
    if (auto colon = item.find(':'); colon != std::string_view::npos) {
        name = item.substr(0, colon);
        arg = item.substr(colon + 1);
        has_arg = true;
    }
    struct Name {
        std::string_view text;
        Outcome outcome;
    };
    static constexpr Name kNames[] = {
        {"connect", Outcome::Connect},     {"okconnect", Outcome::OkConnect},
        {"busy", Outcome::Busy},           {"noanswer", Outcome::NoAnswer},
        {"nocarrier", Outcome::NoCarrier}, {"nodialtone", Outcome::NoDialtone},
        {"ring", Outcome::Ring},           {"error", Outcome::Error},
        {"silence", Outcome::Silence},
    };
    bool found = false;
    for (const Name& n : kNames)
        if (n.text == name) {
            a.outcome = n.outcome;
            found = true;
        }
    if (!found) bad("unknown dial outcome", item);
    if (has_arg) {
        if (a.outcome != Outcome::Connect && a.outcome != Outcome::OkConnect)
            bad("only connect takes a text:", item);
        a.connect = connect_text(arg);
    }
    return a;
}

// -1 means unset in silent, drop and garbage, so a negative entry is an error.
int entry_number(std::string_view text, std::string_view option) {
    int k = number<int>(text, option);
    if (k < 0) bad("negative entry in option", option);
    return k;
}

}   // namespace

void apply_options(std::string_view text, Options& o) {
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view opt = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (opt.empty()) continue;
        auto eq = opt.find('=');
        if (eq == std::string_view::npos) bad("option without a value:", opt);
        std::string_view key = opt.substr(0, eq), value = opt.substr(eq + 1);
        if (key == "attempts") {
            o.attempts.clear();
            while (true) {
                auto comma = value.find(',');
                o.attempts.push_back(parse_attempt(value.substr(0, comma)));
                // Tested after the push, so the list gets at least one entry, and a trailing comma
                // leaves an empty item that parse_attempt refuses.
                if (comma == std::string_view::npos) break;
                value = value.substr(comma + 1);
            }
        } else if (key == "connect") {
            o.connect = connect_text(value);
        } else if (key == "rings") {
            o.rings = number<int>(value, opt);
            if (o.rings < 0) bad("negative ring count in", opt);
        } else if (key == "speed") {
            o.speed = number<long>(value, opt);
            if (o.speed < 0) bad("negative speed in", opt);
        } else if (key == "split") {
            o.split = number<std::size_t>(value, opt);
        } else if (key == "seed") {
            o.seed = number<std::uint64_t>(value, opt);
        } else if (key == "silent") {
            o.silent = entry_number(value, opt);
        } else if (key == "drop") {
            const auto colon = value.find(':');
            const std::string_view point = colon == std::string_view::npos ? "" : value.substr(colon + 1);
            if (value == "bye") {
                o.drop_at_bye = true;
                continue;
            }
            o.drop = entry_number(value.substr(0, colon), opt);
            // "drop=2" means halfway, but "drop=2:" has a colon with nothing after it and falls
            // through to the error.
            if (point.empty() && colon == std::string_view::npos) {
                o.drop_point = DropPoint::Halfway;
            } else if (point == "chatter" && o.drop > 0) {
                o.drop_point = DropPoint::AfterChatter;
            } else if (point == "prompt" && o.drop == 0) {
                o.drop_point = DropPoint::AfterPrompt;
            } else {
                bad("unknown place in option", opt);
            }
        } else if (key == "garbage") {
            auto colon = value.find(':');
            o.garbage = entry_number(value.substr(0, colon), opt);
            if (colon != std::string_view::npos)
                o.garbage_size = number<std::size_t>(value.substr(colon + 1), opt);
        } else if (key == "cafile") {
            o.cafile = std::string{value};
        } else if (key == "contact") {
            o.contact = std::string{value};
        } else if (key == "cache") {
            o.cache = std::string{value};
        } else if (key == "timeout") {
            o.timeout = number<double>(value, opt);
            // Written as a negation so that NaN, which from_chars can read, is refused as well.
            if (!(o.timeout > 0)) bad("timeout must be positive in", opt);
        } else {
            bad("unknown option", opt);
        }
    }
}

bool is_url(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

Options parse_spec(std::string_view spec) {
    Options o;
    auto q = spec.find('?');
    std::string_view source = spec.substr(0, q);
    if (is_url(source)) {
        while (source.size() > 1 && source.back() == '/') source.remove_suffix(1);
        o.url = std::string{source};
        // Set before the options are applied, so that speed= can replace it.
        o.speed = kUrlSourceSpeed;
    } else {
        o.dir = std::string{source};
    }
    if (q != std::string_view::npos) apply_options(spec.substr(q + 1), o);
    return o;
}

void apply_host(const HostSettings& host, Options& o) {
    if (o.contact.empty()) o.contact = host.contact;
    if (o.cache.empty()) o.cache = host.cache_dir;
    if (Reporter* r = host.reporter) o.report = [r](const std::string& line) { r->report(line); };
    if (const char* env = std::getenv("NIMBREL_NWS_CONTACT"); env != nullptr && *env != '\0') o.contact = env;
}

nws::Source url_source(const Options& o) {
    nws::Source source;
    source.root = o.url;
    source.contact = o.contact;
    source.cafile = o.cafile;
    source.time_limit = o.timeout;
    // timeout=4 brings the connect limit down from 10 to 4 seconds; timeout=30 leaves it at 10.
    source.connect_timeout = std::min(source.connect_timeout, o.timeout);
    return source;
}

// The reference points into o.attempts, or to a static default when that is empty, so it holds
// only as long as o keeps its list.
const Attempt& attempt_for(const Options& o, int n) {
    static const Attempt kDefault{};
    if (o.attempts.empty()) return kDefault;
    // With "busy,connect" dial 1 is busy and dials 2, 3 and later connect; an n below 1 counts as
    // the first dial.
    std::size_t i = n < 1 ? 0 : static_cast<std::size_t>(n - 1);
    return o.attempts[std::min(i, o.attempts.size() - 1)];
}

}   // namespace nimbrel::sim
