/*
 * Sorts body lines by a fixed chain of tests in which the first that applies decides. One search
 * per line gathers the texts it holds as bits, and ClassifyLine then reads those bits in its own
 * order.
 */
#include "bulletin/line_filter.h"

#include "console/ascii.h"

namespace nimbrel {

LineFilter::LineFilter(std::string_view command, std::string_view k_marker, std::string_view z_marker) {
    const std::array<std::string, 6> texts = {
        "SESSION:",
        "STRATOVELL (TM)",
        std::string{command},
        std::string{k_marker},
        std::string{z_marker},
        "LOCAL FORECAST",
    };
    for (std::size_t k = 0; k < texts.size(); ++k)
        if (texts[k].empty()) always_ |= 1u << k;
    search_ = TextSearch{texts};
}

unsigned LineFilter::holds(std::string_view line) const {
    unsigned found = always_;
    search_.each_match(line, [&](std::size_t k, std::size_t) { found |= 1u << k; });
    return found;
}

LineFilter FilterFor(const ScriptEntry& entry) {
    // A command of blanks alone becomes empty here, and its bit is then set for every line.
    std::string_view command = entry.command;
    while (!command.empty() && command.back() == ' ') command.remove_suffix(1);
    return LineFilter{command, "K" + entry.code, entry.code + "Z"};
}

LineKind ClassifyLine(const LineFilter& filter, std::string_view line, bool in_bullet) {
    // From here on the line has at least two characters, which front() and line[1] below rely on.
    if (line.size() < 2) return LineKind::Dropped;
    // A formatted "$$" arrives as "$$ " and ends the paragraph here; the comparison further down
    // meets the unformatted one.
    if (line.size() == 3) return LineKind::ParagraphEnd;
    const unsigned held = filter.holds(line);
    if (held & LineFilter::kSession) return LineKind::Dropped;
    if (held & LineFilter::kService) return LineKind::Dropped;
    if (line.front() == '>') return LineKind::Dropped;
    if (held & LineFilter::kCommand)
        return LineKind::Dropped;   // the command's echo; an empty word drops all
    if (line.size() >= 3 && ascii::to_upper(line[2]) == 'Z') return LineKind::Dropped;   // a zone line
    if (held & (LineFilter::kKMarker | LineFilter::kZMarker)) return LineKind::Marker;
    if (line == "$$") return LineKind::ParagraphEnd;
    if (held & LineFilter::kLocal) return LineKind::ParagraphEnd;
    if (line[0] == '.' && line[1] != '.') return LineKind::Bullet;
    if (in_bullet) return LineKind::Continuation;
    return line.front() != '.' ? LineKind::Text : LineKind::AsItStands;
}

}   // namespace nimbrel
