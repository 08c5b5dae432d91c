/*
 * Takes one run from finding its configuration to its ending. RunProgram builds the chain of port,
 * line and modem and hands it to RunSteps, which checks the settings, dials, collects the
 * forecasts, makes and posts the bulletins and shows a summary. The order matters: the board
 * folder is locked before the settings are read, and the settings are converted before the dialer
 * gets them. The start-up checks end the run by throwing ProgramEnd, while Ending and other
 * exceptions unwind to RunProgram, whose nested handlers turn them into an ending. The Run object
 * carries the settings, script and paths between the steps.
 */
#include "control/program/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bulletin/color_editor.h"
#include "bulletin/color_scheme.h"
#include "bulletin/keywords.h"
#include "bulletin/writer.h"
#include "connection/dialer.h"
#include "connection/line.h"
#include "connection/modem_log.h"
#include "connection/online.h"
#include "connection/script.h"
#include "connection/serial.h"
#include "connection/session_screen.h"
#include "console/cp437.h"
#include "console/dos_files.h"
#include "console/ending.h"
#include "console/errors.h"
#include "console/sysop_keys.h"
#include "control/config.h"
#include "control/endings.h"
#include "control/error_trap.h"
#include "control/leave.h"
#include "control/program/board_lock.h"
#include "control/program/port_factory.h"
#include "control/run_context.h"

namespace nimbrel {

namespace {

// Shared by the screens for a missing phone number and a missing command file; the one for a
// missing configuration has its own advice.
constexpr std::string_view kHint = "Have you setup this door using QUORVAX.DAT dated after 1/26/95?";

/// The configuration file's path: the one INI= gives, else QUORVAX; and its
/// directory with the last \ or /.
void LocateConfiguration(Run& run) {
    const char* env = std::getenv("QUORVAX");
    // INI= wins over the environment variable. The variable's text is converted from UTF-8 because
    // paths are held in code page 437 here; with neither source the path is empty, which RunSteps
    // treats as no configuration.
    run.ini_path = run.ini_word ? *run.ini_word : env ? cp437::from_utf8(env) : std::string{};
    run.ini_dir.clear();
    if (auto slash = run.ini_path.find_last_of("\\/"); slash != std::string::npos)
        run.ini_dir = run.ini_path.substr(0, slash + 1);
}

/// The board folder a run locks (see board_lock.h), as an absolute path.
std::string BoardFolder(const Run& run) {
    const std::string nimbrl = run.ini_dir + "NIMBRL";
    struct stat st {};
    // The NIMBRL folder is the one to lock if it exists as a directory. Otherwise the
    // configuration's folder stands in for it, or the current folder when the configuration's path
    // has no folder part.
    if (run.paths.files().stat(run.paths.resolve(nimbrl), &st) == 0 && S_ISDIR(st.st_mode))
        return run.paths.absolute(nimbrl);
    if (run.ini_dir.empty()) return run.paths.current_folder();
    // Trailing slashes are dropped so that /srv/bbs/ and /srv/bbs give the same folder text. The
    // size test keeps the root folder "/" from becoming empty.
    std::string folder = run.paths.absolute(run.ini_dir);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

/// Keeps a second run out of a board folder in use: it ends here, before it
/// has drawn or touched anything, with one line.
void LockBoardFolder(Run& run, BoardLock& lock) {
    const std::string folder = BoardFolder(run);
    // An empty result means this run now has the folder; a value means another run holds it.
    const std::optional<pid_t> holder = lock.take(folder);
    if (!holder) return;
    // A holder of 0 or less names no process, so the line then says only that the folder is in
    // use.
    const std::string by = *holder > 0 ? " by process " + std::to_string(*holder) : std::string{};
    run.con.report("stopped: the board folder " + folder + " is in use" + by +
                   " (another run): this run ends without touching its files; start it again once that one "
                   "has ended");
    // A default ProgramEnd counts as a failed run; RunProgram hands it back to its caller.
    throw ProgramEnd{};
}

/// The line for a configuration that is not named, not found or not a file.
std::string MissingConfigurationLine(const Run& run) {
    if (run.ini_path.empty())
        return "stopped: no configuration named: give INI=path on the command line or set QUORVAX to its "
               "path "
               "(a QUORVAX.INI in the current folder " +
               run.paths.current_folder() + " is not read without one of them)";
    const std::string path = run.paths.absolute(run.ini_path);
    // Follows the precedence in LocateConfiguration, so the line blames the source the path really
    // came from.
    const char* named_by = run.ini_word ? "INI=" : "QUORVAX";
    // An empty kind leads to the "not found" line below. For a directory the line also suggests a
    // file: /srv/bbs becomes /srv/bbs/QUORVAX.INI, with the slash added only if the path does not
    // already end in one.
    if (const std::string kind = OtherThanAFile(run.paths, run.ini_path); !kind.empty())
        return "stopped: configuration file " + path + " is " + kind + ", not a file (named by " + named_by +
               (kind == "a directory" ? "; name the file in it, such as " + path +
                                            (path.ends_with('/') ? "" : "/") + "QUORVAX.INI)"
                                      : ")");
    return "stopped: configuration file " + path + " not found (named by " + named_by +
           "; a relative name resolves against the current folder " + run.paths.current_folder() + ")";
}

/// The start-up checks' ending: a three-second pause and the end, without
/// the closing screen.
[[noreturn]] void StopAtStartUp(Run& run, const std::string& why) {
    Delay(run.con, 3);
    run.con.report(why);
    throw ProgramEnd{};
}

// Tells the caller on the screen and the sysop in one reported line. With no path at all the
// screen falls back to the name QUORVAX.INI, while the reported line says that no configuration
// was named. It does not go through StopAtStartUp because a blank line is printed between the
// pause and the report.
[[noreturn]] void NoConfiguration(Run& run) {
    const std::string name = run.ini_path.empty() ? std::string{"QUORVAX.INI"} : run.ini_path;
    Console& con = run.con;
    PrintLine(con, "\a" + name + " not found!");
    PrintLine(con, "");
    PrintLine(con, "Please run QUORVSET.EXE to create this file.");
    Delay(con, 3);
    PrintLine(con, "");
    con.report(MissingConfigurationLine(run));
    throw ProgramEnd{};
}

// Runs straight after ReadIni and before the command file is looked for, so a configuration
// lacking both is reported for its phone number only.
[[noreturn]] void NoPhoneNumber(Run& run) {
    Console& con = run.con;
    Print(con, "\a");
    ClearScreen(con);
    NewLines(con, 5);
    PrintLine(con, "No Phone Number To Call!");
    PrintLine(con, "");
    PrintLine(con, kHint);
    StopAtStartUp(run, "stopped: \"weather access number=\" is empty in " + run.paths.absolute(run.ini_path) +
                           " (set it to the weather service's phone number)");
}

// The file name goes to the screen as it is held, in the DOS code page, but is converted to UTF-8
// for the reported line. That line also gives the absolute path, since a relative name is resolved
// against the current folder and not the configuration's.
[[noreturn]] void NoCommandFile(Run& run) {
    Console& con = run.con;
    const std::string& name = run.settings.command_file;
    Print(con, "\a");
    ClearScreen(con);
    NewLines(con, 5);
    ShowText(con, "}Can't find: {" + name, 1);
    PrintLine(con, "");
    PrintLine(con, kHint);
    StopAtStartUp(run, "stopped: command file " + run.paths.absolute(name) +
                           " not found (\"Weather command file=" + cp437::to_utf8_text(name) + "\" in " +
                           run.paths.absolute(run.ini_path) +
                           "; a relative name resolves against the current folder " +
                           run.paths.current_folder() + ", not the configuration's)");
}

/// The sysop's line when every dial attempt has failed.
std::string NoConnectionLine(const Run& run, ModemAnswer last) {
    const int attempts = std::max<int>(run.settings.dial_attempts, 0);
    const std::string ini = run.paths.absolute(run.ini_path);
    if (attempts == 0)
        return "stopped: no dial attempt made: \"weather tries=\" is 0 in " + ini + " (set it to 1 or more)";
    // The number is the configured count of tries, worded as "1 dial attempt" or "3 dial
    // attempts". RunSteps asks for this line only when the dialer gave up, not for its other
    // outcomes.
    return "stopped: no connection after " + std::to_string(attempts) + " dial attempt" +
           (attempts == 1 ? "" : "s") + "; the modem last answered " + std::string{AnswerWord(last)} +
           " (\"weather tries=\" and \"weather delay=\" in " + ini +
           " set the attempts and the wait between them)";
}

// Lists two files for each script entry, so 3 entries give "6 files created:" and six names. Count
// and names come from the script, not from a look at the disk, so this belongs after MakeBlt.
void ShowSummary(Run& run) {
    Console& con = run.con;
    ClearScreen(con);
    ShowText(con, "\\\\ Weather News Updated! }``", 1);
    ShowText(con, std::to_string(2 * run.script.size()) + " files created:``", 1);
    for (const ScriptEntry& entry : run.script) {
        ShowText(con, "{  " + entry.base + ".ANS  }(^A`N~S|I} color file)", 1);
        ShowText(con, "{  " + entry.base + ".ASC  }(ASCII plain text file)", 1);
    }
}

/// The colour and style editor. It can only be left from its menu, so it
/// needs a person at a terminal: without one the run ends through the closing
/// screen as Quit/Don't Save would, with a line for stderr and COLORS.DAT
/// untouched; but as a failure, since nobody chose to end it.
[[noreturn]] void OpenColorEditor(Run& run, const BulletinJob& job, ColorScheme& colors) {
    Console& con = run.con;
    if (con.display.headless()) {
        con.report(
            "stopped: the colour editor needs a terminal (run nimbrel COLOR in one, not from cron or "
            "a pipe); nothing was changed");
        Delay(con, 2);
        Leave(run, Outcome::Failed);   // the port is not open yet
    }
    SysopKeys keys{con, run.routine_name};
    ColorEditorContext editor{con, colors, run.paths, job.nimbrl_dir, run.settings.bbs_type, keys};
    // ColorEditor has to leave by throwing: returning from a [[noreturn]] function is undefined
    // behaviour.
    ColorEditor(editor);
}

/// The log of the modem conversation, when NIMBREL_LOG names a file.
std::optional<ModemLog> ModemLogOf(Run& run) {
    const char* path = std::getenv("NIMBREL_LOG");
    // A variable that is set but empty counts as unset.
    if (!path || !*path) return std::nullopt;
    std::error_code ec;
    // The name is made absolute once, here: logs/../modem.log in /srv/bbs becomes
    // /srv/bbs/modem.log. If the current folder cannot be determined, the name is used as given.
    std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return std::optional<ModemLog>{std::in_place, run.con,
                                   ec ? std::string{path} : whole.lexically_normal().string()};
}

/// Steps 2 to 24 of the run; never returns (every end is a ProgramEnd, or
/// an Ending that unwinds to RunProgram).
[[noreturn]] void RunSteps(Run& run, Modem& modem, BoardLock& board) {
    Console& con = run.con;
    Line& line = modem.line;
    LocateConfiguration(run);
    // The empty path is tested first, so FileMissing is not asked about an empty name.
    if (run.ini_path.empty() || FileMissing(run.paths, run.ini_path)) NoConfiguration(run);
    // Before anything of the board is read or written, the editor's save included.
    LockBoardFolder(run, board);

    ClearScreen(con);
    PleaseWait(con);
    // Fills the settings as text. The two checks that follow need only text, so they can come
    // before ConvertSettings. They apply to a COLOR run too, which therefore needs a phone number
    // and a command file as well.
    ReadIni(run, run.ini_path);
    if (run.settings.access_number.empty()) NoPhoneNumber(run);
    if (FileMissing(run.paths, run.settings.command_file)) NoCommandFile(run);

    run.script = LoadScript(run.paths, run.settings.command_file);
    // Makes the port number, line rate, attempts and delay from their texts. DialSettingsOf and
    // PortName come later because they depend on these numbers.
    ConvertSettings(run.settings);
    if (run.settings.line_rate < 0) {
        // No line runs at a negative rate; 0 leaves the port's settings as they are.
        run.con.report("weather baud=" + std::to_string(run.settings.line_rate) +
                       " is negative: taken as 0, the port's line settings are left as they are");
        run.settings.line_rate = 0;
    }
    // Needs the loaded script. The job's date is also fixed here, before dialing, so a run that
    // passes midnight on the line keeps the day it started.
    BulletinJob job = BulletinJobOf(run);
    ColorScheme colors;
    LoadColors(job, colors);
    // The editor works on the scheme just loaded and does not come back, so a COLOR run never
    // dials.
    if (run.has_word("COLOR")) OpenColorEditor(run, job, colors);
    Keywords keywords;
    // With NOFORMAT the keywords stay empty and their file is not read.
    if (job.format) LoadKeywords(job, keywords);

    // Replaces the default settings RunProgram gave the modem. It has to follow the check for a
    // negative rate, or the dialer would get that rate.
    modem.settings = DialSettingsOf(run);
    modem.settings.port_name = PortName(run);
    const DialOutcome outcome = dial(modem);
    if (outcome == DialOutcome::GaveUp) run.con.report(NoConnectionLine(run, modem.answer));
    // Every outcome but a connection ends here, with or without the line above. The steps below
    // rely on TerminateRun not returning, since they assume a live connection.
    if (outcome != DialOutcome::Connected) TerminateRun(run, modem);
    // From here until the hang-up a loss of carrier ends the session.
    line.serial.ComSetCarrierWatch(true);
    GetData(modem, run.script);
    line.poll_events();

    MakeBlt(job, colors, keywords);
    // An empty result means posting is off or its settings were refused. Either way the run goes
    // on and can still succeed, because the bulletins already exist.
    if (const auto post = PostJobOf(run, std::string{kProgramName} + " " + NIMBREL_VERSION))
        PostBulletins(*post);
    for (const ScriptEntry& entry : run.script) {
        const std::string work = entry.base + ".TMP";
        // FileMissing gives 0 for a file that is there, so only existing work files are deleted.
        // This waits until the bulletins are made and posted.
        if (FileMissing(run.paths, work) == 0) DeleteFile(run.paths, work);
    }
    ShowSummary(run);
    Delay(con, 4);
    line.serial.ComClose();
    Leave(run, Outcome::Succeeded);
}

}   // namespace

// The innermost handler gives an Ending to EndRun, the middle one gives errors to ErrorTrap,
// including those EndRun raises, and the outer one takes the ProgramEnd thrown by any of them.
// ProgramEnd must not derive from std::exception, or the middle handler would treat an ordinary
// ending as an error.
ProgramEnd RunProgram(Run& run) {
    BoardLock board;   // released last, after every ending's screen and file
    std::optional<ModemLog> modem_log = ModemLogOf(run);
    Serial serial{run.con, MakePortOpener(run)};
    // The port keeps a bare pointer to the log, so the log is declared before it and destroyed
    // after it.
    if (modem_log) serial.log = &*modem_log;
    Line line{run.con, serial, run.paths, run.routine_name};
    // The settings are placeholders until RunSteps has read the configuration; nothing may dial
    // before that.
    Modem modem{line, DialSettings{}};
    try {
        try {
            try {
                RunSteps(run, modem, board);
            } catch (const Ending& ending) {
                EndRun(run, modem, ending.kind);
            }
        } catch (const std::exception& e) {
            ErrorTrap(run, error_code_of(e), sysop_text(e));
        }
        serial.ComClose();   // after the error trap's countdown
    } catch (const ProgramEnd& end) {
        return end;
    }
    return {};   // after the error trap: the run ends as a failure
}

// Fixed text that nothing checks against the code: a new command-line word or environment variable
// needs its own entry here.
std::string UsageText() {
    return "Usage: nimbrel [--exit-status] [INI=path] [COLOR] [NOFORMAT] [FOSSIL]\n"
           "       nimbrel --init [DIR]\n"
           "       nimbrel -h | --help | -V | --version\n"
           "\n"
           "Dials the weather service through the modem, plays the command script,\n"
           "captures each forecast and writes it as an ANSI (.ANS) and an ASCII (.ASC)\n"
           "bulletin. The words may stand anywhere on the command line, in any case\n"
           "(INI= takes the rest of its own argument as the path, blanks included):\n"
           "  INI=path   the configuration file (else the QUORVAX environment variable)\n"
           "  COLOR      the colour and style editor instead of dialing\n"
           "  NOFORMAT   keep the forecast lines as the service sent them\n"
           "  FOSSIL     drive the port through a FOSSIL driver (none on Linux)\n"
           "\n"
           "Options:\n"
           "  --exit-status  exit 0 when the bulletins were written (or the editor was\n"
           "                 left on purpose), 1 on every other ending, 2 on a usage\n"
           "                 error; without it the exit code is 0 whatever happened\n"
           "  --init [DIR]   write a board folder for today's forecasts in DIR (default:\n"
           "                 the current folder): QUORVAX.INI, WEATHER.CMD, NIMBRL/;\n"
           "                 a file already there is kept\n"
           "  -h, --help     this text\n"
           "  -V, --version  the version\n"
           "\n"
           "Environment:\n"
           "  QUORVAX              path of the configuration file (QUORVAX.INI)\n"
           "  NIMBREL_DRIVE_X      directory that DOS drive X: stands for (default /)\n"
           "  NIMBREL_TIME_SCALE   speed of the program's clock, 0.001 to 1000: 0.01 makes\n"
           "                       every wait a hundred times shorter (default 1)\n"
           "  NIMBREL_SCREEN_DUMP  file to write the final screen to on every way out\n"
           "  NIMBREL_LOG          file to append the conversation with the modem to\n"
           "  NIMBREL_NWS_CONTACT  your contact for the weather service's web API\n"
           "                       (wins over \"nws contact=\")\n"
           "\n"
           "Ports: \"comport1 device=\" .. \"comport4 device=\" in the configuration name a\n"
           "tty (/dev/ttyUSB0), tcp:HOST:PORT or sim:DIR (the built-in simulator);\n"
           "sim:https://api.weather.gov serves today's National Weather Service\n"
           "products; without one, port N is /dev/ttyS(N-1).\n"
           "\n"
           "Every ending other than the normal one writes one line to stderr, starting\n"
           "\"nimbrel: \". man nimbrel and man 5 nimbrel describe the program and its files.\n";
}

std::string VersionText() {
    // Reads "Nimbrel 01-01-1996 (build ...)". NIMBREL_VERSION must be a string literal, because it
    // is joined to its neighbours at compile time.
    return std::string{kProgramName} + " " + std::string{kReleaseDate} + " (build " NIMBREL_VERSION ")\n";
}

}   // namespace nimbrel
