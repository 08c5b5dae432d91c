#pragma once
/// What the bulletin layer is given by program control: the script's
/// entries, the board it writes for, whether forecast lines are formatted,
/// and where the sysop's files lie.
#include <string>

#include "connection/script.h"
#include "console/console.h"
#include "console/dos_files.h"

namespace nimbrel {

struct BulletinJob {
    Console& con;
    const DosPaths& paths;
    std::string& routine_name;     // the routine running, for the error report
    const ScriptEntries& script;   // the entries whose captures become bulletins
    std::string nimbrl_dir;        // the NIMBRL folder: COLORS.DAT, KEYWORDS.TXT ("...\NIMBRL\")
    std::string bbs_name;          // the board's name, centred in the header
    std::string bbs_type;          // the board software: its clear-screen line
    bool format = true;            // forecast lines through FormatLine (off: NOFORMAT)
    bool sauce = false;            // a SAUCE record behind each .ANS ("bulletin sauce=YES")
    std::string date{};            // the run's date, CCYYMMDD, for the SAUCE record
};

}   // namespace nimbrel
