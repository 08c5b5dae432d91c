// A hand check of the terminal platform (not part of the test suites): line
// output, then a coloured screen that shows each key's code, until Esc
// ('!' aborts, to check the crash path).
//   cmake --build build --target console
//   g++ -std=c++20 -I. tests/manual/platform_driver.cpp build/console/libconsole.a -ltinfo -o /tmp/driver
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/crash.h"
#include "console/errors.h"
#include "console/host_platform.h"

using namespace nimbrel;

int main() {
    HostPlatform host = HostPlatform::detect();
    Console con{host.clock(), host.keyboard(), host.display()};
    install_stop_signals();
    install_crash_handlers("driver");
    try {
        PrintLine(con, host.headless() ? "headless" : "terminal");
        PrintLine(con, "line mode: caf\x82 \xB0\xB1\xB2 \x01\x02");
        Delay(con, 1);
        ClearScreen(con);
        for (int bg = 0; bg < 8; ++bg) {
            con.screen.set_cursor(2 + bg, 5);
            for (int fg = 0; fg < 16; ++fg) {
                SetColor(con, fg + (bg == 7 ? 16 : 0), bg);
                Print(con, "Ab");
            }
        }
        SetColor(con, 14, 1);
        con.screen.set_cursor(12, 5);
        Print(con, "\xC9\xCD\xCD\xCD\xBB keys: Esc ends, others show their code");
        con.screen.set_cursor(25, 1);
        SetColor(con, 7, 0);
        Print(con, "row 25");
        int row = 13;
        for (;;) {
            int k = ReadKey(con);
            if (k == 27) break;
            if (k == '!') std::abort();   // the crash path gives the terminal back too
            if (row > 23) row = 13;
            con.screen.set_cursor(row++, 5);
            SetColor(con, 15, 0);
            Print(con, "key " + std::to_string(k) + "      ");
        }
        con.screen.set_cursor(24, 1);
        SetColor(con, 7, 0);
        Print(con, "bye");
    } catch (const ProgramEnd&) {
        // the program's end: exit code 0
    }
    host.display().restore(con.screen);
    for (const std::string& d : con.diagnostics()) std::fprintf(stderr, "%s\n", d.c_str());
    if (std::string note = host.exit_note(); !note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    return 0;
}
