/*
 * Creates a board folder with a configuration, a command script and the two example files, then
 * prints the commands to run next. InitBoard settles the folder's absolute path first, because the
 * configuration text has to name the script by it, and refuses a path that CP437 cannot carry
 * before anything is made. It then walks one table of files, keeping those that exist and writing
 * the others, and uses EditorCommand and ShellWord to print commands that can be pasted into a
 * shell.
 */
#include "control/program/board_setup.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/dos_files.h"
#include "control/program/example_files.h"

namespace nimbrel {

namespace {

namespace fs = std::filesystem;

/// The configuration, CR LF lines; script is the command script's absolute
/// path in CP437.
std::string ConfigurationText(const std::string& script) {
    // The lines stand here without their ends; the loop below adds CR LF to each. The script's
    // line is added last, being the one that depends on the folder.
    const std::string_view lines[] = {
        "REM Nimbrel configuration, written by nimbrel --init: one key=value a line;",
        "REM lines that start with REM are comments. man 5 nimbrel tells every key.",
        "REM The board's name, written into every bulletin's header:",
        "bbs name=The Weather Board",
        "bbs type=LOCAL",
        "REM Today's forecasts: the built-in modem and weather service take each",
        "REM product from the web API of the US National Weather Service. No modem.",
        "comport1 device=sim:https://api.weather.gov",
        "REM Fill in your e-mail or web address after \"nws contact=\" below: the",
        "REM weather service asks every program that uses its API whom to contact.",
        "nws contact=",
        "weather com port=1",
        "weather access number=555-0199",
        "weather modem init=ATZ",
        "weather dial prefix=ATDT",
        "weather tries=2",
        "weather delay=5",
        "weather long distance=NONE",
        "Weather leave line busy=NO",
        "REM The command script, by its absolute path so that a run from any folder",
        "REM finds it (the bulletins are written in the run's current folder):",
    };
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text + "Weather command file=" + script + "\r\n";
}

// In the first entry AFDOKX is product type AFD from office OKX, OKXAFD is the output base name
// and the rest of the line, blanks included, is the title.
constexpr std::string_view kCommandScript =
    "; Nimbrel command script, written by nimbrel --init: one forecast a line,\r\n"
    "; four fields split at single blanks: the command word, the product code\r\n"
    "; (the product type and the issuing office), the output base name and the\r\n"
    "; title. Lines that start with \";\" are skipped. The README's \"Today's\r\n"
    "; forecasts\" tells how to find the codes of your area.\r\n"
    "WXGET AFDOKX OKXAFD New York Area Forecast Discussion\r\n"
    "WXGET HWOEAX EAXHWO Kansas City Hazardous Weather Outlook\r\n"
    "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters Forecast\r\n";

/// A word as the shell takes it back whole: as it is when it holds only
/// these, else in single quotes.
constexpr std::string_view kShellPlain =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:,@%=";
// An empty word needs the quotes too: unquoted it would vanish from the command line. Inside
// single quotes the shell takes everything literally except the quote itself, so each one closes
// the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of(kShellPlain) == std::string::npos) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    return quoted + "'";
}

/// The sysop's editor, as the shell would start it.
std::string EditorCommand() {
    // VISUAL goes before EDITOR, and an empty value counts as unset. The value may carry options
    // of its own, so InitBoard prints it as it is and not through ShellWord, which would make one
    // word of it.
    for (const char* var : {"VISUAL", "EDITOR"})
        if (const char* value = std::getenv(var); value != nullptr && *value != '\0') return value;
    return "editor";   // Debian's choice of the system's editor
}

}   // namespace

// Failures found before the file loop leave no file written. One inside the loop leaves the files
// already done, and a second --init keeps those and goes on with the missing ones.
int InitBoard(const std::string& dir, std::FILE* out, std::FILE* err) {
    // Gives back the exit code, so that a failing step can report and leave in one return
    // statement.
    auto fail = [err](const std::string& why) {
        std::fprintf(err, "nimbrel: --init: %s\n", why.c_str());
        return 1;
    };
    std::error_code ec;
    // An empty dir means the current folder. Its "." also normalises to a path with a slash at the
    // end, which the step below takes off; the root folder stays as it is.
    fs::path folder = fs::absolute(dir.empty() ? fs::path{"."} : fs::path{dir}, ec).lexically_normal();
    if (ec) return fail(dir + ": " + ec.message());
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
        folder = folder.parent_path();   // "/srv/bbs/" is /srv/bbs
    const std::string script = (folder / "WEATHER.CMD").string();
    // The configuration names the script as a DOS path in CP437: a path it
    // cannot spell, or one with a backslash (a separator there), would name
    // another file.
    if (cp437::to_utf8_text(cp437::from_utf8(script)) != script || script.find('\\') != std::string::npos)
        return fail(folder.string() +
                    ": the configuration cannot name a file in this folder (its name holds a "
                    "backslash or characters that code page 437 lacks); choose another folder");
    // Made only after the name check, so a refused folder is not left behind. A folder that is
    // already there is no error.
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot make the folder " + folder.string() + ": " + ec.message());

    // The files are made through the program's own file services, so that
    // --init sees the folder as a run will (a "quorvax.ini" is QUORVAX.INI).
    const DosPaths paths;
    struct File {
        std::string name;   // DOS name, CP437
        std::string bytes;
        const char* what;
    };
    const std::string dos_folder = cp437::from_utf8(folder.string()) + "/";
    // The configuration has to stay first: the closing message takes files[0] as the file to edit.
    // Each name begins with the absolute folder, so the run's current folder plays no part.
    const File files[] = {
        {dos_folder + "QUORVAX.INI", ConfigurationText(cp437::from_utf8(script)),
         "the configuration: today's forecasts from the web API"},
        {dos_folder + "WEATHER.CMD", std::string{kCommandScript}, "the command script: three forecasts"},
        {dos_folder + "NIMBRL/KEYWORDS.TXT", std::string{kExampleKeywords}, "the keyword list"},
        {dos_folder + "NIMBRL/COLORS.DAT", std::string{kExampleColors}, "the colour scheme"},
    };
    try {
        // The last two files of the table lie in this folder, so it has to exist before the loop
        // reaches them.
        MakeDirectory(paths, dos_folder + "NIMBRL");
        for (const File& file : files) {
            const std::string shown = paths.resolve(file.name);
            if (EntryExists(paths, file.name)) {
                std::fprintf(out, "kept %s (already there: not overwritten)\n", shown.c_str());
                continue;
            }
            TextWriter writer{paths, file.name, TextWriter::Mode::CreateNew};
            writer.write(file.bytes);
            // Closed before the "wrote" line, so that the file is reported only after both write
            // and close have returned.
            writer.close();
            std::fprintf(out, "wrote %s (%s)\n", shown.c_str(), file.what);
        }
    } catch (const std::exception& e) {
        // The message is taken as CP437 and turned into UTF-8 for the sysop's terminal.
        return fail(cp437::to_utf8_text(e.what()));
    }
    // The cd matters: INI=QUORVAX.INI is relative, and the bulletins go to the current folder.
    // Both paths pass through ShellWord, so a folder with blanks in its name still makes a working
    // command.
    std::fprintf(out,
                 "\nNext, put your e-mail or web address after \"nws contact=\" (the weather\n"
                 "service asks every program to say whom to contact):\n"
                 "  %s %s\n"
                 "Then fetch today's forecasts and write the bulletins:\n"
                 "  cd %s && nimbrel INI=QUORVAX.INI\n",
                 EditorCommand().c_str(), ShellWord(paths.resolve(files[0].name)).c_str(),
                 ShellWord(folder.string()).c_str());
    return 0;
}

}   // namespace nimbrel
