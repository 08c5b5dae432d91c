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

/// One entry of the command script.
struct ScriptEntry {
    std::string command;   // command word with its trailing blank
    std::string code;
    std::string base;   // output base name: the work file and both bulletins
    std::string title;
    bool operator==(const ScriptEntry&) const = default;
};

/// The command script's entries in file order. The sysop's messages number
/// them from 1, as the lines of the script are counted.
using ScriptEntries = std::vector<ScriptEntry>;

/// Reads the entries of the command file name in file order (at most 32767,
/// the DOS program's 16-bit count; more raise "Overflow" (6)). An entry line
/// with fewer than three blanks raises "Illegal function call" (5); a file
/// that cannot be read raises its RunError.
ScriptEntries LoadScript(const DosPaths& paths, const std::string& name);

/// True when the line is an entry (not shorter than 3, not a comment).
bool IsScriptEntry(std::string_view line);

}   // namespace nimbrel
