/*
 * Sorts the program's arguments into options and DOS words, reads the DOS words as a command tail
 * with an INI= path, and checks the environment. ParseCommandLine comes first and does not stop at
 * an unknown option but records it for the caller to report. Its words then go to ReadDosWords,
 * while EnvironmentProblem depends on neither.
 */
#include "control/program/command_line.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "console/ascii.h"
#include "console/cp437.h"
#include "console/real_clock.h"

namespace nimbrel {

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with('-')) {
            line.words.emplace_back(arg);
        } else if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "-V" || arg == "--version") {
            line.version = true;
        } else if (arg == "--exit-status") {
            line.exit_status = true;
        } else if (arg == "--init") {
            line.init = true;
            // The folder is consumed here, so it does not also become a DOS word: "--init /srv/bbs
            // COLOR" leaves only COLOR in words. A next word that begins with '-' is read as an
            // option instead.
            if (i + 1 < argc && argv[i + 1][0] != '-') line.init_dir = argv[++i];
        } else if (line.bad_option.empty()) {
            line.bad_option = arg;
        }
    }
    return line;
}

// For example, "ini=/a/color.ini" "color" "noformat" gives the path "/A/COLOR.INI" and the tail
// "COLOR NOFORMAT".
DosWords ReadDosWords(const std::vector<std::string>& words) {
    DosWords dos;
    bool first_word = true;
    for (const std::string& word : words) {
        std::string text = cp437::from_utf8(word);
        for (char& c : text) c = ascii::to_upper(c);
        // Only the first such word is taken; a later one stays in the tail.
        if (const std::size_t at = text.find("INI="); at != std::string::npos && !dos.ini_path) {
            dos.ini_path = text.substr(at + 4);
            continue;
        }
        if (!first_word) dos.tail += ' ';
        dos.tail += text;
        first_word = false;
    }
    const std::size_t first = dos.tail.find_first_not_of(' ');
    // A tail of nothing but blanks is erased whole.
    dos.tail.erase(0, first == std::string::npos ? dos.tail.size() : first);
    return dos;
}

// Reports the first problem found. Variables that are set but empty count as unset.
std::string EnvironmentProblem() {
    if (const char* scale = std::getenv("NIMBREL_TIME_SCALE"); scale && *scale && !valid_time_scale(scale))
        return std::string{"NIMBREL_TIME_SCALE="} + scale +
               " is not a plain number from 0.001 to 1000 (1 is real time, 0.5 twice as fast; unset it for "
               "real time)";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string var = std::string{"NIMBREL_DRIVE_"} + letter;
        const char* dir = std::getenv(var.c_str());
        if (dir == nullptr || *dir == '\0') continue;
        std::error_code ec;
        // With ec the test does not throw; a path that cannot be examined counts as no directory.
        if (!std::filesystem::is_directory(dir, ec))
            return var + "=" + dir + " names no directory (drive " + letter +
                   ": stands for it; point it at an existing folder or unset it)";
    }
    return {};
}

}   // namespace nimbrel
