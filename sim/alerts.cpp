/*
 * Turns the JSON answer to a query for weather alerts into a list of alerts, and that list into a
 * CP437 text that can be cut down again later. An alerts code is split into areas, each answer is
 * read into alerts, lists are merged newest first, and the text is composed with a count of lines
 * for its head and for each alert. A stored text is then served again from these counts alone, by
 * leaving out the line ranges of ended alerts. The counts must therefore match the text exactly,
 * so a helper that appends lines also returns how many it added.
 */
#include "sim/alerts.h"

#include <algorithm>
#include <limits>
#include <set>

#include "console/ascii.h"
#include "console/cp437.h"
#include "sim/json_reader.h"

namespace nimbrel::sim::nws {
namespace {

using json = nlohmann::json;

constexpr std::size_t kColumns = 79;
constexpr std::string_view kPrefix = "ALERTS:";

/// A member's text; empty when it is missing, null or not a text.
std::string text_of(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Empty for a missing or non-text member, which lets read_alerts() fall back from "ends" to
// "expires" and from "onset" to "effective".
std::optional<Instant> time_of(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return read_time(it->get_ref<const std::string&>());
}

/// The first non-empty text of parameters.NWSheadline (an array of texts).
std::string nws_headline(const json& properties) {
    auto p = properties.find("parameters");
    if (p == properties.end() || !p->is_object()) return {};
    auto h = p->find("NWSheadline");
    if (h == p->end() || !h->is_array()) return {};
    for (const json& line : *h)
        if (line.is_string() && !line.get_ref<const std::string&>().empty()) return line.get<std::string>();
    return {};
}

/// text (CP437, no line ends) cut into lines of at most kColumns at blanks,
/// each made safe for the writer, appended to out; returns the count.
std::size_t wrap(std::string_view text, std::vector<std::string>& out) {
    std::size_t count = 0;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty()) {
        std::string_view piece = text;
        if (piece.size() > kColumns) {
            // The search covers 80 characters, so a blank just after a full line of 79 still
            // counts and that line is kept whole. A word longer than 79 has no blank to offer and
            // is cut at 79.
            auto blank = piece.substr(0, kColumns + 1).rfind(' ');
            piece = piece.substr(0, blank == std::string_view::npos || blank == 0 ? kColumns : blank);
        }
        // The blank at the cut stays at the front of text and is stripped below, so the next line
        // starts with a word.
        text.remove_prefix(piece.size());
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        out.push_back(writer_safe(std::string{piece}));
        ++count;
    }
    return count;
}

/// One line of the composed text: UTF-8 made upper case and CP437.
std::size_t composed(std::string_view utf8, std::vector<std::string>& out) {
    std::string line = cp437::from_utf8(ascii::upper(utf8));
    // A line end inside the service's text would add a line that wrap() does not count, and
    // stored_alerts() would then cut later blocks at the wrong place.
    for (char& c : line)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return wrap(line, out);
}

/// The lines of a text made by joined(): split at LF, no line after the last LF.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    // Undoes joined() exactly, empty lines included: "A\n\n" gives "A" and an empty line. This is
    // what makes the stored line counts usable as indexes.
    while (!text.empty()) {
        const auto lf = text.find('\n');
        out.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

/// The service's own text, as it gives it: its lines, CP437.
std::size_t given(std::string_view utf8, std::vector<std::string>& out) {
    // Unlike composed(), this neither wraps the lines nor changes their case. Line ends at the end
    // of the text are removed first, so they add no empty lines to the block, and the CR of a CR
    // LF goes with each line.
    std::string text = cp437::from_utf8(utf8);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<std::string> lines = lines_of(text);
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
    }
    // The strings have been moved out, but the vector still has all its elements, so its size is
    // the count of lines appended.
    return lines.size();
}

std::string area_list(const AlertsCode& code) {
    std::string out;
    for (const std::string& a : code.areas) out += (out.empty() ? "" : ", ") + a;
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}   // namespace

bool is_alerts_code(std::string_view code) {
    return code.size() >= kPrefix.size() && ascii::upper(code.substr(0, kPrefix.size())) == kPrefix;
}

std::optional<AlertsCode> split_alerts_code(std::string_view code) {
    if (!is_alerts_code(code)) return std::nullopt;
    std::string_view rest = code.substr(kPrefix.size());
    AlertsCode out;
    // One area is taken per pass. An empty one, as in "ALERTS:" or after a comma at the end,
    // matches neither form and makes the whole code invalid.
    for (;;) {
        const auto comma = rest.find(',');
        const std::string area = ascii::upper(rest.substr(0, comma));
        const bool wide = area.size() == 2 && ascii::is_upper(area[0]) && ascii::is_upper(area[1]);
        const bool zone = area.size() == 6 && ascii::is_upper(area[0]) && ascii::is_upper(area[1]) &&
                          (area[2] == 'Z' || area[2] == 'C') && ascii::is_digit(area[3]) &&
                          ascii::is_digit(area[4]) && ascii::is_digit(area[5]);
        if (!wide && !zone) return std::nullopt;
        // A repeated area is dropped before it can count towards the limit: "ALERTS:IA,ia,IAZ049"
        // gives the two areas IA and IAZ049.
        if (std::find(out.areas.begin(), out.areas.end(), area) == out.areas.end()) {
            out.areas.push_back(area);
            (wide ? out.wide : out.zones).push_back(area);
        }
        // Checked after the area is added, so 20 different areas pass and the 21st refuses the
        // code.
        if (out.areas.size() > kMaxAreas) return std::nullopt;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::vector<Alert> read_alerts(std::string_view text, long long now) {
    const json doc =
        read_json(text, {"features", "properties", "id", "status", "sent", "effective", "onset", "expires",
                         "ends", "event", "severity", "urgency", "certainty", "headline", "parameters",
                         "NWSheadline", "areaDesc", "description", "instruction"});
    // Only an answer of the wrong overall shape raises a fault. A single feature that is malformed
    // is skipped below, and the other alerts are still given.
    if (!doc.is_object()) throw AnswerFault{"an answer that is not a JSON object"};
    auto features = doc.find("features");
    if (features == doc.end() || !features->is_array())
        throw AnswerFault{"an alerts answer without \"features\""};
    std::vector<Alert> out;
    for (const json& feature : *features) {
        if (!feature.is_object()) continue;
        auto p = feature.find("properties");
        if (p == feature.end() || !p->is_object()) continue;
        // A missing status reads as empty, so such an alert is left out too.
        if (text_of(*p, "status") != "Actual") continue;
        Alert a;
        a.id = text_of(*p, "id");
        a.until = time_of(*p, "ends");
        if (!a.until) a.until = time_of(*p, "expires");
        // An alert that ends exactly now has ended, the same limit as in stored_alerts(). One with
        // no readable end is kept.
        if (a.until && a.until->seconds <= now) continue;
        const auto sent = time_of(*p, "sent");
        // The lowest value puts an alert without a readable time after all the dated ones in the
        // newest-first order.
        a.sent = sent ? sent->seconds : std::numeric_limits<long long>::min();
        a.from = time_of(*p, "onset");
        if (!a.from) a.from = time_of(*p, "effective");
        a.event = text_of(*p, "event");
        a.severity = text_of(*p, "severity");
        a.urgency = text_of(*p, "urgency");
        a.certainty = text_of(*p, "certainty");
        a.headline = nws_headline(*p);
        if (a.headline.empty()) a.headline = text_of(*p, "headline");
        a.area_desc = text_of(*p, "areaDesc");
        a.description = text_of(*p, "description");
        a.instruction = text_of(*p, "instruction");
        out.push_back(std::move(a));
    }
    // Merging with an empty list is what sorts the alerts and removes repeated ids.
    return merge_alerts(std::move(out), {});
}

std::vector<Alert> merge_alerts(std::vector<Alert> a, std::vector<Alert> b) {
    for (Alert& x : b) a.push_back(std::move(x));
    // Sorting comes before the removal of repeats, so of two alerts with the same id the one sent
    // later stays. On equal times the stable sort keeps those of a ahead of those of b.
    std::stable_sort(a.begin(), a.end(), [](const Alert& x, const Alert& y) { return x.sent > y.sent; });
    std::vector<Alert> out;
    std::set<std::string> seen;
    // Alerts without an id cannot be told apart by it, so each of them is kept.
    for (Alert& x : a)
        if (x.id.empty() || seen.insert(x.id).second) out.push_back(std::move(x));
    return out;
}

AlertsText compose_alerts(const AlertsCode& code, const std::vector<Alert>& alerts, const Instant& fetched) {
    AlertsText out;
    std::vector<std::string> lines;
    const std::string areas = area_list(code);
    // With no alerts the text is the head alone and there are no blocks.
    if (alerts.empty()) {
        out.head_lines =
            composed("NO ACTIVE WEATHER ALERTS FOR " + areas + " AS OF " + product_time(fetched), lines);
        out.text = joined(lines);
        return out;
    }
    out.head_lines = composed("WEATHER ALERTS FOR " + areas + " AS OF " + product_time(fetched), lines);
    lines.emplace_back();
    // The blank line belongs to the head, so the first block starts right at head_lines.
    ++out.head_lines;
    for (const Alert& a : alerts) {
        // Counts every line this alert adds, blank ones included. With one line each for event,
        // headline, times and area, and a description of three lines, it is 4 + (1 + 3) + 2 = 10.
        std::size_t n = 0;
        auto or_unknown = [](const std::string& s) { return s.empty() ? std::string{"UNKNOWN"} : s; };
        n += composed((a.event.empty() ? std::string{"WEATHER ALERT"} : a.event) + " (SEVERITY " +
                          or_unknown(a.severity) + ", URGENCY " + or_unknown(a.urgency) + ", CERTAINTY " +
                          or_unknown(a.certainty) + ")",
                      lines);
        if (!a.headline.empty()) n += composed(a.headline, lines);
        std::string when;
        if (a.from) when = "FROM " + alert_time(*a.from) + " ";
        when += a.until ? "UNTIL " + alert_time(*a.until) : std::string{"UNTIL FURTHER NOTICE"};
        n += composed(when, lines);
        if (!a.area_desc.empty()) n += composed("FOR " + a.area_desc, lines);
        if (!a.description.empty()) {
            lines.emplace_back();
            n += 1 + given(a.description, lines);
        }
        if (!a.instruction.empty()) {
            lines.emplace_back();
            n += 1 + given(a.instruction, lines);
        }
        lines.emplace_back("$$");
        lines.emplace_back();
        n += 2;
        // An alert without an end gets kNoEnd, a time so far ahead that the comparison in
        // stored_alerts() keeps it.
        out.blocks.push_back({a.until ? a.until->seconds : kNoEnd, n});
    }
    out.text = joined(lines);
    return out;
}

std::string stored_alerts(const AlertsCode& code, const AlertsText& stored, const Instant& fetched,
                          long long now, StoredHead head) {
    const std::vector<std::string> all = lines_of(stored.text);
    std::vector<std::string> kept;
    // Starts past the old head, which is written anew below. The limits to all.size() here and in
    // the loop keep the ranges inside the text even if the stored counts are larger than it.
    std::size_t at = std::min(stored.head_lines, all.size());
    for (const AlertsText::Block& b : stored.blocks) {
        const std::size_t end = std::min(at + b.lines, all.size());
        if (b.until > now)
            kept.insert(kept.end(), all.begin() + static_cast<long>(at),
                        all.begin() + static_cast<long>(end));
        // Moves on whether or not the block was kept. With a head of 2 lines and blocks of 10 and
        // 8, the second covers indexes 12 to 19 even when the first has ended.
        at = end;
    }
    const std::string areas = area_list(code);
    const std::string when = product_time(fetched);
    std::vector<std::string> lines;
    // Also the case of a copy stored without any blocks. After a failed fetch the wording claims
    // only what was known at the fetch, as newer alerts may exist.
    if (kept.empty()) {
        composed(head == StoredHead::AsOf ? "NO ACTIVE WEATHER ALERTS FOR " + areas + " AS OF " + when
                                          : "NO ACTIVE WEATHER ALERTS ARE KNOWN FOR " + areas +
                                                " SINCE THE LIST WAS LAST FETCHED AT " + when,
                 lines);
        return joined(lines);
    }
    composed("WEATHER ALERTS FOR " + areas + (head == StoredHead::AsOf ? " AS OF " : " AS LAST FETCHED AT ") +
                 when,
             lines);
    // The old blank line went with the old head, so a new one is put before the blocks.
    lines.emplace_back();
    lines.insert(lines.end(), kept.begin(), kept.end());
    return joined(lines);
}

std::string writer_safe(std::string line) {
    // Tested again after each blank, since a blank shifts the second character into third place:
    // "IAZ049" needs one blank, but "AZZ" needs two.
    auto dropped = [](const std::string& l) {
        return (!l.empty() && (l[0] == '.' || l[0] == '>')) ||
               (l.size() >= 3 && (l[2] == 'Z' || l[2] == 'z'));
    };
    while (dropped(line)) line.insert(0, " ");
    return line;
}

}   // namespace nimbrel::sim::nws
