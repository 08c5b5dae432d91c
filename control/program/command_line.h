#pragma once
/// The command line: options (words that begin with '-') and the DOS words,
/// which are found as substrings of the command tail.
#include <string>
#include <vector>

namespace nimbrel {

struct CommandLine {
    bool help = false;          // -h, --help
    bool version = false;       // -V, --version
    bool exit_status = false;   // --exit-status: exit codes that tell how the run ended
    bool init = false;          // --init [DIR]: write a board folder (board_setup.h)
    std::string init_dir;       // DIR, the word after --init; empty for the current folder
    /// The first word that begins with '-' and is no option; empty when none.
    std::string bad_option;
    /// The other words, in order: they make the command tail.
    std::vector<std::string> words;
};

CommandLine ParseCommandLine(int argc, char** argv);

/// The DOS words joined by single blanks, as CP437, leading blanks skipped
/// and a to z upper-cased.
std::string CommandTail(const std::vector<std::string>& words);

/// The line that says what is wrong with the environment (an invalid
/// NIMBREL_TIME_SCALE, a NIMBREL_DRIVE_X that names no directory), or empty.
std::string EnvironmentProblem();

}   // namespace nimbrel
