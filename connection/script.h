#pragma once
/// The command script: one entry per line, four fields split at single
/// blanks from the left: the command word (keeping its trailing blank), the
/// code, the output base name and the title (the rest of the line, blanks
/// included). Two blanks in a row give an empty field. Lines shorter than
/// three characters and lines starting with ";" are skipped; lines end at
/// CR LF, LF or CR.
#include <string>
#include <string_view>

#include "control/run_state.h"

namespace nimbrel {

/// Reads the file named by "Weather command file=" into run.script: counts
/// the entry lines, sizes the table for indexes 0 to the count (all empty),
/// then fills entries 1 to the count in file order. An entry line with
/// fewer than three blanks raises "Illegal function call" (5); a file that
/// cannot be read raises its RunError.
void LoadScript(Run& run);

/// True when the line is an entry (not shorter than 3, not a comment).
bool IsScriptEntry(std::string_view line);

}   // namespace nimbrel
