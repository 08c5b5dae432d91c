#pragma once
/// The command line: options (words that begin with '-') and the DOS words:
/// INI= with the path of its own argument, and the words found as substrings
/// of the command tail that the other arguments make.
#include <optional>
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
    /// The other words, in order: the DOS words.
    std::vector<std::string> words;
};

CommandLine ParseCommandLine(int argc, char** argv);

/// The DOS words as the run reads them, each as CP437 with a to z upper-cased.
struct DosWords {
    /// The path INI= gives: the rest of the first word that holds "INI=",
    /// whole (blanks too, so "INI=/srv/my bbs/QUORVAX.INI" works); none when
    /// no word holds it.
    std::optional<std::string> ini_path;
    /// The other words joined by single blanks, leading blanks skipped:
    /// COLOR, NOFORMAT and FOSSIL are found in it, so a path after INI= that
    /// holds one of them does not count.
    std::string tail;
};
DosWords ReadDosWords(const std::vector<std::string>& words);

/// The line that says what is wrong with the environment (an invalid
/// NIMBREL_TIME_SCALE, a NIMBREL_DRIVE_X that names no directory), or empty.
std::string EnvironmentProblem();

}   // namespace nimbrel
