#pragma once
/// Runs a program in a real terminal: a pane of its own tmux server
/// (tmux -L NAME, one per session, killed with it), 80 x 25 by default,
/// driven with keys as a person types them and read back with capture-pane.
///
/// The pane runs a small shell script that records `stty -g` before and after
/// the program, its exit code and its stderr (kept off the screen), so a test
/// can check that the terminal was handed back as it was found. The script
/// then idles, so the pane keeps what the program left on the screen.
///
/// With Options::job_control the pane is an interactive bash instead, and the
/// program is started from its prompt as a job, so that Ctrl-Z, fg and bg are
/// the shell's own; the records are typed at the prompt as a sysop would.
///
/// Every wait is a bounded poll of tmux's state, never a fixed sleep.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::testing {

/// One cell of a captured screen: its glyph (UTF-8) and PC attribute
/// (background * 16 + foreground, + 128 blinking).
struct TerminalCell {
    std::string glyph;
    int attr = 0x07;
};

class TmuxSession {
public:
    struct Options {
        std::string term = "xterm-256color";
        std::string dir;                           // the program's working directory
        std::map<std::string, std::string> env;    // added to the program's environment
        int cols = 80, rows = 25;
        bool job_control = false;                  // started from an interactive bash
    };

    /// Starts program with args in a fresh tmux server. tmux_found() first.
    TmuxSession(const std::string& program, const std::vector<std::string>& args, const Options& options);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    /// True when a tmux binary is on PATH.
    static bool tmux_found();

    /// Sends tmux key names ("Up", "Enter", "F5", "C-x", "BSpace", "a").
    void keys(const std::vector<std::string>& names);
    /// Types text literally, character by character.
    void type(std::string_view text);
    /// Job control: types a command line and Enter at the shell's prompt.
    void command(std::string_view line);
    /// Job control: the terminal's modes now (`stty -g`, typed at the prompt).
    std::string stty_now();

    /// Polls the screen until it holds text; false when it never did.
    bool wait_for(std::string_view text, double seconds = 10);
    /// Polls until the screen no longer holds text.
    bool wait_gone(std::string_view text, double seconds = 10);
    /// Polls until done() holds.
    bool wait_until(const std::function<bool()>& done, double seconds = 10);
    /// Polls until the program (and the script around it) has ended.
    bool wait_exit(double seconds = 20);

    /// The screen as text: rows lines of cols characters, each ended by LF.
    std::string screen();
    /// The screen cell by cell with colours (capture-pane -e).
    std::vector<std::vector<TerminalCell>> cells();
    /// Row r (from 1) of screen(), trailing blanks removed.
    std::string row(int r);

    /// The program's process id (the pane script's child), or -1.
    int program_pid();
    /// Sends sig to the program.
    void signal(int sig);
    /// Resizes the pane's window.
    void resize(int cols, int rows);

    /// The program's exit code (after wait_exit), -1 if unknown.
    int exit_code();
    /// What the program wrote on stderr (kept off the screen).
    std::string stderr_text();
    /// `stty -g` in the pane before and after the program.
    std::string stty_before();
    std::string stty_after();
    /// tmux's view of the terminal modes now: cursor shown, keypad modes.
    bool cursor_visible();
    bool keypad_mode();

private:
    std::string tmux(const std::vector<std::string>& args);
    std::string format(std::string_view fmt);

    std::string server_;
    std::string dir_;   // where the script and its records live
    int cols_, rows_;
    bool job_control_;
    int records_ = 0;   // stty_now() calls so far
};

/// The screen dump the program writes (NIMBREL_SCREEN_DUMP) as cells.
std::vector<std::vector<TerminalCell>> dump_cells(const std::string& dump);

/// Compares two screens cell by cell; the first difference, or empty.
std::string first_difference(const std::vector<std::vector<TerminalCell>>& terminal,
                             const std::vector<std::vector<TerminalCell>>& model);

/// What every way out must leave: exit code 0, the tty's modes as they were,
/// the cursor shown, keypad mode off, and the terminal showing what the
/// program's screen dump (at screen_dump) held at the end.
void ExpectEndedCleanly(TmuxSession& s, const std::string& screen_dump);

}   // namespace nimbrel::testing
