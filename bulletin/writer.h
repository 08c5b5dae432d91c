#pragma once
/// The bulletin writer: every script entry's capture becomes base name +
/// ".ANS" (ANSI colours of the scheme, CP437) and base name + ".ASC" (plain),
/// both with CR LF line ends, in the directory the base name implies.
///
/// Per entry: the work file through TrimCapture, the head skip (up to and
/// including the first line of 13 or more characters), then both files side
/// by side, row by row: header (clear line, rule, board line, rule), title
/// (box / title and underline), the body's lines through the LineFormatter
/// (unless NOFORMAT) and the LineFilter, and a closing rule. The work file is read once and the bulletins
/// written a line at a time, so memory stays flat for a capture of any size.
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
#include "bulletin/color_scheme.h"
#include "bulletin/job.h"
#include "bulletin/keywords.h"

namespace nimbrel {

/// Writes the bulletins of script entries 1 to count. Sets RoutineName to
/// "MakeBlt". Ends the program itself on its error path.
void MakeBlt(BulletinJob& job, ColorScheme& scheme, const Keywords& keywords);

}   // namespace nimbrel
