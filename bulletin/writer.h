#pragma once
/// The bulletin writer: every script entry's capture becomes base name +
/// ".ANS" (ANSI colours of the scheme, CP437) and base name + ".ASC" (plain),
/// both with CR LF line ends, in the directory the base name implies.
///
/// Per entry: TrimCapture, the head skip (up to and including the first line
/// of 13 or more characters), then both files side by side, row by row:
/// header (clear line, rule, board line, rule), title (box / title and
/// underline), the body's lines through FormatLine (unless NOFORMAT) and the
/// filters for the service's own dialogue, and a closing rule. The work file
/// is read and the bulletins written a line at a time, so memory stays flat
/// for a capture of any size.
///
/// Failures: until the first entry's work file is open, errors go to the
/// caller (the error trap). From then on the writer's own error path takes
/// every error: clear the screen, "Error in data received... program
/// terminated!" on a line of its own, close the files (kept as far as
/// written) and end the program (ProgramEnd 0, no closing screen).
#include <string>
#include <string_view>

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

/// The texts of one script entry that its body lines are tested against.
struct LineFilter {
    std::string command;    // the command word, trailing blanks gone, upper case
    std::string k_marker;   // "K" + code, upper case
    std::string z_marker;   // code + "Z", upper case
};
LineFilter FilterFor(const ScriptEntries& script, int entry);

/// Classifies one body line (after FormatLine, when formatting is on);
/// upper is line with a-z made upper case, in_bullet whether a bullet
/// paragraph is open. Pure: the writer applies the result.
LineKind ClassifyLine(const LineFilter& filter, std::string_view line, std::string_view upper,
                      bool in_bullet);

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
