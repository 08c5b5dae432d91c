#include "control/error_trap.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/dos_files.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

constexpr std::string_view kLogName = "ERROR.LOG";
// The line end of the trap's own texts, the log entry's lines and the box's
// rows: LF CR, as the DOS program switched to before it built them. Nothing
// else is drawn after the trap, so nothing else ever uses it.
constexpr std::string_view kTrapLineEnd = "\n\r";

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

/// A box field of 30 columns: the text centred by the error box's rule.
std::string field(std::string_view text) {
    int pad = 15 - static_cast<int>(text.size()) / 2;
    if (pad < 0) pad = 0;
    std::string f = std::string(static_cast<std::size_t>(pad), ' ') + std::string{text} +
                    std::string(static_cast<std::size_t>(pad), ' ');
    return f.substr(0, 30);
}

std::string error_box(std::string_view routine, std::string_view message) {
    const std::string left = u8"\x1b[0;1m\x1b[20C\x1b[0;30;41m│ \x1b[0;30;47m"_cp437.str();
    const std::string right = u8"\x1b[0;30;41m │\x1b[40m"_cp437.str();
    const std::string blank_row = left + std::string(34, ' ') + right;
    const std::string rows[10] = {
        u8"\x1b[0;1m\x1b[20C\x1b[0;30;41m┌"_cp437.str() + repeat(u8"─"_cp437, 36) + u8"┐\x1b[40m"_cp437.str(),
        blank_row,
        left + "  Program Error" + std::string(19, ' ') + right,
        left + "  \x1b[0;1;30;47m" + repeat(u8"▀"_cp437, 13) + "\x1b[0;30;47m" + std::string(19, ' ') + right,
        left + "  An Error Has Occured In Module  " + right,
        left + "  " + field(routine) + "  " + right,
        blank_row,
        u8"\x1b[0;1m\x1b[20C\x1b[0;30;41m│ \x1b[0;1;30;47m  \x1b[0;1;31m"_cp437.str() + field(message) +
            u8"\x1b[0;1;30;47m  \x1b[0;1;30;41m \x1b[0;30;41m│\x1b[40m"_cp437.str(),
        blank_row,
        u8"\x1b[0;1m\x1b[20C\x1b[0;30;41m└"_cp437.str() + repeat(u8"─"_cp437, 36) +
            u8"┘\x1b[1;0m"_cp437.str(),
    };
    std::string box = "\x1b[1;1H\x1b[40m" + repeat(kTrapLineEnd, 5);
    for (const std::string& row : rows) box += std::string{kTrapLineEnd} + row;
    return box;
}

}   // namespace

std::string ErrorLogEntry(const Run& run, int code) {
    const std::string nl{kTrapLineEnd};
    std::string entry = "**** ERROR " + std::string(64, '*') + nl;
    entry += std::string{kProgramName} + " reports Vexil error " + std::to_string(code);
    if (std::string_view text = error_text(code); !text.empty()) entry += " (" + std::string{text} + ")";
    if (!run.routine_name.empty()) {
        WallTime t = run.con.clock.wall();
        entry += nl + "occured in program subroutine [ " + run.routine_name + " ] on " + two(t.month) + "-" +
                 two(t.day) + "-" + std::to_string(t.year) + " at " + two(t.hour) + ":" + two(t.minute) +
                 ":" + two(t.second) + "." + nl;
    }
    entry += std::string(70, '*');
    return entry;
}

void ErrorTrap(Run& run, int code, const std::string& detail) {
    Console& con = run.con;
    const std::string entry = ErrorLogEntry(run, code);
    std::string box = error_box(run.routine_name, error_text(code));
    ShowText(con, box, 0);
    GapPuts(con, kTrapLineEnd);   // ShowText's line break, in the trap's line end

    // The sysop's one line: the error, where it was logged, and what failed.
    std::string line = "error " + std::to_string(code);
    if (std::string_view text = error_text(code); !text.empty()) line += " (" + std::string{text} + ")";
    if (!run.routine_name.empty()) line += " in " + run.routine_name;
    const std::string log_path = run.paths.absolute(kLogName);
    try {
        TextWriter log{run.paths, kLogName, TextWriter::Mode::Append};
        // The entry goes out in one write, so a full disk can only cut it
        // short at its end; an entry cut short before gets its line end
        // first, so that no two entries run together.
        std::string record = entry + "\r\n";
        if (const std::string end = log.tail(2); !end.empty() && end != "\r\n") record.insert(0, "\r\n");
        log.write(record);
        log.close();
    } catch (const RunError& e) {
        // The trap cannot handle failures of its own: the program ends here,
        // saying what failed and why it is not in the log.
        if (!detail.empty()) con.report(detail);
        con.report(line + "; cannot append to ERROR.LOG (" + log_path + "): " + e.what());
        throw ProgramEnd{};
    }
    line += ", logged to " + log_path;
    if (!detail.empty()) line += ": " + detail;
    con.report(line);

    SetColor(con, 15, 0);
    for (int left = 9; left >= 0; --left) {
        Delay(con, 1);
        con.screen.set_cursor(19, 38);
        con.screen.set_cursor_visible(false);
        Print(con, "[ " + std::to_string(left) + " ]\r\n");
        if (left > 0 && TakeKey(con) != 0) break;
    }
}

}   // namespace nimbrel
