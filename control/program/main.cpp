// nimbrel: the program's entry. Builds the real platform (a terminal, or
// headless under cron and in pipes), runs the program, and on every way out
// writes the screen dump, restores the terminal and reports to stderr.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/crash.h"
#include "console/dos_files.h"
#include "console/host_platform.h"
#include "control/program/board_setup.h"
#include "control/program/command_line.h"
#include "control/program/run.h"
#include "control/run_state.h"

namespace {

// A dump that cannot be written is told on stderr and goes no further, so main still restores the
// terminal and keeps its exit code.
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
    const nimbrel::CommandLine line = nimbrel::ParseCommandLine(argc, argv);
    // Tested before help and version, so an unknown option beside --help still ends with 2, the
    // code for a wrong call.
    if (!line.bad_option.empty()) {
        std::fprintf(stderr, "nimbrel: unknown option %s (nimbrel --help lists the options)\n",
                     line.bad_option.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(nimbrel::UsageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(nimbrel::VersionText().c_str(), stdout);
        return 0;
    }
    if (line.init) {
        // The parser has already taken DIR, so anything left is extra: "--init a b" leaves b.
        if (!line.words.empty()) {
            std::fprintf(stderr,
                         "nimbrel: --init takes one folder: nimbrel --init [DIR] (%s is one too many)\n",
                         line.words.front().c_str());
            return 2;
        }
        return nimbrel::InitBoard(line.init_dir, stdout, stderr);
    }
    // Checked before the platform is built, so the message goes to a terminal that is still
    // untouched.
    if (std::string problem = nimbrel::EnvironmentProblem(); !problem.empty()) {
        std::fprintf(stderr, "nimbrel: %s\n", problem.c_str());
        return 2;
    }

    // The handlers go in before the platform is detected, so a signal that arrives during the
    // setup already meets them.
    nimbrel::install_stop_signals();
    nimbrel::install_job_control_signals();
    nimbrel::install_crash_handlers("nimbrel");
    // con is built on host's clock, keyboard and display; host is declared first and so is
    // destroyed last.
    auto host = nimbrel::HostPlatform::detect();
    nimbrel::Console con{host.clock(), host.keyboard(), host.display()};
    // Declared outside the block because the exit code needs it after run is gone. When RunProgram
    // throws, it keeps its default value.
    nimbrel::ProgramEnd end;
    {
        // The inner block ends run's life before the dump, the restore and the reports below.
        nimbrel::Run run{con};
        nimbrel::DosWords words = nimbrel::ReadDosWords(line.words);
        run.command_tail = std::move(words.tail);
        run.ini_word = std::move(words.ini_path);
        try {
            end = nimbrel::RunProgram(run);
        } catch (const std::exception& e) {
            // A failure inside the error trap itself: nothing more to show.
            con.report(std::string{"failure while handling an error: "} + e.what());
        }
    }
    WriteScreenDump(con.screen);
    // The terminal is restored before anything goes to stderr, so that the lines stay readable on
    // the sysop's normal screen.
    host.display().restore(con.screen);
    for (const std::string& diagnostic : con.take_diagnostics())
        std::fprintf(stderr, "nimbrel: %s\n", diagnostic.c_str());
    if (std::string note = host.exit_note(); !note.empty())
        std::fprintf(stderr, "nimbrel: %s\n", note.c_str());
    if (!line.exit_status) return 0;   // however the run ended, as the board's event scripts expect
    // With --exit-status, an outcome other than Succeeded gives 1, which stays distinct from the 2
    // of a wrong call or environment.
    return end.outcome == nimbrel::Outcome::Succeeded ? 0 : 1;
}
