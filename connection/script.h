#pragma once
/// The command script: one entry per line, four fields split at single
/// blanks from the left: the command word (keeping its trailing blank), the
/// code, the output base name and the title (the rest of the line, blanks
/// included). Two blanks in a row give an empty field. Lines shorter than
/// three characters and lines starting with ";" are skipped; lines end at
/// CR LF, LF or CR.
#include <string>
#include <string_view>
#include <vector>

#include "console/dos_files.h"

namespace nimbrel {

/// The command script's entries, numbered 1 to count(); index 0 stays empty.
struct ScriptEntries {
    std::vector<std::string> command{""};   // command word with its trailing blank
    std::vector<std::string> code{""};
    std::vector<std::string> base{""};   // output base name
    std::vector<std::string> title{""};
    int count() const { return static_cast<int>(command.size()) - 1; }
};

/// Reads the command file name into script: counts the entry lines, sizes
/// the table for indexes 0 to the count (all empty), then fills entries 1 to
/// the count in file order. An entry line with fewer than three blanks
/// raises "Illegal function call" (5); a file that cannot be read raises its
/// RunError.
void LoadScript(const DosPaths& paths, const std::string& name, ScriptEntries& script);

/// True when the line is an entry (not shorter than 3, not a comment).
bool IsScriptEntry(std::string_view line);

}   // namespace nimbrel
