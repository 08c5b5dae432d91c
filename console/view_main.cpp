// nimbrel-view: shows an .ANS or .ASC bulletin in a UTF-8 terminal the way a
// caller's ANSI terminal shows it, or (--dump) renders it through GapPuts onto
// a fresh 80 x 25 screen and prints the screen dump, or (--info) prints the
// fields of its SAUCE record. In a terminal, a bulletin taller than the
// terminal goes through the pager.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "console/fd_io.h"
#include "console/sauce.h"
#include "console/screen.h"
#include "console/terminal_view.h"

namespace {

using nimbrel::write_all;

constexpr std::string_view kUsage =
    "usage: nimbrel-view [--no-pager] FILE  show a bulletin in this terminal\n"
    "       nimbrel-view --dump FILE        print the 80 x 25 screen dump of FILE\n"
    "       nimbrel-view --info FILE        print the fields of FILE's SAUCE record\n"
    "       nimbrel-view -h | --help | -V | --version\n";

constexpr std::string_view kHelp =
    "\n"
    "In a terminal, a bulletin taller than the terminal is paged through $PAGER\n"
    "(default: less -R); --no-pager prints it whole. Into a pipe or a file it is\n"
    "printed whole. The CP437 glyphs are shown in UTF-8, colours as ANSI codes.\n"
    "The display ends at a Ctrl-Z, as board software ends it (a SAUCE record may\n"
    "follow).\n";

constexpr std::string_view kDefaultPager = "less -R";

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

/// The names of the file types of a character stream (data type 1).
constexpr std::string_view kCharacterTypes[] = {"ASCII",  "ANSi", "ANSiMation", "RIP script", "PCBoard",
                                                "Avatar", "HTML", "source",     "TundraDraw"};

/// The record's fields, one a line, its texts as UTF-8 glyphs.
std::string sauce_info(const nimbrel::Sauce& s) {
    using nimbrel::cp437::to_utf8_glyphs;
    std::string out;
    auto field = [&](std::string_view name, const std::string& value) {
        out += name;
        if (!value.empty()) out.append(16 - name.size(), ' ');
        out += value;
        out += '\n';
    };
    field("SAUCE version:", to_utf8_glyphs(s.version));
    field("Title:", to_utf8_glyphs(s.title));
    field("Author:", to_utf8_glyphs(s.author));
    field("Group:", to_utf8_glyphs(s.group));
    const bool dated = s.date.size() == 8 && s.date.find_first_not_of("0123456789") == std::string::npos;
    field("Date:", dated ? s.date.substr(0, 4) + "-" + s.date.substr(4, 2) + "-" + s.date.substr(6, 2)
                         : to_utf8_glyphs(s.date));
    field("File size:", std::to_string(s.file_size) + " bytes");
    if (s.data_type == nimbrel::kSauceCharacter) {
        field("Data type:", "1 (character)");
        field("File type:",
              std::to_string(s.file_type) + (s.file_type < std::size(kCharacterTypes)
                                                 ? " (" + std::string{kCharacterTypes[s.file_type]} + ")"
                                                 : std::string{}));
        field("Width:", std::to_string(s.tinfo1) + " columns");
        field("Lines:", std::to_string(s.tinfo2));
        field("iCE colour:",
              s.flags & nimbrel::kSauceIceColour ? "on (no blink: bright backgrounds)" : "off (blink)");
        constexpr std::string_view kSpacing[] = {"not given", "8 pixels", "9 pixels", "invalid"};
        constexpr std::string_view kAspect[] = {"not given", "stretched (DOS)", "square pixels", "invalid"};
        field("Letter spacing:", std::string{kSpacing[(s.flags >> 1) & 3]});
        field("Aspect ratio:", std::string{kAspect[(s.flags >> 3) & 3]});
        field("Font:", to_utf8_glyphs(s.font));
    } else {
        field("Data type:", std::to_string(s.data_type));
        field("File type:", std::to_string(s.file_type));
        field("TInfo1-4:", std::to_string(s.tinfo1) + " " + std::to_string(s.tinfo2) + " " +
                               std::to_string(s.tinfo3) + " " + std::to_string(s.tinfo4));
        field("Flags:", std::to_string(s.flags));
        field("TInfoS:", to_utf8_glyphs(s.font));
    }
    field("Comment lines:", std::to_string(s.comments));
    return out;
}

int info(const std::string& path) {
    const FileBytes file{path};
    if (!file.ok()) {
        complain(path, errno);
        return 1;
    }
    const auto sauce = nimbrel::ReadSauce(file.bytes());
    if (!sauce) {
        write_all(STDERR_FILENO, "nimbrel-view: " + path + " has no SAUCE record\n");
        return 1;
    }
    return write_all(STDOUT_FILENO, sauce_info(*sauce)) ? 0 : 1;
}

// The terminal's clear: erase everything, cursor home (a board's clear codes
// home the cursor, a terminal's ESC[2J alone does not).
constexpr std::string_view kClear = "\x1b[2J\x1b[H";

/// The rows text takes in a terminal (ForTerminal wraps at column 80).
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
    std::string text = nimbrel::ForTerminal(file.bytes());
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
    if (args.size() == 2 && args[0] == "--info") return info(std::string{args[1]});
    if (args.size() == 2 && args[0] == "--no-pager" && !args[1].starts_with('-'))
        return view(std::string{args[1]}, false);
    if (args.size() == 1 && !args[0].starts_with('-')) return view(std::string{args[0]}, true);
    if (!args.empty() && args[0].starts_with('-') && args[0] != "--dump" && args[0] != "--info" &&
        args[0] != "--no-pager")
        write_all(STDERR_FILENO, "nimbrel-view: unknown option " + std::string{args[0]} + "\n");
    write_all(STDERR_FILENO, kUsage);
    return 2;
}
