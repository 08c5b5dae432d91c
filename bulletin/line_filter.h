#pragma once
/// The writer's line filter: what each line of a capture's body is to the
/// bulletin, by the tests in their order. A line is dropped when it is short
/// or belongs to the service's dialogue ("SESSION:", "STRATOVELL (TM)", a
/// prompt, the echo of the command, a zone line); the forecast's code line
/// (the K or Z marker), a three-character line, "$$" and "LOCAL FORECAST" end
/// a bullet paragraph; a line of "." and a letter opens one.
#include <array>
#include <string>
#include <string_view>

#include "bulletin/text_search.h"
#include "connection/script.h"

namespace nimbrel {

/// What one line of a capture's body is to the writer.
enum class LineKind {
    Dropped,        // short, or the service's own dialogue: not written
    ParagraphEnd,   // not written; ends a bullet paragraph
    Marker,         // the forecast's code line: not written; the .ANS text turns the marker colour
    Bullet,         // opens a bullet paragraph: its "." becomes the bullet
    Continuation,   // a further line of the bullet paragraph, indented
    Text,           // an ordinary line, in the text colour
    AsItStands,     // a line of ".." outside a paragraph, in the colour before it
};

/// The texts that one script entry's body lines are tested against, found
/// without regard to case in one pass over a line: the service's own texts,
/// the command word (trailing blanks gone), the K marker ("K" + code) and the
/// Z marker (code + "Z"). An empty text is in every line.
class LineFilter {
public:
    LineFilter(std::string_view command, std::string_view k_marker, std::string_view z_marker);
    enum Text : unsigned {
        kSession = 1u << 0,   // "SESSION:"
        kService = 1u << 1,   // "STRATOVELL (TM)"
        kCommand = 1u << 2,
        kKMarker = 1u << 3,
        kZMarker = 1u << 4,
        kLocal = 1u << 5,   // "LOCAL FORECAST"
    };
    /// The texts line holds, as Text bits.
    unsigned holds(std::string_view line) const;

private:
    unsigned always_ = 0;   // the empty texts
    TextSearch search_;     // text k for Text bit 1 << k
};
/// The filter of a script entry's capture.
LineFilter FilterFor(const ScriptEntry& entry);

/// Classifies one body line (after FormatLine, when formatting is on);
/// in_bullet tells whether a bullet paragraph is open. Pure: the writer
/// applies the result.
LineKind ClassifyLine(const LineFilter& filter, std::string_view line, bool in_bullet);

}   // namespace nimbrel
