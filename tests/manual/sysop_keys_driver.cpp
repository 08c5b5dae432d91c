// A hand check of the sysop keys in a real terminal (not part of the test
// suites): a screen that polls GetKey and shows each result; F5 the shell,
// F8 the exit, F10 the chat; Q ends.
//   cmake --build build --target console
//   g++ -std=c++20 -I. tests/manual/sysop_keys_driver.cpp build/console/libconsole.a -ltinfo -o /tmp/keys
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/ending.h"
#include "console/errors.h"
#include "console/host_platform.h"
#include "console/sysop_keys.h"

using namespace nimbrel;

int main() {
    HostPlatform host = HostPlatform::detect();
    Console con{host.clock(), host.keyboard(), host.display()};
    install_stop_signals();
    std::string routine;
    SysopKeys keys{con, routine};
    try {
        ClearScreen(con);
        ShowText(con, std::string_view{"{F5 shell, F8 exit, F10 chat, Q ends}"}, 1);
        for (;;) {
            WaitForKey(con);
            int k = GetKey(keys);
            if (k == 'Q') break;
            ShowText(con, "}key " + std::to_string(k), 1);
        }
    } catch (const Ending& e) {
        con.report("ending " + std::to_string(static_cast<int>(e.kind)));
    } catch (const RunError& e) {
        con.report("error " + std::to_string(e.code()) + ": " + e.what());
    } catch (const ProgramEnd&) {
        // the program's end: exit code 0
    }
    host.display().restore(con.screen);
    for (const std::string& d : con.diagnostics()) std::fprintf(stderr, "%s\n", d.c_str());
    return 0;
}
