// nimbrel-view: shows an .ANS or .ASC bulletin in a UTF-8 terminal the way a
// caller's ANSI terminal shows it, or (--dump) renders it through GapPuts onto
// a fresh 80 x 25 screen and prints the screen dump.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/ansi_renderer.h"
#include "console/cp437.h"
#include "console/screen.h"

namespace {

constexpr std::string_view kUsage =
    "usage: nimbrel-view FILE         show an .ANS or .ASC bulletin in this terminal\n"
    "       nimbrel-view --dump FILE  render FILE onto an 80 x 25 screen and print its dump\n";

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

int view(const std::string& path) {
    const FileBytes file{path};
    if (!file.ok()) {
        complain(path, errno);
        return 1;
    }
    return write_all(STDOUT_FILENO, for_terminal(file.bytes())) ? 0 : 1;
}

}   // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view{argv[1]} == "--help") {
        write_all(STDOUT_FILENO, kUsage);
        return 0;
    }
    if (argc == 3 && std::string_view{argv[1]} == "--dump") return dump(argv[2]);
    if (argc == 2 && argv[1][0] != '-') return view(argv[1]);
    write_all(STDERR_FILENO, kUsage);
    return 2;
}
