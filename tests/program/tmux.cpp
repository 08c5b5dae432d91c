/*
 * Runs a program in a private tmux server and turns what tmux shows into cells that can be
 * compared with the program's own screen dump. The constructor makes a temporary directory, writes
 * a script into it and starts the pane. Keys and queries then go through one helper that names
 * this session's server, while results come back through captures and small record files. Waits
 * poll those captures, files or the process table, and the record that marks the end is written
 * last, so wait_exit must succeed before the exit code and the later stty modes are read.
 */
#include "tests/program/tmux.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {

namespace {

// Takes the first executable tmux along PATH, with a fixed pair of directories when PATH is unset.
// Empty entries are skipped, and an empty result means none was found, which tmux_found() reports.
std::string find_tmux() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs{path ? path : "/usr/bin:/bin"};
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/tmux";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The search runs once per process, on the first call; a later change of PATH is not noticed.
const std::string& tmux_path() {
    static const std::string path = find_tmux();
    return path;
}

// Wraps text as one word for the shell. A single quote cannot stand inside single quotes, so the
// string is closed, an escaped quote added and the string reopened: it's becomes 'it'\''s'.
std::string quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A file that cannot be opened reads as an empty string, which is how the record readers below see
// a record not written yet.
std::string slurp(const std::string& path) {
    std::ifstream in{path, std::ios::binary};
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trim_line_end(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

/// The next UTF-8 character of s from i.
std::string next_char(std::string_view s, std::size_t& i) {
    // The lead byte gives the length: 0xE2 is below 0xF0, so three bytes are taken and i moves on
    // by three. The length is cut to what is left, so a truncated character at the end cannot read
    // past it. The caller must pass i below s.size().
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - i);
    std::string c{s.substr(i, n)};
    i += n;
    return c;
}

// ANSI colour order (red, green, yellow, blue, ...) to PC order.
constexpr int kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour state built up from SGR sequences, starting as grey on black. For example 5;33;44
// sets blink, fg 6 and bg 1, so attr() gives 1 * 16 + 6 + 128 = 150. Codes not handled here, such
// as bold, leave the state alone.
struct Sgr {
    int fg = 7, bg = 0;
    bool blink = false;
    int attr() const { return bg * 16 + fg + (blink ? 128 : 0); }
    void apply(std::string_view params) {
        std::vector<int> codes;
        std::stringstream in{std::string{params}};
        std::string part;
        while (std::getline(in, part, ';')) codes.push_back(part.empty() ? 0 : static_cast<int>(std::strtol(part.c_str(), nullptr, 10)));
        // A sequence with no parameters is a reset, the same as code 0.
        if (codes.empty()) codes.push_back(0);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const int c = codes[i];
            if (c == 0) *this = Sgr{};
            else if (c == 5) blink = true;
            else if (c == 25) blink = false;
            else if (c >= 30 && c <= 37) fg = kPcColor[c - 30];
            else if (c == 39) fg = 7;
            else if (c >= 40 && c <= 47) bg = kPcColor[c - 40];
            else if (c == 49) bg = 0;
            else if (c >= 90 && c <= 97) fg = 8 + kPcColor[c - 90];
            else if (c >= 100 && c <= 107) bg = kPcColor[c - 100];
            else if ((c == 38 || c == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
                // Indexed colours: 12 becomes 8 + kPcColor[4] = 9, and an index from 16 up falls
                // back to 7. Backgrounds keep only three bits, because a fourth would land on the
                // blink bit of attr().
                const int n = codes[i + 2];
                const int pc = n < 8 ? kPcColor[n] : n < 16 ? 8 + kPcColor[n - 8] : 7;
                if (c == 38) fg = pc;
                else bg = pc & 7;
                // Skips the 5 and the index as well, otherwise the 5 would be read as blink on the
                // next turn.
                i += 2;
            }
        }
    }
};

std::atomic<int> g_sessions{0};

}   // namespace

bool TmuxSession::tmux_found() { return !tmux_path().empty(); }

TmuxSession::TmuxSession(const std::string& program, const std::vector<std::string>& args,
                         const Options& options)
    : cols_{options.cols}, rows_{options.rows}, job_control_{options.job_control} {
    // The process id separates test processes running at once, the counter separates sessions
    // within one process.
    server_ = "nimbrel-" + std::to_string(getpid()) + "-" + std::to_string(g_sessions++);
    dir_ = make_temp_dir("tmux");
    std::string command = "env TERM=" + quote(options.term);
    for (const auto& [name, value] : options.env) command += " " + quote(name + "=" + value);
    command += " " + quote(program);
    for (const std::string& a : args) command += " " + quote(a);
    command += " 2> " + quote(dir_ + "/stderr");
    const std::string command_line = command;
    // Ctrl-C goes to the pane's whole process group: the script only notes
    // it, so that it lives on to record what the program left behind.
    write_file(dir_ + "/run.sh", "trap : INT\ncd " + quote(options.dir.empty() ? dir_ : options.dir) +
                                     " || exit 1\n" +
                                     "stty -g > " + quote(dir_ + "/stty.before") + "\n" + command + "\n" +
                                     "echo $? > " + quote(dir_ + "/exit.code") + "\n" + "stty -g > " +
                                     quote(dir_ + "/stty.after") + "\n" + ": > " + quote(dir_ + "/done") +
                                     "\n" +
                                     // The pane stays as the program left it (a dead pane would
                                     // get tmux's own notice written into it).
                                     "exec cat > /dev/null\n");
    write_file(dir_ + "/tmux.conf", "set -g status off\n");
    if (job_control_) {
        // The program is the shell's job: started from its prompt, and its
        // exit code and the modes after it recorded at the prompt (wait_exit).
        tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-x", std::to_string(cols_), "-y",
              std::to_string(rows_), "-s", "main",
              "env PS1='$ ' TERM=" + quote(options.term) + " bash --norc --noprofile -i"});
        wait_for("$ ");
        // The local string named command hides the method, hence this->. The && chain starts the
        // program only if the directory change and the first record succeeded.
        this->command("cd " + quote(options.dir.empty() ? dir_ : options.dir) + " && stty -g > " +
                quote(dir_ + "/stty.before") + " && " + command_line);
        return;
    }
    tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-x", std::to_string(cols_), "-y",
          std::to_string(rows_), "-s", "main", "sh " + quote(dir_ + "/run.sh")});
}

TmuxSession::~TmuxSession() {
    // The server goes first, since its pane may still be using the directory removed next.
    tmux({"kill-server"});
    std::filesystem::remove_all(dir_);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-L", server_};
    all.insert(all.end(), args.begin(), args.end());
    // A test run inside tmux must not talk to the person's own server.
    ProcessResult r = run_process(tmux_path(), all, "", {{"TMUX", ""}, {"TMUX_PANE", ""}}, 20);
    return r.out;
}

std::string TmuxSession::format(std::string_view fmt) {
    return trim_line_end(tmux({"display-message", "-p", "-t", "main", std::string{fmt}}));
}

void TmuxSession::keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), names.begin(), names.end());
    tmux(args);
}

// With -l tmux takes the text as characters; without it, a text such as Enter would be sent as
// that key.
void TmuxSession::type(std::string_view text) { tmux({"send-keys", "-t", "main", "-l", std::string{text}}); }

void TmuxSession::command(std::string_view line) {
    type(line);
    keys({"Enter"});
}

std::string TmuxSession::stty_now() {
    const std::string record = dir_ + "/stty." + std::to_string(++records_);
    // The record is written under another name and then renamed, so once it exists it is complete.
    // A fresh number for each call keeps an older record from satisfying the wait.
    command("stty -g > " + quote(record + ".part") + " && mv " + quote(record + ".part") + " " + quote(record));
    wait_until([&] { return std::filesystem::exists(record); });
    return trim_line_end(slurp(record));
}

namespace {
// Tests the condition before the deadline, so it is tried at least once even with zero seconds.
// The steady clock keeps a change of the system time from stretching or cutting the wait.
template <typename Done>
bool poll_until(double seconds, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        poll(nullptr, 0, 5);   // the poll's interval
    }
}
}   // namespace

bool TmuxSession::wait_for(std::string_view text, double seconds) {
    return poll_until(seconds, [&] { return screen().find(text) != std::string::npos; });
}

// Text that was never shown counts as gone, so wait for it to appear first if that matters.
bool TmuxSession::wait_gone(std::string_view text, double seconds) {
    return poll_until(seconds, [&] { return screen().find(text) == std::string::npos; });
}

bool TmuxSession::wait_until(const std::function<bool()>& done, double seconds) {
    return poll_until(seconds, done);
}

bool TmuxSession::wait_exit(double seconds) {
    if (job_control_) {
        // Back at the prompt with no job left: the records are typed there.
        if (!poll_until(seconds, [&] { return program_pid() == -1; })) return false;
        // The exit code must be echoed first, before another command replaces $?. The done file
        // comes last, so its presence means the other two are written. Each of the two waits gets
        // the full time, so 20 seconds may become about 40.
        command("echo $? > " + quote(dir_ + "/exit.code") + "; stty -g > " + quote(dir_ + "/stty.after") +
                "; : > " + quote(dir_ + "/done"));
    }
    return poll_until(seconds, [&] { return std::filesystem::exists(dir_ + "/done"); });
}

// Rows keep their padding, so a 32-character message on an 80-column screen is followed by 48
// blanks before the LF. A text that wraps onto the next row is not found as one piece.
std::string TmuxSession::screen() {
    std::string text;
    for (const auto& row : cells()) {
        for (const TerminalCell& c : row) text += c.glyph;
        text += '\n';
    }
    return text;
}

std::string TmuxSession::row(int r) {
    const auto all = cells();
    std::string text;
    if (r < 1 || r > static_cast<int>(all.size())) return text;
    for (const TerminalCell& c : all[static_cast<std::size_t>(r - 1)]) text += c.glyph;
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    // A blank row and a row out of range both come back empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::vector<TerminalCell>> TmuxSession::cells() {
    const std::string raw = tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"});
    std::vector<std::vector<TerminalCell>> rows;
    // Declared outside the loop because colours carry over from one captured line to the next
    // until a sequence changes them.
    Sgr sgr;
    std::vector<TerminalCell> row;
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] == '\n') {
            rows.push_back(std::move(row));
            row.clear();
            ++i;
            continue;
        }
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < raw.size() && !(raw[end] >= '@' && raw[end] <= '~')) ++end;
            // Only sequences ending in m change colours; others are skipped. One cut off at the
            // end of the capture puts i past the end, which stops the loop.
            if (end < raw.size() && raw[end] == 'm') sgr.apply(std::string_view{raw}.substr(i + 2, end - i - 2));
            i = end + 1;
            continue;
        }
        row.push_back({next_char(raw, i), sgr.attr()});
    }
    if (!row.empty()) rows.push_back(std::move(row));
    // Pads to the full size with grey blanks, so that callers can index and compare a fixed grid.
    rows.resize(static_cast<std::size_t>(rows_));
    for (auto& r : rows) r.resize(static_cast<std::size_t>(cols_), TerminalCell{" ", 0x07});
    return rows;
}

int TmuxSession::program_pid() {
    const std::string pane = format("#{pane_pid}");
    if (pane.empty()) return -1;
    // Linux lists a process's children here. The first one is taken as the program, and no pane,
    // no file or no child gives -1.
    std::ifstream in{"/proc/" + pane + "/task/" + pane + "/children"};
    int pid = -1;
    if (!(in >> pid)) return -1;
    return pid;
}

void TmuxSession::signal(int sig) {
    const int pid = program_pid();
    // The check matters: kill with -1 would signal every process the user may signal.
    if (pid > 0) kill(pid, sig);
}

void TmuxSession::resize(int cols, int rows) {
    tmux({"resize-window", "-t", "main", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

int TmuxSession::exit_code() {
    const std::string code = trim_line_end(slurp(dir_ + "/exit.code"));
    // A missing or empty record gives -1. The shell reports death by a signal as 128 plus its
    // number, so SIGTERM reads as 143.
    return code.empty() ? -1 : static_cast<int>(std::strtol(code.c_str(), nullptr, 10));
}

std::string TmuxSession::stderr_text() { return slurp(dir_ + "/stderr"); }
std::string TmuxSession::stty_before() { return trim_line_end(slurp(dir_ + "/stty.before")); }
std::string TmuxSession::stty_after() { return trim_line_end(slurp(dir_ + "/stty.after")); }
bool TmuxSession::cursor_visible() { return format("#{cursor_flag}") == "1"; }
bool TmuxSession::keypad_mode() {
    return format("#{keypad_cursor_flag}") == "1" || format("#{keypad_flag}") == "1";
}

std::vector<std::vector<TerminalCell>> dump_cells(const std::string& dump) {
    std::vector<std::string> lines;
    std::stringstream in{dump};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::vector<TerminalCell>> rows;
    if (lines.size() < 51) return rows;
    for (std::size_t r = 0; r < 25; ++r) {
        std::vector<TerminalCell> row;
        const std::string& glyphs = lines[r];
        const std::string& attrs = lines[26 + r];
        for (std::size_t i = 0, c = 0; i < glyphs.size(); ++c) {
            // i counts bytes and c counts cells, since a glyph may take several bytes. Cell 3 has
            // its two hex digits at 6 and 7, so 1f there means 31; a cell without digits gets
            // 0x07.
            const int attr = 2 * c + 1 < attrs.size() ? std::stoi(attrs.substr(2 * c, 2), nullptr, 16) : 0x07;
            row.push_back({next_char(glyphs, i), attr});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string first_difference(const std::vector<std::vector<TerminalCell>>& terminal,
                             const std::vector<std::vector<TerminalCell>>& model) {
    if (terminal.size() != model.size())
        return "rows: " + std::to_string(terminal.size()) + " against " + std::to_string(model.size());
    // Each row's length is checked before its cells, which keeps the indexing in range. Positions
    // are reported from 1.
    for (std::size_t r = 0; r < model.size(); ++r) {
        if (terminal[r].size() != model[r].size())
            return "row " + std::to_string(r + 1) + " has " + std::to_string(terminal[r].size()) + " cells against " +
                   std::to_string(model[r].size());
        for (std::size_t c = 0; c < model[r].size(); ++c) {
            const TerminalCell& t = terminal[r][c];
            const TerminalCell& m = model[r][c];
            if (t.glyph != m.glyph || t.attr != m.attr) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "row %zu col %zu: terminal '%s' %02x, model '%s' %02x", r + 1, c + 1,
                              t.glyph.c_str(), t.attr, m.glyph.c_str(), m.attr);
                return buf;
            }
        }
    }
    return {};
}

void ExpectEndedCleanly(TmuxSession& s, const std::string& screen_dump) {
    // A failed ASSERT returns from here, so the records are not judged while the program may still
    // be running.
    ASSERT_TRUE(s.wait_exit()) << s.screen();
    EXPECT_EQ(s.exit_code(), 0);
    // Without this check two missing records would compare as equal below.
    EXPECT_FALSE(s.stty_before().empty());
    EXPECT_EQ(s.stty_after(), s.stty_before());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.keypad_mode());
    EXPECT_EQ(first_difference(s.cells(), dump_cells(read_file(screen_dump))), "");
}

}   // namespace nimbrel::testing
