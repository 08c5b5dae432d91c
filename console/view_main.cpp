// nimbrel-view: shows an .ANS or .ASC bulletin in a UTF-8 terminal the way a
// caller's ANSI terminal shows it, or (--dump) renders it through GapPuts onto
// a fresh 80 x 25 screen and prints the screen dump. In a terminal, a bulletin
// taller than the terminal goes through the pager.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi_renderer.h"
#include "console/cp437.h"
#include "console/screen.h"

namespace {

constexpr std::string_view kUsage =
    "usage: nimbrel-view [--no-pager] FILE  show a bulletin in this terminal\n"
    "       nimbrel-view --dump FILE        print the 80 x 25 screen dump of FILE\n"
    "       nimbrel-view -h | --help | -V | --version\n";

constexpr std::string_view kHelp =
    "\n"
    "In a terminal, a bulletin taller than the terminal is paged through $PAGER\n"
    "(default: less -R); --no-pager prints it whole. Into a pipe or a file it is\n"
    "printed whole. The CP437 glyphs are shown in UTF-8, colours as ANSI codes.\n";

constexpr std::string_view kDefaultPager = "less -R";

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

void complain(const std::string& path, int error) {
    std::string line = "nimbrel-view: cannot read " + path + ": " + std::strerror(error) + "\n";
    write_all(STDERR_FILENO, line);
}

/// A file's bytes: mapped whole when it is a regular file, else read in
/// one buffer (a pipe, a device). Throws nothing; ok() false with errno set.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            close_keeping_errno(fd);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return;
        }
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                             MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (m != MAP_FAILED) {
                map_ = m;
                size_ = static_cast<std::size_t>(st.st_size);
                ::close(fd);
                ok_ = true;
                return;
            }
        }
        for (;;) {   // not mappable: read it
            if (buffer_.size() == buffer_.capacity()) buffer_.reserve(buffer_.capacity() * 2 + 65536);
            const std::size_t have = buffer_.size();
            buffer_.resize(buffer_.capacity());
            const ssize_t n = ::read(fd, buffer_.data() + have, buffer_.size() - have);
            buffer_.resize(have + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n > 0) continue;
            if (n == 0) break;
            if (errno == EINTR) continue;
            close_keeping_errno(fd);
            return;
        }
        ::close(fd);
        ok_ = true;
    }
    ~FileBytes() {
        if (map_) ::munmap(map_, size_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool ok() const { return ok_; }
    std::string_view bytes() const {
        return map_ ? std::string_view{static_cast<const char*>(map_), size_} : std::string_view{buffer_};
    }

private:
    static void close_keeping_errno(int fd) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::string buffer_;
    bool ok_ = false;
};

int dump(const std::string& path) {
    const FileBytes file{path};
    if (!file.ok()) {
        complain(path, errno);
        return 1;
    }
    nimbrel::Screen screen;
    screen.set_line_output(false);   // nobody reads it: only the cells are dumped
    nimbrel::AnsiRenderer renderer{screen};
    renderer.feed(file.bytes());
    return write_all(STDOUT_FILENO, screen.dump()) ? 0 : 1;
}

// The terminal's clear: erase everything, cursor home (a board's clear codes
// home the cursor, a terminal's ESC[2J alone does not).
constexpr std::string_view kClear = "\x1b[2J\x1b[H";

/// The bytes as a caller's 80-column ANSI terminal shows them: sequences and
/// the line controls pass, the board's clear codes and form feed clear, other
/// bytes become their CP437 glyphs in UTF-8. A glyph in column 80 wraps at
/// once, as on the PC console, so pictures that rely on the wrap look right
/// in a wider terminal too. The file ends at a Ctrl-Z (26), as board software
/// ends a display file (a SAUCE record may follow it).
std::string for_terminal(std::string_view in) {
    constexpr int kCols = nimbrel::kCols;
    std::string out;
    out.reserve(in.size() * 2 + 16);
    int col = 1, saved_col = 1;
    auto number_at = [&](std::size_t k, std::size_t end) {
        int n = 0;
        while (k < end && in[k] >= '0' && in[k] <= '9' && n < 1000) n = n * 10 + (in[k++] - '0');
        return n;
    };
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        if (b == '@' && in.compare(i, 4, "@CLS") == 0) {
            out += kClear;
            col = 1;
            i += in.compare(i, 5, "@CLS@") == 0 ? 5 : 4;
            continue;
        }
        if (b == 27) {
            if (in.compare(i, 4, "\x1b[2J") == 0) {
                out += kClear;
                col = 1;
                i += 4;
                continue;
            }
            // Pass the sequence through; follow what it does to the column.
            std::size_t k = i + 1;
            while (k < in.size() && k - i <= 41 && static_cast<unsigned char>(in[k]) > ' ' &&
                   !std::isalpha(static_cast<unsigned char>(in[k])))
                ++k;
            if (k < in.size() && std::isalpha(static_cast<unsigned char>(in[k]))) {
                const std::size_t params = i + 2;   // behind ESC [
                const int n = std::max(number_at(params, k), 1);
                switch (in[k]) {
                case 'C': col = std::min(col + n, kCols); break;
                case 'D': col = std::max(col - n, 1); break;
                case 'H':
                case 'f': {
                    const std::size_t semi = in.substr(0, k).find(';', params);
                    col = semi == std::string_view::npos ? 1 : std::clamp(number_at(semi + 1, k), 1, kCols);
                    break;
                }
                case 's': saved_col = col; break;
                case 'u': col = saved_col; break;
                default: break;
                }
                ++k;
            }
            out.append(in.substr(i, k - i));
            i = k;
            continue;
        }
        ++i;
        switch (b) {
        case 26: i = in.size(); break;   // end of the displayed file
        case 12:
            out += kClear;
            col = 1;
            break;       // form feed
        case 7: break;   // no bell from a viewer
        case 8:
            out += '\b';
            col = std::max(col - 1, 1);
            break;
        case 9:
            out += '\t';
            col = std::min((col - 1) / 8 * 8 + 9, kCols);
            break;
        case 10:
            out += '\n';
            col = 1;
            break;   // a terminal's output newline returns too
        case 13:
            out += '\r';
            col = 1;
            break;
        default:
            if (b >= 32 && b < 127)
                out += static_cast<char>(b);
            else
                nimbrel::cp437::append_glyph(out, b);
            if (++col > kCols) {
                out += "\r\n";
                col = 1;
            }
            break;
        }
    }
    out += "\x1b[0m";   // leave the terminal's colours as found
    return out;
}

/// The rows text takes in a terminal (for_terminal wraps at column 80).
long rows_of(std::string_view text) {
    long rows = 1;
    for (char c : text) rows += c == '\n';
    return rows;
}

/// The terminal's rows when stdout is a terminal, else 0.
long terminal_rows() {
    if (!::isatty(STDOUT_FILENO)) return 0;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 25;
    return size.ws_row;
}

/// Shows text through the pager; false when the pager could not be run.
bool page(std::string text) {
    // A pager shows colours, not the screen clears: those go.
    for (std::size_t at; (at = text.find(kClear)) != std::string::npos;) text.erase(at, kClear.size());
    const char* env = std::getenv("PAGER");
    const std::string pager = env && *env ? env : std::string{kDefaultPager};
    std::signal(SIGPIPE, SIG_IGN);   // the pager may be left before the end
    std::FILE* pipe = ::popen(pager.c_str(), "w");
    if (!pipe) return false;
    std::fwrite(text.data(), 1, text.size(), pipe);
    const int status = ::pclose(pipe);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);   // 127: the shell found no such command
}

int view(const std::string& path, bool pager) {
    const FileBytes file{path};
    if (!file.ok()) {
        complain(path, errno);
        return 1;
    }
    std::string text = for_terminal(file.bytes());
    if (pager) {
        const long rows = terminal_rows();
        if (rows > 0 && rows_of(text) > rows) {
            if (page(text)) return 0;
            write_all(STDERR_FILENO, "nimbrel-view: cannot run the pager; set PAGER or use --no-pager\n");
        }
    }
    return write_all(STDOUT_FILENO, text) ? 0 : 1;
}

}   // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        write_all(STDOUT_FILENO, kUsage);
        write_all(STDOUT_FILENO, kHelp);
        return 0;
    }
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
        write_all(STDOUT_FILENO, "nimbrel-view (Nimbrel build " NIMBREL_VERSION ")\n");
        return 0;
    }
    if (args.size() == 2 && args[0] == "--dump") return dump(std::string{args[1]});
    if (args.size() == 2 && args[0] == "--no-pager" && !args[1].starts_with('-'))
        return view(std::string{args[1]}, false);
    if (args.size() == 1 && !args[0].starts_with('-')) return view(std::string{args[0]}, true);
    if (!args.empty() && args[0].starts_with('-') && args[0] != "--dump" && args[0] != "--no-pager")
        write_all(STDERR_FILENO, "nimbrel-view: unknown option " + std::string{args[0]} + "\n");
    write_all(STDERR_FILENO, kUsage);
    return 2;
}
