#pragma once
/// The bulletin writer: every script entry's capture becomes base name +
/// ".ANS" (ANSI colours of the scheme, CP437) and base name + ".ASC" (plain),
/// both with CR LF line ends, in the directory the base name implies.
///
/// Per entry: the work file through TrimCapture, the head skip (up to and
/// including the first line of 13 or more characters), then both files side
/// by side, row by row: header (clear line, rule, board line, rule), title
/// (box / title and underline), the body's lines through FormatLine (unless
/// NOFORMAT) and the filters for the service's own dialogue, and a closing
/// rule. The work file is read once and the bulletins written a line at a
/// time, so memory stays flat for a capture of any size.
///
/// The filters see each line as captured; the text written from it leaves
/// out the capture's control bytes (0 to 31 but TAB, and 127), so that the
/// only control sequences in a bulletin are the writer's own.
///
/// Each bulletin is written under a temporary name beside it and replaces the
/// old one whole once both of the entry's files are complete (a bulletin that
/// is a symbolic link: the file it points to is replaced).
///
/// Failures: until the first entry's work file is open, errors go to the
/// caller (the error trap). From then on the writer's own error path takes
/// every error: clear the screen, "Error in data received... program
/// terminated!" on a line of its own, drop the files being written (the
/// entry's old bulletins stay as they were; earlier entries' new ones stay)
/// and end the program (ProgramEnd 0, no closing screen).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/capture.h"
#include "bulletin/color_scheme.h"
#include "bulletin/job.h"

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
/// without regard to case in one pass over a line (by their first two
/// bytes, then checked whole): the service's own texts, the command word
/// (trailing blanks gone), the K marker ("K" + code) and the Z marker (code
/// + "Z"). An empty text is in every line. When the lines are formatted
/// and every text has four bytes or more, the writer has the formatter find
/// them instead, in its keyword pass (LineFormatter::watch).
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
    /// The texts (upper case), text k for Text bit 1 << k; an empty text
    /// is in every line.
    std::vector<std::string> texts() const { return {texts_.begin(), texts_.end()}; }

private:
    static constexpr int kTexts = 6;
    void add(std::string_view text, unsigned bit);
    /// Sets bit for the byte (of an upper-case text) and its lower-case form.
    static void Mark(std::array<unsigned, 256>& table, char c, unsigned bit);
    /// Whether line holds the upper-case text at p, without regard to case.
    static bool MatchesAt(std::string_view line, std::size_t p, std::string_view upper);

    std::array<std::string, kTexts> texts_;              // upper case
    std::array<unsigned, 256> first_{};                  // byte -> texts that start with it
    std::array<unsigned, 256> second_{};                 // byte -> texts whose second byte it is
    unsigned always_ = 0;                                // the empty texts
    std::array<std::array<char, 2>, kTexts> starts_{};   // distinct first two bytes, 0x20 set
    int start_count_ = 0;
    // Each start's first and second byte sixteen times over, ready to be
    // compared with sixteen places of a line at once.
    alignas(16) std::array<std::array<char, 16>, kTexts> start_firsts_{};
    alignas(16) std::array<std::array<char, 16>, kTexts> start_seconds_{};
    bool short_text_ = false;   // a text of one byte (from an empty code)
};
LineFilter FilterFor(const ScriptEntries& script, int entry);

/// Classifies one body line (after FormatLine, when formatting is on);
/// in_bullet tells whether a bullet paragraph is open. Pure: the writer
/// applies the result.
LineKind ClassifyLine(const LineFilter& filter, std::string_view line, bool in_bullet);
/// The same, with the filter's texts that line holds given (as Text bits).
LineKind ClassifyLine(unsigned held, std::string_view line, bool in_bullet);

/// Builds scheme.box_text for title: BoxColor, the top row, CR LF, the
/// middle row with BoxTextColor around " title ", CR LF, the bottom row (no
/// line end). Character k of a box field that is too short is empty; a
/// BoxTop or BoxBottom without a second character raises "Illegal function
/// call" (5), since its edge cannot be repeated.
void BuildBox(ColorScheme& scheme, std::string_view title);

/// Writes the bulletins of script entries 1 to count. Sets RoutineName to
/// "MakeBlt". Ends the program itself on its error path.
void MakeBlt(BulletinJob& job, ColorScheme& scheme, const Keywords& keywords);

}   // namespace nimbrel
