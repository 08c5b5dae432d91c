// nimbrel: the program's entry. Builds the real platform (a terminal, or
// headless under cron and in pipes), runs the program, and on every way out
// writes the screen dump, restores the terminal and reports to stderr.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"
#include "console/crash.h"
#include "console/dos_files.h"
#include "console/host_platform.h"
#include "control/program/run.h"
#include "control/run_state.h"

namespace {

/// The words of the command line joined by single blanks, as CP437, leading
/// blanks skipped and a to z upper-cased.
std::string CommandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    tail = nimbrel::cp437::from_utf8(tail);
    tail.erase(0,
               tail.find_first_not_of(' ') == std::string::npos ? tail.size() : tail.find_first_not_of(' '));
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return tail;
}

void WriteScreenDump(const nimbrel::Screen& screen) {
    const char* path = std::getenv("NIMBREL_SCREEN_DUMP");
    if (!path || !*path) return;
    try {
        nimbrel::TextWriter out{std::string{path}, nimbrel::TextWriter::Mode::Create};
        out.write(screen.dump());
        out.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbrel: cannot write the screen dump: %s\n", e.what());
    }
}

}   // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(nimbrel::UsageText().c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs(nimbrel::VersionText().c_str(), stdout);
            return 0;
        }
    }

    nimbrel::install_stop_signals();
    nimbrel::install_crash_handlers("nimbrel");
    auto host = nimbrel::HostPlatform::detect();
    nimbrel::Console con{host.clock(), host.keyboard(), host.display()};
    int code = 0;
    {
        nimbrel::Run run{con};
        run.command_tail = CommandTail(argc, argv);
        try {
            code = nimbrel::RunProgram(run);
        } catch (const std::exception& e) {
            // A failure inside the error trap itself: nothing more to show.
            con.report(std::string{"failure while handling an error: "} + e.what());
        }
    }
    WriteScreenDump(con.screen);
    host.display().restore(con.screen);
    for (const std::string& line : con.diagnostics) std::fprintf(stderr, "nimbrel: %s\n", line.c_str());
    if (std::string note = host.exit_note(); !note.empty())
        std::fprintf(stderr, "nimbrel: %s\n", note.c_str());
    return code;
}
